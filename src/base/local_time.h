// Local wall-clock times: one place that fills a struct tm and converts it
// with the C library, daylight saving left to the library.
#pragma once

#include <ctime>

/// A broken-down wall-clock time: year as a full number (2024), month 1-12,
/// day 1-31; tm_isdst -1.
struct tm WallClockTime(int year, int month, int day, int hour, int minute, int second);

/// mktime of that wall-clock time in the local zone; -1 when it cannot be
/// converted.
time_t LocalTime(int year, int month, int day, int hour, int minute, int second);
