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
#include <string>
#include <vector>

#include "base/settings.h"
#include "logs/log_format.h"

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

/// How a file of the list fared when the cursor reached it.
enum LogFileVerdict {
    LOG_FILE_NOT_A_LOG,    // no size or no dated line
    LOG_FILE_IN_RANGE,     // its span meets the range: it was opened and read
    LOG_FILE_OUT_OF_RANGE  // its span lies outside the range
};

/// A file of the list as the cursor met it: one row of the debugging table.
struct LogFileNote {
    char name[TEXT_PATH];
    uint32_t size;
    time_t first;  // span with the GMT correction; 0 for LOG_FILE_NOT_A_LOG
    time_t last;
    LogFileVerdict verdict;
    std::vector<FormatLabelRun> labels;  // layout recognition while it was read
};

/// Builds the list for the account's patterns and the range [rangeStart,
/// rangeEnd] (both inclusive); gives an empty settings.Summary its default
/// name; rewrites the summary file when the list changed.
void ZidarIre_Init(ReportSettings& settings, time_t rangeStart, time_t rangeEnd);
/// 1 when the list holds at least one file, else 0.
int ZidarIre_LogFilesFound();
/// Closes the file in hand and opens the next file of the list whose span
/// meets the range as the current file: 1, or 0 once the list is exhausted.
int ZidarIre_NextLogFile();
/// The list entry of the file ZidarIre_NextLogFile opened last; null before
/// the first call and once the list is exhausted. Valid until ZidarIre_Uninit.
const LogSummaryItem* ZidarIre_CurrentLogFile();
/// Closes the current file, if any, and empties the read buffer.
void ZidarIre_NextLogFile_Done();
/// 1 once some file was found to lie in the range.
int ZidarIre_LogsInRange();
/// Closes the current file and frees the list.
void ZidarIre_Uninit();

/// The files the cursor has met so far, in its order; the collection starts
/// empty again.
std::vector<LogFileNote> TakeLogFileNotes();
/// Full names of the files that could not be opened to learn their spans
/// during ZidarIre_Init; the collection starts empty again.
std::vector<std::string> TakeUnopenableLogs();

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
