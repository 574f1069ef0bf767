/*
 * Turns a report's start and end times into a list of local calendar days carrying the indexes
 * that the daily and weekday counters use, and finds the peak of such counters. DaysOfRange clamps
 * the times first, so that the walk over days has a bounded end.
 */
#include "html/range_days.h"

#include <algorithm>
#include <cstdint>
#include <ctime>

#include "analysis/tallies.h"

std::vector<RangeDay> DaysOfRange(const AnalysisTallies& t) {
    std::vector<RangeDay> days;
    struct tm first {
    }, last{};
    time_t start = t.RangeStart, end = t.RangeEnd;
    if (start < static_cast<time_t>(INT32_MIN)) start = static_cast<time_t>(INT32_MIN);
    if (end > static_cast<time_t>(INT32_MAX))
        end = std::min(end,
                       std::max(static_cast<time_t>(INT32_MAX), start + time_t{366} * 86400 - 1));
    if (!localtime_r(&start, &first) || !localtime_r(&end, &last)) return days;
    struct tm day {};
    day.tm_year = first.tm_year;
    day.tm_mon = first.tm_mon;
    day.tm_mday = first.tm_mday;
    day.tm_hour = 12;
    day.tm_isdst = -1;
    // Comparable as a number: 5 March 2024 gives 1240205, as tm counts years from 1900 and months
    // from 0.
    const long lastKey = (last.tm_year * 100L + last.tm_mon) * 100L + last.tm_mday;
    for (;;) {
        struct tm probe = day;
        if (mktime(&probe) == static_cast<time_t>(-1)) break;
        const long key = (probe.tm_year * 100L + probe.tm_mon) * 100L + probe.tm_mday;
        if (key > lastKey) break;
        const int yday = probe.tm_yday >= 0 && probe.tm_yday < 366 ? probe.tm_yday : 0;
        const int wday = probe.tm_wday >= 0 && probe.tm_wday < 7 ? probe.tm_wday : 0;
        days.push_back(RangeDay{probe.tm_year + 1900, yday, wday, probe.tm_mon + 1, probe.tm_mday});
        day = probe;
        // mktime has normalised probe, and does so again next round: 32 January becomes 1
        // February.
        day.tm_mday += 1;
        day.tm_hour = 12;
        day.tm_isdst = -1;
    }
    return days;
}

int32_t LargestCounter(const int32_t* counters, int n) {
    int32_t max = 0;
    for (int i = 0; i < n; ++i) {
        if (counters[i] > max) max = counters[i];
    }
    return max;
}
