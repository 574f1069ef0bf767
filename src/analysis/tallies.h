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

/// The entries of a list that are not on its chain: a list handed over with
/// only the rows its section can show (see KeepShownRows) keeps the figures
/// of the entries it left behind, so that what the page counts of the whole
/// list stays the same.
struct ListRest {
    int64_t entries;     // entries left behind
    int64_t hits;        // their counts added up
    int64_t subEntries;  // the entries of their sub-lists
};

/// One tally list: its head and its registration record.
struct TallyList {
    TallyItem* head;
    ListInfo* info;
    ListRest rest;  // all 0 while every entry is on the chain
};

/// The number of distinct entries of the whole list, and their counts added
/// up (both saturate like list_length and TotalList).
int32_t ListDistinct(const TallyList& list);
int32_t ListHits(const TallyList& list);

/// The part of a list its section shows: of the first `first` entries in
/// SortList's order (SIZE_MAX: no bound), those that count at least least.
struct ShownPart {
    size_t first;
    int32_t least;
};
/// What a list section with these limits shows of a list of distinct
/// entries; distinct below 0 is a list whose length is not known yet (a
/// share of the keys), for which a percentage sets no bound.
ShownPart ListShownPart(const SectionLimits& limits, int64_t distinct);
/// The same for an engine's search phrases, whose Top is never a percentage.
ShownPart PhrasesShownPart(const SectionLimits& limits);

/// Keeps on the list's chain only what a section showing part of it can
/// show, in SortList's order: those entries, each with its sub-list sorted
/// whole, or the list's first entry when none of them is left (so a list
/// that is not empty stays so). The figures of the entries taken off are
/// added to list.rest; the entries themselves are returned as one chain (in
/// no known order) for the caller to free with destroy, or to leave to the
/// process's end.
///
/// A list cut so in each share of its keys (no key in two shares) and the
/// shares' chains merged in SortList's order lead with the same shown part
/// as the whole list sorted: SortList's order is total (counts, then keys,
/// which are distinct), so each of the whole list's first N entries is
/// among the first N of its own share, and an entry's count is the same in
/// its share as in the whole list.
TallyItem* KeepShownRows(TallyList& list, const ShownPart& part);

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

/// Adds what from counted into into (the figures of entries left off the
/// chains too: those are taken to share no key with into's); from should
/// cover lines read after into's. The lists of from are emptied (their
/// entries freed). Counters saturate like the record loop's.
void MergeTallies(AnalysisTallies& into, AnalysisTallies& from);
