// Reading ahead in the current log file, so that client names can be looked
// up many at a time.
//
// A reverse lookup may take seconds, and the record loop needs each answer
// before it can count the record. With lookups on, the loop reads its
// records through this module: it reads up to LOOKAHEAD_RECORDS records of
// the current file ahead, asks the cache for the client addresses of those
// in the date range all at once (net/dnslook.h), and then hands the records
// out one by one, in file order, each with its texts copied into a slot of
// its own. With lookups off the records come straight from the reader.
#pragma once

#include <ctime>

#include "logs/zidarire.h"

/// Records read ahead at most.
constexpr int LOOKAHEAD_RECORDS = 128;

/// Prepares a pass: reads ahead only when lookups is true; records outside
/// [rangeStart, rangeEnd] are handed out but not looked up.
void Lookahead_Begin(bool lookups, time_t rangeStart, time_t rangeEnd);
/// Like ZidarIre_ParseNextLine: 1 with the next record of the current file,
/// 0 at its end. A record read ahead has its texts in this module's slot;
/// they stay valid, and may be changed in place, until the next call.
int Lookahead_NextRecord(LogRecord& record);
/// Drops what was read ahead of the current file and moves on to the next
/// file, like ZidarIre_NextLogFile.
int Lookahead_NextLogFile();
