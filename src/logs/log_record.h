// The record of one log line, as record extraction gives it to the analysis.
#pragma once

#include <cstdint>
#include <ctime>

/// One parsed log line. Texts point into the reader's line buffer (a URL made
/// from stem and query points into the URL buffer of the log set); they stay
/// valid, and may be changed in place, until the next call. The reader gives
/// the lengths of host, url, referrer and agent, so that the record loop need
/// not measure them again; a text changed in place or pointed elsewhere
/// needs its length set anew before it is read.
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
    char* vhost;     // the virtual host the request was for; null when the line has none
    char* method;    // of a request line "METHOD URL PROTOCOL"; null otherwise
    char* protocol;  // the request line's third word; null when it has none
    // strlen of host, url, referrer and agent; 0 for a null text.
    int32_t hostLen;
    int32_t urlLen;
    int32_t referrerLen;
    int32_t agentLen;
};
