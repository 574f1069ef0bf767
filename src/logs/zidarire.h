// Record extraction: the data lines of the current log file become LogRecords.
#pragma once

#include <cstdint>
#include <ctime>

/// One parsed log line. Texts point into the reader's line buffer (a URL made
/// from stem and query points into the URL buffer of the log set); they stay
/// valid, and may be changed in place, until the next call.
struct LogRecord {
    char* host;
    int32_t tm_sec;
    int32_t tm_min;
    int32_t tm_hour;
    int32_t tm_mday;
    int32_t tm_mon;
    int32_t tm_year;
    int32_t tm_wday;
    int32_t tm_yday;
    int32_t tm_isdst;
    time_t time;  // seconds since the epoch, GMT correction included
    char* url;    // never null and never "-" in a returned record
    int32_t status;
    int32_t bytes;
    char* referrer;
    char* agent;
    char* realm;
    char* user;
};

/// Reads lines of the current file until one yields a complete record.
/// Returns 1 with record filled, 0 at the end of the current file.
int ZidarIre_ParseNextLine(LogRecord& record);
