// The tallies record: everything one analysis pass counts and the report
// shows, handed from the pass to the page writers.
//
// The pass fills one record (its lists, counters, histograms, the memory
// state at the end of the record loop, and what the log set found out about
// each file); the page is written from the record alone. Two records counted
// over different lines of the same report can be merged into one with
// MergeTallies: counts add up, and a case-blind list keeps the spelling of
// the record that counted earlier lines.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "analysis/agents.h"
#include "analysis/traffic.h"
#include "base/settings.h"
#include "logs/line_counts.h"
#include "logs/line_reader.h"
#include "logs/log_set.h"
#include "tally/list.h"

constexpr int SEARCH_ENGINE_COUNT = 44;

/// One tally list: its head and its registration record.
struct TallyList {
    TallyItem* head;
    ListInfo* info;
};

/// The memory accounting as the record loop left it.
struct MemoryState {
    int64_t CurrentBytes;
    int64_t TotalBytes;
    int64_t MaximumBytes;
    int64_t FreedBytes;
    std::vector<const char*> ReclaimedLists;  // titles, in registration order
};

/// When the record loop looks client names up.
enum DnsMode {
    DNS_NONE = 0,          // never
    DNS_EVERY_RECORD = 1,  // for every counted record, before the filters
    DNS_NUMERIC_ONLY = 2,  // for numeric clients only, for the domain sections
};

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
    int32_t MsieCount;             // browser strings of Internet Explorer
    int32_t NavCount;              // browser strings of Navigator
    BrowserFamilyCounts Families;  // browser strings by today's families
    int32_t DailyHits[366];
    int32_t WeekdayHits[7];
    int32_t HourlyHits[24];
    int32_t DailyTotal;
    int32_t WeekdayTotal;
    int32_t HourlyTotal;
    time_t RangeStart;  // first day of the range, 00:00:00 local time
    time_t RangeEnd;    // last day of the range, 23:59:59 local time
    int DnsMode;        // a DnsMode

    time_t StartTime;                             // when the pass began
    SuperLong LogBytesRead;                       // what the reader counted
    int LogsInRange;                              // 1 once some file met the range
    LineCounts Lines;                             // data lines read, and not understood
    bool NoLogReadable;                           // files were offered, none had a dated line
    int UnreadableLogCount;                       // files with no dated line
    std::vector<std::string> UnreadableLogNames;  // the first few of them
    MemoryState Memory;                           // at the end of the record loop
    std::vector<LogFileNote> Files;               // each file as the log set met it
    std::vector<std::string> UnopenableLogs;      // files whose span could not be read
    char SpecifiedFormat[TEXT_KEY];               // the site's descriptor, if any

    TrafficTallies Traffic;  // the sections after the eleven
};

/// Adds what from counted into into; from should cover lines read after
/// into's. The lists of from are emptied (their entries freed). Counters
/// saturate like the record loop's.
void MergeTallies(AnalysisTallies& into, AnalysisTallies& from);
