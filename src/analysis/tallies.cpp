// Merging two tallies records.
#include "analysis/tallies.h"

#include <cstdint>
#include <cstdlib>

namespace {

// The sum is formed in 64 bits, so it cannot overflow before the check: 2147483647 + 1 stays at
// 2147483647. Only the upper end is capped.
void Add(int32_t& into, int32_t from) {
    const int64_t sum = int64_t{into} + from;
    into = sum > INT32_MAX ? INT32_MAX : static_cast<int32_t>(sum);
}

// N is deduced from both arrays, so histograms of different lengths do not compile.
template <size_t N>
void AddEach(int32_t (&into)[N], const int32_t (&from)[N]) {
    for (size_t i = 0; i < N; ++i) Add(into[i], from[i]);
}

void MergeList(TallyList& into, TallyList& from) {
    merge_list(&into.head, into.info, from.head, nullptr);
    // The chain is freed once it is merged, so the head must be cleared before anything walks from
    // again. Zeroing the rest below likewise keeps a second merge from adding the same figures
    // twice.
    destroy(from.head);
    from.head = nullptr;
    into.rest.entries += from.rest.entries;
    into.rest.hits += from.rest.hits;
    into.rest.subEntries += from.rest.subEntries;
    from.rest = ListRest{0, 0, 0};
}

int32_t Saturated(int64_t n) { return n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n); }

}  // namespace

// Chain and rest together give the whole list: 1000 entries cut to 30 count as 30 + 970.
int32_t ListDistinct(const TallyList& list) {
    return Saturated(int64_t{list_length(list.head)} + list.rest.entries);
}

int32_t ListHits(const TallyList& list) {
    return Saturated(int64_t{TotalList(list.head)} + list.rest.hits);
}

ShownPart ListShownPart(const SectionLimits& limits, int64_t distinct) {
    // A Top of 0 or below lists every row; a percentage of a length not
    // known bounds nothing.
    if (limits.Top <= 0 || (limits.TopIsPercent != 0 && distinct < 0))
        return ShownPart{SIZE_MAX, limits.Greater};
    // The division rounds down: 10 percent of 250 entries is 25, of 5 entries 0. KeepShownRows
    // still keeps one row for a bound of 0.
    if (limits.TopIsPercent != 0)
        return ShownPart{static_cast<size_t>(distinct * limits.Top / 100), limits.Greater};
    return ShownPart{static_cast<size_t>(limits.Top), limits.Greater};
}

ShownPart PhrasesShownPart(const SectionLimits& limits) {
    // TopIsPercent is not consulted here, so Top is a plain row count.
    return ShownPart{limits.Top > 0 ? static_cast<size_t>(limits.Top) : SIZE_MAX, limits.Greater};
}

TallyItem* KeepShownRows(TallyList& list, const ShownPart& part) {
    size_t kept = 0;
    list.head = SortListFirstByIndex(list.info, list.head, part.first, part.least, &kept);
    // No row met the limits, so the first entry is kept; INT32_MIN as the least count lets any
    // entry qualify.
    if (kept == 0 && list.head != nullptr)
        list.head = SortListFirst(list.head, 1, INT32_MIN, &kept);
    TallyItem* item = list.head;
    // Only the kept rows get their sub-lists sorted, and kept bounds the walk, so it must not
    // exceed the chain's length.
    for (size_t i = 0; i < kept; ++i, item = item->next) item->sublist = SortList(item->sublist);
    TallyItem* left = cut_list(list.head, kept);
    // Clearing the head keeps the list and the caller from both holding the returned chain.
    if (kept == 0) list.head = nullptr;
    // The figures are added to those of earlier cuts, which keeps ListDistinct and ListHits
    // unchanged by the cut.
    for (const TallyItem* gone = left; gone != nullptr; gone = gone->next) {
        ++list.rest.entries;
        list.rest.hits += gone->count;
        list.rest.subEntries += list_length(gone->sublist);
    }
    return left;
}

// Fields not named here, such as RangeStart, DnsMode, Memory and Files, keep into's values.
void MergeTallies(AnalysisTallies& into, AnalysisTallies& from) {
    MergeList(into.UrlList, from.UrlList);
    MergeList(into.ReferrerList, from.ReferrerList);
    MergeList(into.BrowserList, from.BrowserList);
    MergeList(into.BadUrlList, from.BadUrlList);
    MergeList(into.BadReferrerList, from.BadReferrerList);
    MergeList(into.DomainList, from.DomainList);
    MergeList(into.DomainTypeList, from.DomainTypeList);
    for (int engine = 0; engine < SEARCH_ENGINE_COUNT; ++engine)
        MergeList(into.SearchLists[engine], from.SearchLists[engine]);

    Add(into.Hits, from.Hits);
    into.Bytes.high += from.Bytes.high;
    SuperLongAdd(into.Bytes, from.Bytes.low);
    Add(into.UrlHits, from.UrlHits);
    Add(into.ReferralHits, from.ReferralHits);
    Add(into.BrowserHits, from.BrowserHits);
    Add(into.DomainHits, from.DomainHits);
    Add(into.DomainTypeHits, from.DomainTypeHits);
    Add(into.SearchHits, from.SearchHits);
    Add(into.MsieCount, from.MsieCount);
    Add(into.NavCount, from.NavCount);
    AddEach(into.Families.requests, from.Families.requests);
    Add(into.Families.total, from.Families.total);
    AddEach(into.DailyHits, from.DailyHits);
    AddEach(into.WeekdayHits, from.WeekdayHits);
    AddEach(into.HourlyHits, from.HourlyHits);
    Add(into.DailyTotal, from.DailyTotal);
    Add(into.WeekdayTotal, from.WeekdayTotal);
    Add(into.HourlyTotal, from.HourlyTotal);
    into.LogBytesRead.high += from.LogBytesRead.high;
    SuperLongAdd(into.LogBytesRead, from.LogBytesRead.low);
    // This is a flag, not a count, so it is set rather than added.
    if (from.LogsInRange != 0) into.LogsInRange = 1;
    into.Lines.linesRead += from.Lines.linesRead;
    into.Lines.linesNotUnderstood += from.Lines.linesNotUnderstood;
    MergeTraffic(into.Traffic, from.Traffic);
}
