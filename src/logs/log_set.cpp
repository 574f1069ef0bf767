// The log set: discovery of the account's log files, their spans, and the
// hand-over of the files in range; see log_set.h.
#include "logs/log_set.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/text.h"
#include "logs/datetime.h"
#include "logs/line_counts.h"
#include "logs/line_reader.h"
#include "logs/line_time.h"
#include "logs/log_dir.h"
#include "logs/log_format.h"
#include "logs/log_identity.h"
#include "logs/summary.h"
#include "logs/zidarire.h"

namespace {

// Bytes of each window the scan reads from the end of a file while looking
// for its last dated line.
constexpr off_t BACKWARD_WINDOW = 2000;

char mLogSearchSpec[TEXT_PATH];
char mCurLogFileSpec[TEXT_PATH];
char mLogDirWithSlash[TEXT_PATH];
char mCurLogDirWithSlash[TEXT_PATH];
char mSummaryFilename[TEXT_PATH];
time_t mAnalysisRangeFirst_t = 0;
time_t mAnalysisRangeLast_t = 0;
LogSummaryItem* mpCurLogSummary = nullptr;
bool mCursorStarted = false;  // ZidarIre_NextLogFile has placed the cursor
int mLogsInReportRange = 0;
std::vector<LogFileNote> mNotes;
std::vector<std::string> mUnopenable;
int mFilesScanned = 0;

void FreeList() {
    FreeLogsList();
    mpCurLogSummary = nullptr;
    mCursorStarted = false;
}

// A guessed time the list can hold: 0 and -1 mean "no date".
bool UsableTime(time_t t) { return t != 0 && t != -1; }

// True when the current line starts a record the scan ignores.
bool SkippedForward(const char* line) { return line[0] == '#' || line[0] == '!'; }
bool SkippedBackward(const char* line) {
    return line[0] == '#' || (line[0] == '!' && line[1] == '!');
}

// Builds dir + base into item's name. Returns false when the full name does
// not fit: a cut name could open some other file.
bool StageFullName(LogSummaryItem& item, const char* dir, const char* base) {
    int n = snprintf(item.name, sizeof item.name, "%s%s", dir, base);
    return n >= 0 && static_cast<size_t>(n) < sizeof item.name;
}

bool IsDotName(const char* base) {
    return base[0] == '\0' || std::strcmp(base, ".") == 0 || std::strcmp(base, "..") == 0;
}

// Learns the span of a file found on disk (its name already in item) and
// adds it to the list.
void ScanFoundFile(LogSummaryItem& item, const FindData& found) {
    item.size = found.size;
    item.first = 0;
    item.last = 0;
    item.state = LOG_STATE_ON_DISK;
    item.dev = found.dev;
    item.ino = found.ino;
    item.checksumState = LOG_CHECKSUM_NONE;
    item.next = nullptr;
    GetLogFileDateRange(item);
    LogsListAppend(item);
}

// Step 9: the archived logs, trusting a summary record of the same name and
// size. Returns true when the list changed.
bool DiscoverArchivedLogs() {
    bool changed = false;
    FindData found;
    int handle = _findfirst(mLogSearchSpec, found);
    if (handle == -1) return false;
    do {
        if (IsDotName(found.name) || IsSummaryTemporaryName(found.name)) continue;
        LogSummaryItem item{};
        if (!StageFullName(item, mLogDirWithSlash, found.name)) continue;
        LogSummaryItem* known = LogsListFind(item.name);
        // A non-empty file in which no date was found is scanned again: a
        // newer reader may know its layout (such files are seldom large).
        bool undated = found.size != 0 && known && known->first == 0 && known->last == 0;
        if (known && known->size == found.size && !undated) {
            known->state = LOG_STATE_ON_DISK;
            known->dev = found.dev;
            known->ino = found.ino;
            continue;
        }
        ScanFoundFile(item, found);
        changed = true;
    } while (_findnext(handle, found) == 0);
    _findclose(handle);
    return changed;
}

// Step 10: the live access log, scanned on every run.
bool DiscoverLiveLogs() {
    bool changed = false;
    FindData found;
    int handle = _findfirst(mCurLogFileSpec, found);
    if (handle == -1) return false;
    do {
        if (IsDotName(found.name) || IsSummaryTemporaryName(found.name)) continue;
        LogSummaryItem item{};
        if (!StageFullName(item, mCurLogDirWithSlash, found.name)) continue;
        ScanFoundFile(item, found);
        changed = true;
    } while (_findnext(handle, found) == 0);
    _findclose(handle);
    return changed;
}

// Moves the cursor one entry on. The file the cursor leaves takes the
// recognition labels given while it was read.
void AdvanceCursor() {
    if (!mCursorStarted) {
        mCursorStarted = true;
        mpCurLogSummary = LogsListHead();
    } else {
        if (!mNotes.empty()) mNotes.back().labels = TakeFormatLabels();
        mpCurLogSummary = mpCurLogSummary ? mpCurLogSummary->next : nullptr;
    }
}

}  // namespace

const char* SummaryFilename() { return mSummaryFilename; }
int LogFilesScannedByInit() { return mFilesScanned; }

void GetLogFileDateRange(LogSummaryItem& item) {
    ++mFilesScanned;
    ResetLogFormat();
    if (!OpenCurrentFile(item.name, "rb")) {
        mUnopenable.emplace_back(item.name);
        return;
    }
    FILE* f = CurrentFile();

    // Forward: the first dated line gives the start of the span.
    bool foundFirst = false;
    for (;;) {
        ReadLine();
        if (LineLen() == 0) break;
        if (SkippedForward(LineBuf())) continue;
        time_t t = GuessLineTime();
        if (UsableTime(t)) {
            item.first = t;
            foundFirst = true;
            break;
        }
    }

    // A compressed file cannot be read backwards: read it through once,
    // keeping the last dated line (the summary file spares this next time).
    if (foundFirst && CurrentFileIsCompressed()) {
        for (;;) {
            ReadLine();
            if (LineLen() == 0) break;
            if (SkippedBackward(LineBuf())) continue;
            time_t t = GuessLineTime();
            if (UsableTime(t)) item.last = t;
        }
        if (item.last == 0) item.last = item.first;
    } else if (foundFirst) {
        // Backward: windows of 2000 bytes from the end; the last dated line
        // that begins inside a window ends the span. The size is taken from
        // the open file, which also covers logs beyond the 32-bit size field.
        struct stat st;
        off_t end = (fstat(fileno(f), &st) == 0) ? st.st_size : static_cast<off_t>(item.size);
        while (end > 0) {
            off_t window = end >= BACKWARD_WINDOW ? end - BACKWARD_WINDOW : 0;
            // Skip the partial line the window starts in. Starting one byte
            // early keeps a line that begins exactly at the window start;
            // a window at the start of the file has no partial line.
            clearerr(f);
            if (window > 0) {
                if (fseeko(f, window - 1, SEEK_SET) != 0) break;
                ReadRestOfLine();
            } else {
                if (fseeko(f, 0, SEEK_SET) != 0) break;
            }
            if (feof(f)) {
                end = window;
                continue;
            }
            for (;;) {
                off_t pos = ftello(f);
                if (pos < 0 || pos > end - 1) break;
                ReadLine();
                if (LineLen() == 0) break;
                if (SkippedBackward(LineBuf())) continue;
                time_t t = GuessLineTime();
                if (UsableTime(t)) item.last = t;
            }
            if (item.last != 0) break;
            end = window;
        }
        if (item.last == 0) item.last = item.first;
    }
    // Lines need not be in time order (merged logs; a line is written when
    // its request ends): a file whose last line is dated before its first
    // still spans the time between them.
    if (item.last < item.first) {
        int64_t earlier = item.last;
        item.last = item.first;
        item.first = earlier;
    }
    CloseCurrentFile();
}

void ZidarIre_Init(ReportSettings& settings, time_t rangeStart, time_t rangeEnd) {
    // 1. An empty list, the range, the debugging switch (which also decides
    // whether the format labels fill the debugging table's Format cells).
    // The URL assembly buffer is the record extraction's own.
    FreeList();
    CloseCurrentFile();
    mAnalysisRangeFirst_t = rangeStart;
    mAnalysisRangeLast_t = rangeEnd;
    SetLogFormatDebug(settings.Debug);
    mNotes.clear();
    mUnopenable.clear();
    mLogsInReportRange = 0;
    mFilesScanned = 0;
    ResetLineCounts();
    ZidarIre_SetVirtualHost(settings.VirtualHost);

    // 2. The plausibility window of epoch-second fields.
    ZidarIre_InitTimeWindow();

    // 3. The GMT correction (0 unless the switch is on).
    ZidarIre_ComputeGmtOffset();

    // 4.-7. Patterns, their directories and the summary file's name.
    CopyText(mCurLogFileSpec, settings.AccessLog);
    if (settings.Summary[0] == '\0') CreateDefaultSummaryName(settings.Summary, settings.LogsSpec);
    CopyText(mLogSearchSpec, settings.LogsSpec);
    MakeDirWithSlash(mLogDirWithSlash, settings.LogsSpec);
    mCurLogDirWithSlash[0] = '\0';
    if (settings.AccessLog[0] != '\0') MakeDirWithSlash(mCurLogDirWithSlash, settings.AccessLog);
    // A name that does not fit is not cut (it could name some other file):
    // the run then goes without a summary file.
    int n = snprintf(mSummaryFilename, sizeof mSummaryFilename, "%s%s.TWS", mLogDirWithSlash,
                     settings.Summary);
    if (n < 0 || static_cast<size_t>(n) >= sizeof mSummaryFilename) mSummaryFilename[0] = '\0';

    // 8. What the last run learnt (and what a killed run left behind).
    RemoveStaleSummaryTemporaries(mSummaryFilename);
    ReadSummaryFile(mSummaryFilename);

    // 9.-11. What is on disk now.
    bool changed = DiscoverArchivedLogs();
    if (mCurLogFileSpec[0] != '\0' && DiscoverLiveLogs()) changed = true;
    if (LogsListRemoveState(LOG_STATE_FROM_SUMMARY)) changed = true;

    // 12. Keep it for the next run.
    if (changed) WriteSummaryFile(mSummaryFilename, settings);
}

int ZidarIre_LogFilesFound() { return LogsListHead() ? 1 : 0; }

int ZidarIre_NextLogFile() {
    CloseCurrentFile();
    ResetLogFormat();
    for (;;) {
        AdvanceCursor();
        LogSummaryItem* item = mpCurLogSummary;
        if (item == nullptr) {
            mCursorStarted = false;  // a further call would start over
            return 0;
        }
        LogFileNote& note = mNotes.emplace_back();
        CopyText(note.name, item->name);
        note.size = item->size;
        if (item->size == 0 || item->first == 0 || item->last == 0) {
            if (item->size != 0) NoteLogFile(item->name, false);
            note.verdict = LOG_FILE_NOT_A_LOG;
            continue;
        }
        NoteLogFile(item->name, true);
        item->first += ZidarIre_GetGmtOffset();
        item->last += ZidarIre_GetGmtOffset();
        note.first = static_cast<time_t>(item->first);
        note.last = static_cast<time_t>(item->last);
        if (item->last >= mAnalysisRangeFirst_t && item->first <= mAnalysisRangeLast_t) {
            note.verdict = LOG_FILE_IN_RANGE;
            mLogsInReportRange = 1;
            if (OpenCurrentFile(item->name, "rb")) return 1;
        } else {
            note.verdict = LOG_FILE_OUT_OF_RANGE;
        }
    }
}

const LogSummaryItem* ZidarIre_CurrentLogFile() {
    return mCursorStarted ? mpCurLogSummary : nullptr;
}

void ZidarIre_NextLogFile_Done() { CloseCurrentFile(); }

int ZidarIre_LogsInRange() { return mLogsInReportRange; }

void ZidarIre_Uninit() {
    CloseCurrentFile();
    FreeList();
    mNotes.clear();
    mUnopenable.clear();
    mLogsInReportRange = 0;
    mFilesScanned = 0;
}

std::vector<LogFileNote> TakeLogFileNotes() {
    std::vector<LogFileNote> taken;
    taken.swap(mNotes);
    return taken;
}

std::vector<std::string> TakeUnopenableLogs() {
    std::vector<std::string> taken;
    taken.swap(mUnopenable);
    return taken;
}
