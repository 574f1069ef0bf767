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
#include "logs/log_list.h"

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

/// Fills item's first and last from its file (name, size); a compressed
/// file is read through once for its last dated line.
void GetLogFileDateRange(LogSummaryItem& item);

/// Path of the summary file chosen by ZidarIre_Init.
const char* SummaryFilename();
/// Number of log files opened to learn their spans during the last
/// ZidarIre_Init; lets a check see that trusted archives stayed closed.
int LogFilesScannedByInit();
