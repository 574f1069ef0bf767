// One log file of the account's list: its name, size and span, where it
// was learnt, and what tells it apart from other files.
#pragma once

#include <cstdint>

#include "base/settings.h"

/// One log file of the list. Times are local-time conversions of the logged
/// wall-clock times, without the GMT correction until ZidarIre_NextLogFile
/// reaches the entry; 0 means no dated line was found.
struct LogSummaryItem {
    char name[TEXT_PATH];  // directory part of the pattern + base name
    uint32_t size;         // bytes, as reported when the file was found
    int64_t first;         // earliest of the first and the last dated line's time, or 0
    int64_t last;          // latest of the two, or 0
    int state;             // LOG_STATE_FROM_SUMMARY or LOG_STATE_ON_DISK
    uint64_t dev;          // device and inode of the file; both 0 when not
    uint64_t ino;          // known (records of the summary file)
    uint64_t checksum;     // of the contents, once checksumState says so
    int checksumState;     // LOG_CHECKSUM_*
    LogSummaryItem* next;
};

constexpr int LOG_CHECKSUM_NONE = 0;  // not computed
constexpr int LOG_CHECKSUM_KNOWN = 1;
constexpr int LOG_CHECKSUM_FAILED = 2;  // the file could not be read

constexpr int LOG_STATE_FROM_SUMMARY = 1;  // read from the summary file, not yet seen
constexpr int LOG_STATE_ON_DISK = 4;       // found on disk in this run
