// The report page frame: everything on a report page that is not a section.
//
// PrintHead opens the page as soon as the request is accepted; after the
// analysis pass the report page writes, from the tallies record, the summary
// box (DisplayHeader), the bar of section links between sections
// (OutputJumpBar) and the footer with the run time (PrintFooter). The two number formatters serve
// the summary box and the debugging table.
#pragma once

#include <cstdint>

#include "logs/line_reader.h"

struct ReportSettings;
struct CgiEnvironment;
struct AnalysisTallies;

/// Writes the page head and the opening of the body (reads only settings).
void PrintHead(const ReportSettings& settings, const CgiEnvironment& env);

/// Writes the summary box: what was analysed, the traffic, memory warnings.
void DisplayHeader(const ReportSettings& settings, const AnalysisTallies& tallies);

/// Writes the bar of links to the sections that are on; nothing with fewer
/// than two sections on.
void OutputJumpBar(const ReportSettings& settings);

/// Writes the footer with the run time and closes the page.
void PrintFooter(const ReportSettings& settings, long seconds);

/// Room FormatWithCommas needs in out.
constexpr int COMMAS_BUF_SIZE = 32;

/// Writes n, or when n is 0 the byte count high * 1e9 + low, in decimal with
/// thousands separators into out (at least COMMAS_BUF_SIZE bytes).
void FormatWithCommas(char* out, uint32_t n, uint32_t high, uint32_t low);

/// Writes " (x.x MB)" or " (x.x GB)" for a byte count of at least 524,288.
void PrintMbGbSuffix(uint32_t high, uint32_t low);
