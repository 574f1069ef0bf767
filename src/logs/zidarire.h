// Record extraction: the data lines of the current log file become LogRecords.
//
// ZidarIre_ParseNextLine reads the current file (opened by the log set)
// through the buffered line reader, hands header lines to the format
// recognition, and cuts each data line by the descriptor in force. Lines
// without a usable time or URL are dropped silently. The URL assembled from a
// stem and a query lives in a buffer of this module.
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
    char* method;    // of a request line "METHOD URL PROTOCOL"; null otherwise
    char* protocol;  // the request line's third word; null when it has none
};

/// Reads lines of the current file until one yields a complete record.
/// Returns 1 with record filled, 0 at the end of the current file.
int ZidarIre_ParseNextLine(LogRecord& record);

/// Narrows the current field (the line reader's cursor) to the URL of a
/// request line "METHOD URL PROTOCOL"; a value without a blank stays whole.
void TrimFullRequest();
/// Status of a WebSTAR result word in the current field: "OK..." 200,
/// "PR..." 403, anything else 404.
int TranslateWebStarResultCode();
/// Cuts a port from a host in place: "name:port" loses ":port",
/// "[address]:port" becomes "address", a bare IPv6 address (two or more ':')
/// stays whole. Null or empty text is left alone.
void TrimPort(char* host);
/// Removes one '.' at the end of host, in place; null or empty text is left.
void TrimTrailingDot(char* host);
