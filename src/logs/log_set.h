// The log set: the account's log files, their time spans, and the hand-over
// of those that meet the report's date range to the analysis pass.
//
// ZidarIre_Init expands the two patterns of the account (LogsSpec, the
// archived logs, and AccessLog, the live log) into one ordered list of
// regular files, each with its size and the first and last time stamp found
// in it. The spans are kept between runs in the summary file of the log
// directory, so an archived file whose name and size are unchanged is taken
// on trust and not opened; the live log is scanned on every run. After that,
// ZidarIre_NextLogFile opens the files whose span meets the range one after
// the other in the reader's current-file slot.
//
// Order of calls in a run: ZidarIre_Init, ZidarIre_LogFilesFound, then
// ZidarIre_NextLogFile (reading each file with ZidarIre_ParseNextLine) until
// it returns 0, ZidarIre_NextLogFile_Done, the getters, ZidarIre_Uninit.
// One log set per run; the module is not reentrant.
#pragma once

#include <cstdint>
#include <ctime>

#include "base/settings.h"

/// One log file of the list. Times are local-time conversions of the logged
/// wall-clock times, without the GMT correction until ZidarIre_NextLogFile
/// reaches the entry; 0 means no dated line was found.
struct LogSummaryItem {
    char name[TEXT_PATH];  // directory part of the pattern + base name
    uint32_t size;         // bytes, as reported when the file was found
    int32_t first;         // time of the first dated line, or 0
    int32_t last;          // time of the last dated line, or 0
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

/// Builds the list for the account's patterns and the range [rangeStart,
/// rangeEnd] (both inclusive); gives an empty settings.Summary its default
/// name; rewrites the summary file when the list changed.
void ZidarIre_Init(ReportSettings& settings, time_t rangeStart, time_t rangeEnd);
/// 1 when the list holds at least one file, else 0.
int ZidarIre_LogFilesFound();
/// Closes the file in hand and opens the next file of the list whose span
/// meets the range as the current file: 1, or 0 once the list is exhausted.
int ZidarIre_NextLogFile();
/// Closes the current file, if any, and empties the read buffer.
void ZidarIre_NextLogFile_Done();
/// 1 once some file was found to lie in the range.
int ZidarIre_LogsInRange();
/// Closes the current file and frees the list.
void ZidarIre_Uninit();

/// The staging item filled by the summary reader and by discovery.
LogSummaryItem& StagingLogItem();
/// Adds a copy of the staging item, a file found on disk, to the list: an
/// entry of the same name is overwritten in place; an entry that is the same
/// log under another name (the same file, or the same bytes: see
/// log_identity.h) keeps the staging item out; otherwise it goes to the
/// tail. A failed allocation adds nothing.
void LogsListAppend();
/// The same for a record of the summary file: an entry of the same name is
/// overwritten, every other record goes to the tail. The records are the
/// list of an earlier run, whose duplicates were kept out when the files
/// were scanned; they carry no file identity, and testing their contents
/// would open the archives the summary file exists to spare. A file found on
/// disk later in the run is still tested against them.
void LogsListAppendRecord();
/// Fills the staging item's first and last from its file (name, size); a
/// compressed file is read through once for its last dated line.
void GetLogFileDateRange();

/// Head of the list (null when empty); valid until ZidarIre_Uninit.
const LogSummaryItem* LogsListHead();
/// Path of the summary file chosen by ZidarIre_Init.
const char* SummaryFilename();
/// Number of log files opened to learn their spans during the last
/// ZidarIre_Init; lets a check see that trusted archives stayed closed.
int LogFilesScannedByInit();
