// Record extraction: the data lines of the current log file become LogRecords.
//
// ZidarIre_ParseNextLine reads the current file (opened by the log set)
// through the buffered line reader, hands header lines to the format
// recognition, and cuts each data line by the descriptor in force. Lines
// without a usable time or URL are dropped and counted (line_counts.h). The URL assembled from a
// stem and a query lives in a buffer of this module.
#pragma once

#include <cstdint>
#include <ctime>

#include "logs/log_record.h"

/// Reads lines of the current file until one yields a complete record.
/// Returns 1 with record filled, 0 at the end of the current file.
int ZidarIre_ParseNextLine(LogRecord& record);

/// For tests: false cuts every line by the general field loop and the blank
/// cutter's own scans; true lets lines be cut from their marks, and those
/// of the built-in CLF/ELF layouts take their shortcut (the same records,
/// in fewer steps).
void UseLineShortcuts(bool on);

/// The virtual host the account reports on (cut to 243 characters); empty
/// text counts every line. A line naming another host is skipped; a line
/// without a host name is counted.
void ZidarIre_SetVirtualHost(const char* host);
/// True when a line's virtual host (a port after it is ignored unless the
/// wanted name has one) is the wanted one, ignoring case.
bool VirtualHostMatches(const char* lineHost, const char* wanted);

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
