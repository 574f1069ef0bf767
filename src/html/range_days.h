// The days of a report's range, in calendar order, as the daily tables of
// the page and of the JSON and CSV outputs list them, and what the charts
// of the daily, weekday and hourly counters are scaled by.
#pragma once

#include <cstdint>
#include <vector>

struct AnalysisTallies;

/// The days of the week by tm_wday (Sunday first), short and whole.
inline constexpr const char* kDayAbbrev[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
inline constexpr const char* kDayName[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                            "Thursday", "Friday", "Saturday"};

/// One day of the report's range.
struct RangeDay {
    int year;
    int yday;
    int wday;
    int month;  // 1..12
    int mday;
};

/// Every day from the range's first to its last, walked at noon clear of
/// any daylight-saving change. The daily counters hold one year, so a range
/// that runs past the 32-bit era gives the days of a year from its start at
/// most (one to the year 9999 would otherwise give millions of days).
std::vector<RangeDay> DaysOfRange(const AnalysisTallies& t);

/// The largest of n counters (0 when none is above 0): what a chart of
/// them is scaled by, and whether it has anything to show.
int32_t LargestCounter(const int32_t* counters, int n);
