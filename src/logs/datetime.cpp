// Dates and times of log lines: the parsers of the date and time field codes,
// the time-stamp guesser used to learn the span of a file, the epoch rule and
// the GMT correction.
//
// Converting a broken-down local time with mktime and back with localtime is
// the costliest step per record, so both go through a small per-day cache.
// A day is cached only after mktime has shown that it has one UTC offset from
// midnight to 23:59:59 (every hour checked), so that inside it the conversion
// is plain arithmetic and equals the library's; days with a daylight-saving
// change, fields out of their ranges, and anything else unusual go to the
// library itself.
#include "logs/datetime.h"

#include <climits>
#include <cstring>

#include "base/levelled.h"
#include "base/text.h"
#include "logs/line_reader.h"

namespace {

constexpr int64_t SECONDS_1900_TO_1970 = 2208988800LL;

time_t mEpochStart = 0;
time_t mEpochEnd = INT32_MAX;
int mGmtOffset = 0;
// The times a record may have: from 13 December 1901, 20:45:52 UTC (as far
// back as logs were ever read) to local 9999-12-31 23:59:59 (set for the
// zone by ZidarIre_InitTimeWindow; UTC until then).
constexpr time_t TIME_FLOOR = INT32_MIN;
constexpr time_t TIME_CEILING_UTC = 253402300799;
time_t mTimeCeiling = TIME_CEILING_UTC;

const char* const mpMonthStrs[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// ---- time conversion cache ----

struct DayEntry {
    bool used;       // the key below is filled
    bool cacheable;  // the day has one offset all day long
    int year, mon, mday;
    time_t start;    // local midnight
    struct tm base;  // mktime's result for midnight
};

// Room for every day of more than a year, so that a log whose lines are not
// in time order (merged from several servers, say) still finds its days here;
// each day missing from the cache costs some 25 library conversions.
constexpr int DAY_CACHE_SIZE = 512;
DayEntry mDays[DAY_CACHE_SIZE];
int mLastDay = 0;
// The day MakeLocalTime last converted from the cache. Its key is compared
// again before use, so it stays valid when the slot is refilled or emptied.
int mLastMade = 0;

// The hour of the last usual-form text ("dd/Mon/yyyy:hh:mm:ss") whose time
// was made on a cached day with no offset: its first 14 characters (as the
// words at 0 and 6), the time at the start of that hour, and the breakdown
// the conversion gave. Any text of the same hour has that breakdown with its
// own minutes and seconds, and that time plus them.
struct HourMemo {
    bool valid;
    uint64_t head, tail;
    time_t hourStart;
    struct tm tm;
};
HourMemo mHour = {};

// tm becomes the cached day's breakdown at tm's own time of day. Field by
// field: a whole-struct copy is compiled to a string move, whose start-up
// costs more than these stores and whose stores the record's copy of tm
// right after would have to wait for.
void TakeDayBreakdown(struct tm& tm, const DayEntry& e) {
    tm.tm_mday = e.base.tm_mday;
    tm.tm_mon = e.base.tm_mon;
    tm.tm_year = e.base.tm_year;
    tm.tm_wday = e.base.tm_wday;
    tm.tm_yday = e.base.tm_yday;
    tm.tm_isdst = e.base.tm_isdst;
#if defined(__GLIBC__) || defined(__APPLE__)
    tm.tm_gmtoff = e.base.tm_gmtoff;
    tm.tm_zone = e.base.tm_zone;
#endif
}

int DayIndex(int year, int mon, int mday) {
    unsigned h = static_cast<unsigned>(year) * 372u + static_cast<unsigned>(mon) * 31u +
                 static_cast<unsigned>(mday);
    return static_cast<int>(h % DAY_CACHE_SIZE);
}

struct tm WallClock(int year, int mon, int mday, int hour, int min, int sec) {
    struct tm t = {};
    t.tm_year = year;
    t.tm_mon = mon;
    t.tm_mday = mday;
    t.tm_hour = hour;
    t.tm_min = min;
    t.tm_sec = sec;
    t.tm_isdst = -1;
    return t;
}

void FillDay(DayEntry& e, int year, int mon, int mday) {
    e.used = true;
    e.cacheable = false;
    e.year = year;
    e.mon = mon;
    e.mday = mday;
    struct tm m = WallClock(year, mon, mday, 0, 0, 0);
    time_t t0 = std::mktime(&m);
    if (t0 == -1 || m.tm_year != year || m.tm_mon != mon || m.tm_mday != mday || m.tm_hour != 0 ||
        m.tm_min != 0 || m.tm_sec != 0)
        return;
    for (int h = 1; h <= 24; ++h) {
        // Every hour on the hour, and 23:59:59 as the last check.
        struct tm x =
            h < 24 ? WallClock(year, mon, mday, h, 0, 0) : WallClock(year, mon, mday, 23, 59, 59);
        time_t want = h < 24 ? t0 + time_t{h} * 3600 : t0 + 86399;
        if (std::mktime(&x) != want || x.tm_isdst != m.tm_isdst || x.tm_mday != mday) return;
#if defined(__GLIBC__) || defined(__APPLE__)
        if (x.tm_gmtoff != m.tm_gmtoff) return;
#endif
    }
    e.start = t0;
    e.base = m;
    e.cacheable = true;
}

bool InCachedRange(const struct tm& tm) {
    return tm.tm_sec >= 0 && tm.tm_sec <= 59 && tm.tm_min >= 0 && tm.tm_min <= 59 &&
           tm.tm_hour >= 0 && tm.tm_hour <= 23 && tm.tm_mon >= 0 && tm.tm_mon <= 11 &&
           tm.tm_mday >= 1 && tm.tm_mday <= 31 && tm.tm_year >= -2000 && tm.tm_year <= 10000;
}

time_t WithinYears(time_t t) {
    if (t < TIME_FLOOR || t > mTimeCeiling) return -1;
    return t;
}

// ---- number reading ----

constexpr int NUMBER_CAP = 999999999;

// Digits at p (saturating); p moves past them.
int ReadDigits(const char*& p) {
    int v = 0;
    while (IsDigitChar(static_cast<unsigned char>(*p))) {
        v = v > NUMBER_CAP / 10 ? NUMBER_CAP : v * 10 + (*p - '0');
        if (v > NUMBER_CAP) v = NUMBER_CAP;
        ++p;
    }
    return v;
}

// A number above 1899 loses 1900; smaller ones are kept. Applied to every
// number of a numeric date or time that is not its year.
int Minus1900(int v) { return v > 1899 ? v - 1900 : v; }

// Years since 1900 of a number read as a year: a full year above 1899 loses
// 1900; a two-digit year 00..68 is 2000..2068 and 69..99 is 1969..1999, the
// way logs have written years since 2000; 100..1899 are already years since
// 1900 (101 is 2001).
int YearsSince1900(int v) {
    if (v > 1899) return v - 1900;
    if (v <= 68) return v + 100;
    return v;
}

// Up to three numbers as written, each followed by one separator character
// of any kind; seps gets the separators after the first two (0 when none).
// Returns where reading stopped.
const char* ReadNumbers(const char* p, int n[3], char seps[2] = nullptr) {
    for (int i = 0; i < 3 && *p; ++i) {
        n[i] = ReadDigits(p);
        if (seps && i < 2) seps[i] = *p;
        if (*p) ++p;
    }
    return p;
}

// Position of the year among three numbers in a date order.
int YearPosition(int order) {
    switch (order) {
        case 2:
        case 4:
            return 1;  // DYM, MYD
        case 5:
        case 6:
            return 0;  // YDM, YMD
        default:
            return 2;  // DMY, MDY
    }
}

// Assigns day, month and year of the numbers a, b, c as written by a date
// order (1 DMY ... 6 YMD); the year gets the year rule.
void AssignByOrder(int order, const int n[3], struct tm& tm) {
    int a = n[0], b = n[1], c = n[2];
    int day, mon, year;
    switch (order) {
        case 1:
            day = a, mon = b, year = c;
            break;
        case 2:
            day = a, mon = c, year = b;
            break;
        case 4:
            day = c, mon = a, year = b;
            break;
        case 5:
            day = b, mon = c, year = a;
            break;
        case 6:
            day = c, mon = b, year = a;
            break;
        default:
            day = b, mon = a, year = c;
            break;  // 3, MDY
    }
    tm.tm_mday = Minus1900(day);
    tm.tm_mon = Minus1900(mon) - 1;
    tm.tm_year = YearsSince1900(year);
}

bool IsAsciiLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

void ResetTimeCache() {
    for (auto& e : mDays) e.used = false;
    mHour.valid = false;
    mLastDay = 0;
    mLastMade = 0;
}

void ResetDates() {
    ResetTimeCache();
    mGmtOffset = 0;
}

void ZidarIre_InitTimeWindow() {
    tzset();
    ResetTimeCache();
    struct tm s = WallClock(70, 0, 1, 0, 0, 0);
    mEpochStart = std::mktime(&s);
    struct tm e = WallClock(138, 0, 19, 0, 0, 0);
    time_t end = std::mktime(&e);
    mEpochEnd = (end == -1 || end > INT32_MAX) ? INT32_MAX : end;
    struct tm ceiling = WallClock(8099, 11, 31, 23, 59, 59);
    time_t t = std::mktime(&ceiling);
    mTimeCeiling = t == -1 ? TIME_CEILING_UTC : t;
}

void ZidarIre_ComputeGmtOffset() {
    mGmtOffset = 0;
    if (!ZidarIre_GetFixGmt()) return;
    time_t instant = 172800;
    struct tm u = {}, l = {};
    if (!gmtime_r(&instant, &u) || !localtime_r(&instant, &l)) return;
    u.tm_isdst = -1;  // daylight saving left to the library
    l.tm_isdst = -1;
    time_t a = std::mktime(&u);
    time_t b = std::mktime(&l);
    if (a != 0 && b != 0 && a != -1 && b != -1) mGmtOffset = static_cast<int>(b - a);
}

int ZidarIre_GetGmtOffset() { return mGmtOffset; }
time_t ZidarIre_GetEpochStart() { return mEpochStart; }
time_t ZidarIre_GetEpochEnd() { return mEpochEnd; }

time_t MakeLocalTime(struct tm& tm) {
    if (InCachedRange(tm)) {
        int index = DayIndex(tm.tm_year, tm.tm_mon, tm.tm_mday);
        DayEntry& e = mDays[index];
        if (!e.used || e.year != tm.tm_year || e.mon != tm.tm_mon || e.mday != tm.tm_mday)
            FillDay(e, tm.tm_year, tm.tm_mon, tm.tm_mday);
        if (e.cacheable && (tm.tm_isdst < 0 || tm.tm_isdst == e.base.tm_isdst)) {
            const int hour = tm.tm_hour, min = tm.tm_min, sec = tm.tm_sec;
            TakeDayBreakdown(tm, e);
            mLastMade = index;
            return WithinYears(e.start + time_t{hour} * 3600 + time_t{min} * 60 + sec);
        }
    }
    time_t t = std::mktime(&tm);
    if (t == -1) return -1;
    return WithinYears(t);
}

bool MakeRecordTime(struct tm& tm, int offset, time_t& time) {
    // A line of the same day as the one before, with no offset to add: the
    // time is midnight plus the time of day, and the breakdown is midnight's
    // with that time of day, as the two conversions below would give.
    const DayEntry& e = mDays[mLastMade];
    if (offset == 0 && e.used && e.cacheable && tm.tm_mday == e.mday && tm.tm_mon == e.mon &&
        tm.tm_year == e.year && tm.tm_hour >= 0 && tm.tm_hour <= 23 && tm.tm_min >= 0 &&
        tm.tm_min <= 59 && tm.tm_sec >= 0 && tm.tm_sec <= 59 &&
        (tm.tm_isdst < 0 || tm.tm_isdst == e.base.tm_isdst)) {
        time_t t =
            WithinYears(e.start + time_t{tm.tm_hour} * 3600 + time_t{tm.tm_min} * 60 + tm.tm_sec);
        if (t == -1) return false;
        TakeDayBreakdown(tm, e);
        mLastDay = mLastMade;
        time = t;
        return true;
    }
    time_t t = MakeLocalTime(tm);
    if (t == -1) return false;
    time = t + offset;
    BreakDownLocalTime(time, tm);
    return true;
}

bool BreakDownLocalTime(time_t t, struct tm& tm) {
    for (int k = 0; k < DAY_CACHE_SIZE; ++k) {
        int i = (mLastDay + k) % DAY_CACHE_SIZE;
        const DayEntry& e = mDays[i];
        if (e.used && e.cacheable && t >= e.start && t < e.start + 86400) {
            int s = static_cast<int>(t - e.start);
            tm = e.base;
            tm.tm_hour = s / 3600;
            tm.tm_min = s / 60 % 60;
            tm.tm_sec = s % 60;
            mLastDay = i;
            return true;
        }
    }
    struct tm out;
    if (!localtime_r(&t, &out)) return false;
    tm = out;
    return true;
}

uint32_t ParseUnsigned32(const char* text) {
    uint64_t v = 0;
    for (const char* p = text; IsDigitChar(static_cast<unsigned char>(*p)); ++p) {
        v = v * 10 + static_cast<uint64_t>(*p - '0');
        if (v > UINT32_MAX) return UINT32_MAX;
    }
    return static_cast<uint32_t>(v);
}

time_t EpochAdjust(uint32_t v) {
    // Compared as 64-bit signed numbers, so that a value counted from 1900
    // (above 2^31) is recognised as lying beyond the window.
    int64_t value = v;
    auto inWindow = [](int64_t x) { return x >= mEpochStart && x <= mEpochEnd; };
    if (inWindow(value)) return static_cast<time_t>(value);
    int64_t w = value < mEpochStart ? value + SECONDS_1900_TO_1970 : value - SECONDS_1900_TO_1970;
    return static_cast<time_t>(inWindow(w) ? w : value);
}

void ParseEpoch(const char* text, struct tm& tm) {
    if (!text || !*text) return;
    // Up to 2^32-1 the epoch rule decides; a larger count is seconds since
    // 1970 as it stands, up to the end of the year 9999 (beyond, no date).
    uint64_t v = 0;
    for (const char* p = text; IsDigitChar(static_cast<unsigned char>(*p)); ++p) {
        v = v * 10 + static_cast<uint64_t>(*p - '0');
        if (v > static_cast<uint64_t>(TIME_CEILING_UTC)) return;
    }
    if (v <= UINT32_MAX)
        BreakDownLocalTime(EpochAdjust(static_cast<uint32_t>(v)), tm);
    else
        BreakDownLocalTime(static_cast<time_t>(v), tm);
}

namespace {

// Index of the month whose name the three characters at p spell (case
// counts), or -1. Compared byte by byte: a text ending early differs at its
// NUL, and nothing after it is read.
int MonthIndex(const char* p) {
    for (int i = 0; i < 12; ++i) {
        const char* m = mpMonthStrs[i];
        if (p[0] == m[0] && p[1] == m[1] && p[2] == m[2]) return i;
    }
    return -1;
}

inline bool Digit(const char* p, int i) { return IsDigitChar(static_cast<unsigned char>(p[i])); }
inline int Two(const char* p, int i) { return (p[i] - '0') * 10 + (p[i + 1] - '0'); }

// The fields of "dd/Mon/yyyy:hh:mm:ss" at their fixed places, once the form
// is known and its month is mon.
inline void FillFixedForm(const char* t, int mon, struct tm& tm) {
    tm.tm_mday = Two(t, 0);
    tm.tm_mon = mon;
    tm.tm_year = YearsSince1900(Two(t, 7) * 100 + Two(t, 9));
    tm.tm_hour = Two(t, 12);
    tm.tm_min = Two(t, 15);
    tm.tm_sec = Two(t, 18);
}

// The usual form "dd/Mon/yyyy:hh:mm:ss", each part with exactly its width
// (what follows the seconds is ignored), read at fixed positions. Returns
// false, setting nothing, for any other form; the general reading below
// gives the same result for this one.
bool ParseDateTime1Fixed(const char* t, struct tm& tm) {
    // Tested in order, so that no byte after a NUL is read.
    if (!(Digit(t, 0) && Digit(t, 1) && t[2] == '/')) return false;
    int mon = MonthIndex(t + 3);
    if (mon < 0 || t[6] == '\0') return false;
    if (!(Digit(t, 7) && Digit(t, 8) && Digit(t, 9) && Digit(t, 10) && t[11] == ':' &&
          Digit(t, 12) && Digit(t, 13) && t[14] == ':' && Digit(t, 15) && Digit(t, 16) &&
          t[17] == ':' && Digit(t, 18) && Digit(t, 19) && !Digit(t, 20)))
        return false;
    FillFixedForm(t, mon, tm);
    return true;
}

}  // namespace

void ParseDateTime1(const char* text, struct tm& tm) {
    if (ParseDateTime1Fixed(text, tm)) return;
    const char* p = text;
    int day = ReadDigits(p);
    if (*p != '/') return;
    ++p;
    int mon = MonthIndex(p);
    if (mon < 0) return;
    p += 3;
    int year = 0, hour = 0, min = 0, sec = 0;
    // Each part must be followed by ':'; the text may end early, leaving the
    // remaining parts 0.
    if (*p) {
        ++p;  // the character after the month
        year = ReadDigits(p);
        if (*p && *p != ':') return;
        if (*p) {
            ++p;
            hour = ReadDigits(p);
            if (*p && *p != ':') return;
            if (*p) {
                ++p;
                min = ReadDigits(p);
                if (*p && *p != ':') return;
                if (*p) {
                    ++p;
                    sec = ReadDigits(p);
                }
            }
        }
    }
    tm.tm_mday = day;
    tm.tm_mon = mon;
    tm.tm_year = YearsSince1900(year);
    tm.tm_hour = hour;
    tm.tm_min = min;
    tm.tm_sec = sec;
}

namespace {

inline uint64_t Load8(const char* p) {
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

// True when every byte of w that mask selects is a decimal digit: its high
// nibble is 3 and adding 6 keeps it so. A carry out of a byte outside the
// mask can only make a digit fail, never a non-digit pass.
inline bool DigitsAt(uint64_t w, uint64_t mask) {
    constexpr uint64_t HIGH = 0xF0F0F0F0F0F0F0F0ull;
    constexpr uint64_t THREES = 0x3030303030303030ull;
    constexpr uint64_t SIXES = 0x0606060606060606ull;
    return ((w & mask & HIGH) == (THREES & mask)) &
           (((w + SIXES) & mask & HIGH) == (THREES & mask));
}

// The month of the three letters at p, as MonthIndex reads them.
inline int MonthOfKey(const char* p) {
    const auto key = static_cast<uint32_t>(static_cast<unsigned char>(p[0])) |
                     static_cast<uint32_t>(static_cast<unsigned char>(p[1])) << 8 |
                     static_cast<uint32_t>(static_cast<unsigned char>(p[2])) << 16;
    constexpr auto K = [](const char* m) {
        return static_cast<uint32_t>(m[0]) | static_cast<uint32_t>(m[1]) << 8 |
               static_cast<uint32_t>(m[2]) << 16;
    };
    switch (key) {
        case K("Jan"):
            return 0;
        case K("Feb"):
            return 1;
        case K("Mar"):
            return 2;
        case K("Apr"):
            return 3;
        case K("May"):
            return 4;
        case K("Jun"):
            return 5;
        case K("Jul"):
            return 6;
        case K("Aug"):
            return 7;
        case K("Sep"):
            return 8;
        case K("Oct"):
            return 9;
        case K("Nov"):
            return 10;
        case K("Dec"):
            return 11;
        default:
            return -1;
    }
}

// The month of the text t of at least 20 characters when it has the form
// "dd/Mon/yyyy:hh:mm:ss" (no digit after it), else -1. All of t[0..20] may
// be read (t[len] ends the text): the form is tested a word at a time,
// bytes 0-7, 8-15 and 13-20.
int FixedFormMonth(const char* t) {
    const uint64_t a = Load8(t);
    const uint64_t b = Load8(t + 8);
    const uint64_t c = Load8(t + 13);
    const bool fixed =
        DigitsAt(a, 0xFF0000000000FFFFull) &  // d d . . . . . y
        DigitsAt(b, 0xFF00FFFF00FFFFFFull) &  // y y y : h h : m
        DigitsAt(c, 0x00FFFF00FFFF0000ull) &  // . . m m : s s .
        (t[2] == '/') & (t[11] == ':') & (t[14] == ':') & (t[17] == ':') &
        !(static_cast<unsigned>(static_cast<unsigned char>(t[20])) - unsigned{'0'} <= 9);
    return fixed ? MonthOfKey(t + 3) : -1;
}

}  // namespace

void ParseDateTime1N(const char* t, size_t len, struct tm& tm) {
    if (len >= 20) {
        const int mon = FixedFormMonth(t);
        if (mon >= 0) {
            FillFixedForm(t, mon, tm);
            return;
        }
    }
    ParseDateTime1(t, tm);
}

bool MakeRecordTimeOfText(const char* t, size_t len, struct tm& tm, int offset, time_t& time) {
    const bool usual = len >= 20 && offset == 0;
    if (usual && mHour.valid && Load8(t) == mHour.head && Load8(t + 6) == mHour.tail) {
        // The same hour: only ":mm:ss" and the character after it are left
        // to test.
        const uint64_t c = Load8(t + 13);
        if (DigitsAt(c, 0x00FFFF00FFFF0000ull) & (t[14] == ':') & (t[17] == ':') &
            !(static_cast<unsigned>(static_cast<unsigned char>(t[20])) - unsigned{'0'} <= 9)) {
            const int min = Two(t, 15), sec = Two(t, 18);
            if (min <= 59 && sec <= 59) {
                const time_t at = WithinYears(mHour.hourStart + time_t{min} * 60 + sec);
                if (at == -1) return false;
                tm = mHour.tm;
                tm.tm_min = min;
                tm.tm_sec = sec;
                time = at;
                return true;
            }
        }
    }
    ParseDateTime1N(t, len, tm);
    if (!MakeRecordTime(tm, offset, time)) return false;
    // Kept for the lines after it when the text has the usual form and its
    // time was plain arithmetic on a cached day.
    if (usual) {
        const DayEntry& e = mDays[mLastMade];
        const int hour = Two(t, 12), min = Two(t, 15), sec = Two(t, 18);
        if (e.used && e.cacheable && e.year == tm.tm_year && e.mon == tm.tm_mon &&
            e.mday == tm.tm_mday && tm.tm_hour == hour && tm.tm_min == min && tm.tm_sec == sec &&
            time == e.start + time_t{hour} * 3600 + time_t{min} * 60 + sec &&
            FixedFormMonth(t) == tm.tm_mon) {
            mHour.valid = true;
            mHour.head = Load8(t);
            mHour.tail = Load8(t + 6);
            mHour.hourStart = e.start + time_t{hour} * 3600;
            mHour.tm = tm;
        }
    }
    return true;
}

void ParseDate2(const char* text, struct tm& tm) {
    int n[3] = {0, 0, 0};
    ReadNumbers(text, n);
    AssignByOrder(ZidarIre_GetDateFormat(), n, tm);
}

void ParseDateOrTimeTriplet(const char* text, int n[3]) {
    n[0] = n[1] = n[2] = 0;
    while (*text == ' ') ++text;
    ReadNumbers(text, n);
    for (int i = 0; i < 3; ++i) n[i] = Minus1900(n[i]);
}

void ParseDate3(const char* text, struct tm& tm) {
    int n[3] = {0, 0, 0};
    while (*text == ' ') ++text;
    ReadNumbers(text, n);
    AssignByOrder(6, n, tm);  // year, month, day
}

void ParseDateTime4(const char* text, struct tm& tm) {
    int n[3] = {0, 0, 0};
    const char* rest = ReadNumbers(text, n);
    AssignByOrder(ZidarIre_GetDateFormat(), n, tm);
    if (*rest) {
        int t[3];
        ParseDateOrTimeTriplet(rest, t);
        tm.tm_hour = t[0];
        tm.tm_min = t[1];
        tm.tm_sec = t[2];
    }
}

void ParseDate5(const char* text, struct tm& tm) {
    if (IsAsciiLetter(static_cast<unsigned char>(text[0]))) {
        // "Tue, 10 Oct 2000": weekday, comma, blank, day, month, year.
        size_t len = std::strlen(text);
        if (len < 4 || text[3] != ',') return;
        const char* p = len >= 5 ? text + 5 : text + len;
        int day = ReadDigits(p);
        while (*p == ' ') ++p;
        int mon = 0;  // no match means January
        for (int i = 0; i < 12; ++i) {
            if (StartsWithNoCase(p, mpMonthStrs[i])) {
                mon = i;
                break;
            }
        }
        for (int k = 0; k < 4 && *p; ++k) ++p;
        int year = ReadDigits(p);
        tm.tm_mday = day;
        tm.tm_mon = mon;
        tm.tm_year = YearsSince1900(year);
        return;
    }
    int n[3] = {0, 0, 0};
    ReadNumbers(text, n);
    if (n[0] > 89) {
        tm.tm_year = YearsSince1900(n[0]);
        tm.tm_mon = n[1] - 1;
        tm.tm_mday = n[2];
    } else if (n[2] > 89) {
        tm.tm_mon = n[0] - 1;
        tm.tm_mday = n[1];
        tm.tm_year = YearsSince1900(n[2]);
    }
}

void ParseTime9(const char* text, struct tm& tm) {
    const char* p = text;
    int hour = ReadDigits(p);
    if (*p != ':') return;
    ++p;
    int min = ReadDigits(p);
    int sec = 0;
    if (*p == ':') {
        ++p;
        sec = ReadDigits(p);
    } else if (*p) {
        return;
    }
    tm.tm_hour = hour;
    tm.tm_min = min;
    tm.tm_sec = sec;
}

int ParseTripletAndGuessType(const char* text, int n[3], int& yearIndex) {
    n[0] = n[1] = n[2] = 0;
    const char* p = text;
    while (*p == ' ' || *p == '\t') ++p;
    if (!*p) return 0;
    char seps[2] = {0, 0};
    ReadNumbers(p, n, seps);
    bool date = false;
    for (int i = 0; i < 3; ++i) {
        if (n[i] > 91) {
            date = true;
            yearIndex = i;
        }
    }
    // 3/20/01 and 01-03-20 are dates although no number shows a year: two
    // '/' or two '-' never separate a time of day.
    if (!date && seps[0] == seps[1] && (seps[0] == '/' || seps[0] == '-')) {
        date = true;
        yearIndex = YearPosition(ZidarIre_GetDateFormat());
    }
    return date ? 1 : 2;
}

void ParseGenericTriplet(const char* text, struct tm& tm, bool& dateSeen, bool& timeSeen) {
    int n[3];
    int yearIndex = 2;
    int kind = ParseTripletAndGuessType(text, n, yearIndex);
    if (kind == 1) {
        int order = ZidarIre_GetDateFormat();
        // A first number that shows a year: day and month by their values.
        if (yearIndex == 0 && n[0] > 91) order = (n[1] > 12 && n[2] <= 12) ? 5 : 6;
        AssignByOrder(order, n, tm);
        dateSeen = true;
    } else if (kind == 2) {
        int64_t held = tm.tm_hour * 3600LL + tm.tm_min * 60LL + tm.tm_sec;
        int64_t now = n[0] * 3600LL + n[1] * 60LL + n[2];
        if (!(timeSeen && held >= now)) {
            tm.tm_hour = n[0];
            tm.tm_min = n[1];
            tm.tm_sec = n[2];
        }
        timeSeen = true;
    }
}

time_t GuessDateTimeFromLine() {
    struct tm tm = {};
    tm.tm_isdst = -1;
    bool dateSeen = false, timeSeen = false;
    char* line = LineBuf();
    int tabs = 0, commas = 0;
    for (const char* p = line; *p; ++p) {
        if (*p == '\t') ++tabs;
        if (*p == ',') ++commas;
    }
    void (*cut)() = commas > 14 ? ParseField_Comma : tabs > 0 ? ParseField_Tab : ParseField;

    FieldCursor& f = Field();
    f.pFieldStart = line;
    while (*f.pFieldStart) {
        cut();
        f.pFieldStart = f.pNextFieldStart;
        if (f.ValidLen == 0) continue;
        const char* value = f.pValidStart;

        char shape[31];
        int n = 0;
        for (const char* p = value; *p && n < 30;) {
            unsigned char c = static_cast<unsigned char>(*p);
            if (IsDigitChar(c)) {
                while (IsDigitChar(static_cast<unsigned char>(*p))) ++p;
                shape[n++] = 'n';
            } else if (IsAsciiLetter(c)) {
                while (IsAsciiLetter(static_cast<unsigned char>(*p))) ++p;
                shape[n++] = 'a';
            } else {
                shape[n++] = *p++;
            }
        }
        shape[n] = '\0';

        if (std::strcmp(shape, "n") == 0) {
            // A lone number is taken for epoch seconds when it lies in one of
            // the plausible windows: counted from 1970, 1990 to 2039 (up to
            // where the epoch rule reads a count from 1900), or from 1900,
            // 1986 to 2106.
            uint64_t v = 0;
            for (const char* p = value;
                 IsDigitChar(static_cast<unsigned char>(*p)) && v <= UINT32_MAX; ++p)
                v = v * 10 + static_cast<uint64_t>(*p - '0');
            bool plausible =
                (v >= 631152000u && v < 2208988800u) || (v >= 2713996800u && v <= 4294967295u);
            if (!plausible) continue;
            ParseEpoch(value, tm);
            dateSeen = timeSeen = true;
            break;
        }
        if (std::strcmp(shape, "n/a/n:n:n:n -n") == 0 ||
            std::strcmp(shape, "n/a/n:n:n:n +n") == 0 || std::strcmp(shape, "n/a/n:n:n:n n") == 0) {
            ParseDateTime1(value, tm);
            dateSeen = timeSeen = true;
            break;
        }
        if (std::strcmp(shape, "n/n/n n:n:n") == 0) {
            ParseDateTime4(value, tm);
            dateSeen = timeSeen = true;
            break;
        }
        if (std::strcmp(shape, "a, n a n") == 0) {
            ParseDate5(value, tm);
            dateSeen = true;
            continue;
        }
        if (n == 5 && shape[0] == 'n' && shape[2] == 'n' && shape[4] == 'n') {
            ParseGenericTriplet(value, tm, dateSeen, timeSeen);
            continue;
        }
    }
    if (!dateSeen) return 0;
    return MakeLocalTime(tm);
}
