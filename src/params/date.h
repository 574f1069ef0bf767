// Date helpers of the report parameters.
//
// StrToYear4 turns the year of a form field into four digits; ParseDate reads
// the "MMDDYYYY" texts of the date range into numbers; MakeMaxName writes a
// date as a sortable text (year, two-digit month, two-digit day) so two dates
// compare as long integers.
#pragma once

#include <cstddef>

struct ReportSettings;

/// What StrToYear4 gives for a number that is no year: a range cannot start
/// or end in it.
constexpr int YEAR_NOT_A_YEAR = -1;
/// The highest year of a date range (and of a log time).
constexpr int YEAR_MAX = 9999;

/// The four-digit year text denotes: 0..138 gives 1900 + n, 1900..9999 the
/// number itself, any other number (139..1899, above 9999) YEAR_NOT_A_YEAR;
/// null, empty or negative text gives current.
int StrToYear4(const char* text, int current);

/// Reads DateStart and DateEnd of settings: month from the first two
/// characters, day from the next two, year from the fifth on (atoi rules).
void ParseDate(int& startMonth, int& startDay, int& startYear, int& endMonth, int& endDay,
               int& endYear, const ReportSettings& settings);

/// Writes year, month and day ("%d", then each with a leading 0 when 9 or
/// less) into dst[0..cap-1], cut to fit.
void MakeMaxNameN(char* dst, size_t cap, int month, int day, int year);

template <size_t N>
inline void MakeMaxName(char (&dst)[N], int month, int day, int year) {
    MakeMaxNameN(dst, N, month, day, year);
}
