// The analysis pass: the body of a report run.
//
// One pass opens the log set for the report's date range, creates its 38
// tally lists under the memory accounting, reads every record of every log
// file in range, drops what falls outside the range or fails the account's
// filters, counts the rest into the lists, counters and histograms of the
// sections that are on, then writes the summary box, the sections in their
// fixed order and the footer, and releases everything it built.
#pragma once

#include <cstdint>
#include <ctime>

#include "logs/line_reader.h"
#include "tally/list.h"

struct ReportSettings;
struct CgiEnvironment;

constexpr int SEARCH_ENGINE_COUNT = 44;

/// One tally list: its head and its registration record.
struct TallyList {
    TallyItem* head;
    ListInfo* info;
};

/// Everything one pass counts; lives for the length of do_bigass_analysis.
struct AnalysisTallies {
    TallyList UrlList;
    TallyList ReferrerList;
    TallyList BrowserList;
    TallyList BadUrlList;
    TallyList BadReferrerList;
    TallyList DomainList;
    TallyList DomainTypeList;
    TallyList SearchLists[SEARCH_ENGINE_COUNT];  // indexed by engine number
    int32_t Hits;
    SuperLong Bytes;
    int32_t UrlHits;
    int32_t ReferralHits;
    int32_t BrowserHits;
    int32_t DomainHits;
    int32_t DomainTypeHits;
    int32_t SearchHits;
    int32_t DailyHits[366];
    int32_t WeekdayHits[7];
    int32_t HourlyHits[24];
    int32_t DailyTotal;
    int32_t WeekdayTotal;
    int32_t HourlyTotal;
    time_t RangeStart;  // first day of the range, 00:00:00 local time
    time_t RangeEnd;    // last day of the range, 23:59:59 local time
    int DnsMode;        // 0 none, 1 every counted record, 2 numeric hosts only
};

/// Browser strings of Internet Explorer and of Navigator; never reset.
extern int32_t MsieCount;
extern int32_t NavCount;
/// Records since the last keep-alive blank (with FlushToServer).
extern int32_t mLineCounter;
/// When the pass started, and how many seconds it took (for the footer).
extern time_t ReportStartTime;
extern time_t ReportElapsedTime;

/// Runs the analysis pass; see do_bigass_analysis.
void AnalyzeLogs(ReportSettings& settings, const CgiEnvironment& env);

/// The whole pass, from the log set to the footer. Completes settings.Find in
/// place; ends the run with error 11 when no log file matches the patterns.
void do_bigass_analysis(ReportSettings& settings, const CgiEnvironment& env);
