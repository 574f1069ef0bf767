// ISO 8601 time stamps, read at fixed positions.
#include "logs/iso_time.h"

namespace {

inline bool Digit(char c) { return c >= '0' && c <= '9'; }

// The n digits at p as a number, or -1 when one of them is not a digit.
int Digits(const char* p, int n) {
    int v = 0;
    for (int i = 0; i < n; ++i) {
        if (!Digit(p[i])) return -1;
        v = v * 10 + (p[i] - '0');
    }
    return v;
}

}  // namespace

bool StartsWithIsoDateTime(const char* t) {
    return Digits(t, 4) >= 0 && t[4] == '-' && Digits(t + 5, 2) >= 0 && t[7] == '-' &&
           Digits(t + 8, 2) >= 0 && t[10] == 'T' && Digit(t[11]);
}

bool ParseIsoDateTime(const char* t, struct tm& tm) {
    if (!t) return false;
    int year = Digits(t, 4);
    if (year < 0 || t[4] != '-') return false;
    int month = Digits(t + 5, 2);
    if (month < 1 || month > 12 || t[7] != '-') return false;
    int day = Digits(t + 8, 2);
    if (day < 1 || day > 31 || (t[10] != 'T' && t[10] != ' ')) return false;
    int hour = Digits(t + 11, 2);
    if (hour < 0 || hour > 23 || t[13] != ':') return false;
    int minute = Digits(t + 14, 2);
    if (minute < 0 || minute > 59 || t[16] != ':') return false;
    int second = Digits(t + 17, 2);
    if (second < 0 || second > 60) return false;
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    return true;
}
