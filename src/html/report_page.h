// The report page after its head: written from the tallies record alone.
//
// In order: a line for each log file whose span could not be read, the
// debugging table (when debugging is on), the summary box, the sections
// that are on in their fixed order with the bar of section links between
// them, and the footer with the run time.
#pragma once

#include "analysis/logs.h"

struct ReportSettings;

/// Writes the page from the record. The list sections sort their lists.
void WriteReportPage(const ReportSettings& settings, AnalysisTallies& tallies);

/// An observer for the analysis pass that sends the web server a blank now
/// and then, so that a long report keeps its connection (FlushToServer).
PassObserver KeepAliveObserver();
