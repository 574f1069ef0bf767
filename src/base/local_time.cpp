/*
 * Turns calendar numbers into a struct tm and has mktime resolve it.
 */
#include "base/local_time.h"

struct tm WallClockTime(int year, int month, int day, int hour, int minute, int second) {
    struct tm when {};
    when.tm_year = year - 1900;
    when.tm_mon = month - 1;
    when.tm_mday = day;
    when.tm_hour = hour;
    when.tm_min = minute;
    when.tm_sec = second;
    // Zero would declare standard time and shift summer times wherever daylight saving applies.
    when.tm_isdst = -1;
    return when;
}

time_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
    struct tm when = WallClockTime(year, month, day, hour, minute, second);
    return mktime(&when);
}
