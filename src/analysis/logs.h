// The analysis pass: the body of a report run.
//
// One pass opens the log set for the report's date range, creates its 38
// tally lists under the memory accounting, reads every record of every log
// file in range, drops what falls outside the range or fails the account's
// filters, and counts the rest into the lists, counters and histograms of
// the sections that are on. What it counted, and what it found out about the
// log files on the way, it leaves in a tallies record; the page is written
// from that record (html/report_page.h), and ReleaseTallies frees it.
#pragma once

#include "analysis/pass_progress.h"
#include "analysis/tallies.h"

struct ReportSettings;
struct CgiEnvironment;

/// What the caller hears of a pass while it runs. Either callback may be
/// null; each is called with its own context.
struct PassObserver {
    /// Called after every 1001 records read (whatever became of them), so
    /// that a caller can keep the connection to the web server alive.
    void (*records_read)(void* context);
    void* context;
    /// Called when a log file has been opened and after every 1001 records
    /// read, with where the pass stands (valid for the call only).
    void (*progress)(void* progress_context, const PassProgress& now);
    void* progress_context;
};

/// Runs the analysis pass; see do_bigass_analysis.
void AnalyzeLogs(ReportSettings& settings, const CgiEnvironment& env, AnalysisTallies& tallies,
                 const PassObserver* observer);

/// The whole pass, from the log set to the filled record (which must be
/// value-initialised). Completes settings.Find in place; ends the run with
/// error 11 when no log file matches the patterns. observer may be null.
void do_bigass_analysis(ReportSettings& settings, const CgiEnvironment& env,
                        AnalysisTallies& tallies, const PassObserver* observer);

/// Frees the record's lists and the list registry.
void ReleaseTallies(AnalysisTallies& tallies);
