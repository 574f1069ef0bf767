// Dates and times of log lines.
//
// The parsers behind the date and time field codes fill a broken-down time
// (struct tm) and leave it unchanged when they give up; fields they do not
// set keep their values. Numeric dates follow the date order in force
// (ZidarIre_GetDateFormat). A year written with two digits is 2000..2068 for
// 00..68 and 1969..1999 for 69..99. Log times are local wall-clock times: the
// conversions go through MakeLocalTime / BreakDownLocalTime, which give the
// C library's mktime / localtime results (daylight saving included) from a
// per-day cache, and which refuse times before 13 December 1901 (the start of
// the signed 32-bit count) or after local 9999-12-31 23:59:59. Times are
// 64-bit values throughout.
//
// The log set calls ZidarIre_InitTimeWindow and then ZidarIre_ComputeGmtOffset
// once per run, before any log is read (the GMT switch must be final).
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

/// Sets the epoch-seconds plausibility window: local 1970-01-01 00:00:00 up to
/// local 2038-01-19 00:00:00 (where a count from 1900 of the same digits takes
/// over), the local end of record times (the end of the year 9999), and empties
/// the time cache (call again after the time zone changes).
void ZidarIre_InitTimeWindow();
/// Computes the GMT offset from the GMT correction switch in force: the zone's
/// offset east of UTC on 3 January 1970 when the switch is on, else 0.
void ZidarIre_ComputeGmtOffset();
/// Seconds added to every record time and to each file's first and last time.
int ZidarIre_GetGmtOffset();
/// The plausibility window of epoch-second fields.
time_t ZidarIre_GetEpochStart();
time_t ZidarIre_GetEpochEnd();

/// mktime of tm with the library's result (tm is normalised as mktime does).
/// Returns -1 when the time cannot be converted or lies before 13 December
/// 1901 or after the year 9999.
time_t MakeLocalTime(struct tm& tm);
/// localtime of t into tm; returns false (tm unchanged) when it fails.
bool BreakDownLocalTime(time_t t, struct tm& tm);
/// The time of a log record: MakeLocalTime of tm plus offset, then tm refilled
/// by BreakDownLocalTime of the result (left as MakeLocalTime made it when
/// that fails). Returns false when tm cannot be converted; a line of the same
/// day as the previous one costs a few additions.
bool MakeRecordTime(struct tm& tm, int offset, time_t& time);
/// ParseDateTime1N of the date text t (of len characters) into tm, then
/// MakeRecordTime(tm, offset, time): the same results, and a text of the
/// usual form in the same hour as the one converted before costs a few
/// comparisons and additions.
bool MakeRecordTimeOfText(const char* t, size_t len, struct tm& tm, int offset, time_t& time);
/// Forgets every cached conversion.
void ResetTimeCache();
/// Start of a run: the cache emptied and no GMT correction.
void ResetDates();

/// The epoch rule: v is taken when it lies in the window, else v moved by
/// 2,208,988,800 seconds (counted from 1900) when that lands in the window.
/// Compared without sign. Returns the time value.
time_t EpochAdjust(uint32_t v);
/// Leading decimal digits of text as an unsigned 32-bit value (saturating).
uint32_t ParseUnsigned32(const char* text);

/// Code '1': day/Mon/year:hour:minute:second, zone ignored.
void ParseDateTime1(const char* text, struct tm& tm);
/// ParseDateTime1 of a text of length len (strlen(text)), with the usual
/// form read in fewer steps.
void ParseDateTime1N(const char* text, size_t len, struct tm& tm);
/// Code '2': three numbers in the date order in force.
void ParseDate2(const char* text, struct tm& tm);
/// Skips leading blanks and reads up to three numbers into n (cleared first);
/// a number above 1899 loses 1900.
void ParseDateOrTimeTriplet(const char* text, int n[3]);
/// Code '3': year, month, day, whatever the date order.
void ParseDate3(const char* text, struct tm& tm);
/// Code '4': a date as code '2' followed by a time.
void ParseDateTime4(const char* text, struct tm& tm);
/// Code '5': "Wdy, dd Mon yyyy", or three numbers with the year first or last.
void ParseDate5(const char* text, struct tm& tm);
/// Code '9': hour:minute[:second].
void ParseTime9(const char* text, struct tm& tm);
/// Epoch seconds (epoch rule up to 2^32-1, seconds since 1970 above, up to
/// the year 9999) broken down into all nine fields; empty text, or a count
/// beyond the year 9999, sets nothing.
void ParseEpoch(const char* text, struct tm& tm);
/// Three numbers into n, as written: 1 = a date (yearIndex = position of the
/// last number above 91; with none, two '/' or two '-' separators still make
/// a date, its year where the date order in force puts it), 2 = a time, 0 =
/// nothing to read.
int ParseTripletAndGuessType(const char* text, int n[3], int& yearIndex);
/// A date or a time from three numbers; of several times the latest wins.
void ParseGenericTriplet(const char* text, struct tm& tm, bool& dateSeen, bool& timeSeen);

/// Time value of the time stamp of the current line (before GMT correction),
/// 0 when it holds no date, -1 when the date cannot be converted. Cuts the
/// line in place.
time_t GuessDateTimeFromLine();
