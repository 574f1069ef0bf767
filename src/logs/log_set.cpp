// The log set: discovery of the account's log files, their spans, and the
// hand-over of the files in range; see log_set.h.
#include "logs/log_set.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/html_out.h"
#include "base/text.h"
#include "logs/datetime.h"
#include "logs/line_counts.h"
#include "logs/line_reader.h"
#include "logs/line_time.h"
#include "logs/log_dir.h"
#include "logs/log_format.h"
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
LogSummaryItem* mpLogsRoot = nullptr;
LogSummaryItem* mpCurLogSummary = nullptr;
bool mCursorStarted = false;  // ZidarIre_NextLogFile has placed the cursor
int mLogsInReportRange = 0;
int mDebugEnabled = 0;
LogSummaryItem mLogSummaryItem;
int mFilesScanned = 0;

void FreeList() {
    LogSummaryItem* item = mpLogsRoot;
    while (item) {
        LogSummaryItem* next = item->next;
        free(item);
        item = next;
    }
    mpLogsRoot = nullptr;
    mpCurLogSummary = nullptr;
    mCursorStarted = false;
}

// A guessed time the list can hold: 0 and -1 mean "no date", and a value
// outside the 32-bit range of the summary file's fields is not kept either.
bool UsableTime(time_t t) { return t != 0 && t != -1 && t >= INT32_MIN && t <= INT32_MAX; }

// True when the current line starts a record the scan ignores.
bool SkippedForward(const char* line) { return line[0] == '#' || line[0] == '!'; }
bool SkippedBackward(const char* line) {
    return line[0] == '#' || (line[0] == '!' && line[1] == '!');
}

// Builds dir + base into the staging item's name. Returns false when the
// full name does not fit: a cut name could open some other file.
bool StageFullName(const char* dir, const char* base) {
    int n = snprintf(mLogSummaryItem.name, sizeof mLogSummaryItem.name, "%s%s", dir, base);
    return n >= 0 && static_cast<size_t>(n) < sizeof mLogSummaryItem.name;
}

bool IsDotName(const char* base) {
    return base[0] == '\0' || std::strcmp(base, ".") == 0 || std::strcmp(base, "..") == 0;
}

void ScanStagedFile(uint32_t size) {
    mLogSummaryItem.size = size;
    mLogSummaryItem.first = 0;
    mLogSummaryItem.last = 0;
    mLogSummaryItem.state = LOG_STATE_ON_DISK;
    mLogSummaryItem.next = nullptr;
    GetLogFileDateRange();
    LogsListAppend();
}

// Step 9: the archived logs, trusting a summary record of the same name and
// size. Returns true when the list changed.
bool DiscoverArchivedLogs() {
    bool changed = false;
    FindData found;
    int handle = _findfirst(mLogSearchSpec, found);
    if (handle == -1) return false;
    do {
        if (IsDotName(found.name)) continue;
        if (!StageFullName(mLogDirWithSlash, found.name)) continue;
        LogSummaryItem* known = mpLogsRoot;
        while (known && std::strcmp(known->name, mLogSummaryItem.name) != 0) known = known->next;
        // A non-empty file in which no date was found is scanned again: a
        // newer reader may know its layout (such files are seldom large).
        bool undated = found.size != 0 && known && known->first == 0 && known->last == 0;
        if (known && known->size == found.size && !undated) {
            known->state = LOG_STATE_ON_DISK;
            continue;
        }
        ScanStagedFile(found.size);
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
        if (IsDotName(found.name)) continue;
        if (!StageFullName(mCurLogDirWithSlash, found.name)) continue;
        ScanStagedFile(found.size);
        changed = true;
    } while (_findnext(handle, found) == 0);
    _findclose(handle);
    return changed;
}

// Step 11: records whose file was not found on disk leave the list.
bool DropVanishedLogs() {
    bool changed = false;
    LogSummaryItem** link = &mpLogsRoot;
    while (*link) {
        LogSummaryItem* item = *link;
        if (item->state == LOG_STATE_FROM_SUMMARY) {
            *link = item->next;
            free(item);
            changed = true;
        } else {
            link = &item->next;
        }
    }
    return changed;
}

// The library's fixed date text (ends in a newline); empty when the value
// cannot be shown.
const char* DateText(time_t t) {
    const char* text = ctime(&t);
    return text ? text : "";
}

void WriteUserName(const char* label, uid_t uid, const char* tail) {
    struct passwd* pw = getpwuid(uid);
    fprintf(Out(), "<b>%s:</b> ", label);
    WriteEscaped(pw && pw->pw_name ? pw->pw_name : "unknown");
    fprintf(Out(), "%s", tail);
}

void WriteGroupName(const char* label, gid_t gid, const char* tail) {
    struct group* gr = getgrgid(gid);
    fprintf(Out(), "<b>%s:</b> ", label);
    WriteEscaped(gr && gr->gr_name ? gr->gr_name : "unknown");
    fprintf(Out(), "%s", tail);
}

void WriteDebugHeaderRows() {
    fprintf(Out(), "<tr><td colspan=6>");
    WriteUserName("User", getuid(), " / ");
    WriteGroupName("Group", getgid(), "<br>");
    if (geteuid() != getuid()) {
        WriteUserName("Effective User", geteuid(), " / ");
        WriteGroupName("Effective Group", getegid(), "<br>");
    }
    fprintf(Out(), "<b>Range start:</b> %s<br>", DateText(mAnalysisRangeFirst_t));
    fprintf(Out(), "<b>Range end:</b>   %s<br>", DateText(mAnalysisRangeLast_t));
    fprintf(Out(), "<b>Log File Pattern:</b> ");
    WriteEscaped(mLogSearchSpec);
    fprintf(Out(), "<br>");
    if (mCurLogFileSpec[0] != '\0') {
        fprintf(Out(), "<b>AccessLog File Pattern:</b> ");
        WriteEscaped(mCurLogFileSpec);
        fprintf(Out(), "<br>");
    }
    fprintf(Out(), "</td></tr>\n");
    if (mpLogsRoot) {
        fprintf(Out(), "<tr><td colspan=6 align=center><b>Log Files Found</b></td></tr>\n");
        fprintf(Out(),
                "<tr><td align=center><b>Filename</b></td><td align=center><b>Size</b></td>");
        fprintf(Out(), "<td align=center><b>start</b></td>");
        fprintf(Out(), "<td align=center><b>end</b></td>");
        fprintf(Out(), "<td align=center><b>In Range</b></td>");
        fprintf(Out(), "<td align=center><b>Format</b></td></tr>\n");
    } else {
        fprintf(Out(), "<tr><td colspan=6 align=center><b>No Files Found!</b>");
    }
}

// Moves the cursor one entry on, writing the debugging rows that go with it.
void AdvanceCursor() {
    if (!mCursorStarted) {
        mCursorStarted = true;
        mpCurLogSummary = mpLogsRoot;
        if (mDebugEnabled) WriteDebugHeaderRows();
    } else {
        if (mDebugEnabled) fprintf(Out(), "</td></tr>\n");
        mpCurLogSummary = mpCurLogSummary ? mpCurLogSummary->next : nullptr;
    }
}

}  // namespace

LogSummaryItem& StagingLogItem() { return mLogSummaryItem; }
const LogSummaryItem* LogsListHead() { return mpLogsRoot; }
const char* SummaryFilename() { return mSummaryFilename; }
int LogFilesScannedByInit() { return mFilesScanned; }

void LogsListAppend() {
    LogSummaryItem** link = &mpLogsRoot;
    for (LogSummaryItem* item = mpLogsRoot; item; item = item->next) {
        if (std::strcmp(item->name, mLogSummaryItem.name) == 0) {
            item->size = mLogSummaryItem.size;
            item->first = mLogSummaryItem.first;
            item->last = mLogSummaryItem.last;
            item->state = mLogSummaryItem.state;
            return;
        }
        if (item->size == mLogSummaryItem.size && item->first == mLogSummaryItem.first &&
            item->last == mLogSummaryItem.last)
            return;  // the same log under another name
        link = &item->next;
    }
    auto* copy = static_cast<LogSummaryItem*>(malloc(sizeof(LogSummaryItem)));
    if (copy == nullptr) return;
    *copy = mLogSummaryItem;
    copy->next = nullptr;
    *link = copy;
}

void GetLogFileDateRange() {
    ++mFilesScanned;
    ResetLogFormat();
    if (!OpenCurrentFile(mLogSummaryItem.name, "rb")) {
        fprintf(Out(), "ERROR: couldn't open log file ");
        WriteEscaped(mLogSummaryItem.name);
        fprintf(Out(), ".<p>\n");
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
            mLogSummaryItem.first = static_cast<int32_t>(t);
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
            if (UsableTime(t)) mLogSummaryItem.last = static_cast<int32_t>(t);
        }
        if (mLogSummaryItem.last == 0) mLogSummaryItem.last = mLogSummaryItem.first;
    } else if (foundFirst) {
        // Backward: windows of 2000 bytes from the end; the last dated line
        // that begins inside a window ends the span. The size is taken from
        // the open file, which also covers logs beyond the 32-bit size field.
        struct stat st;
        off_t end =
            (fstat(fileno(f), &st) == 0) ? st.st_size : static_cast<off_t>(mLogSummaryItem.size);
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
                if (UsableTime(t)) mLogSummaryItem.last = static_cast<int32_t>(t);
            }
            if (mLogSummaryItem.last != 0) break;
            end = window;
        }
        if (mLogSummaryItem.last == 0) mLogSummaryItem.last = mLogSummaryItem.first;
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
    mDebugEnabled = settings.Debug;
    SetLogFormatDebug(mDebugEnabled);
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

    // 8. What the last run learnt.
    ReadSummaryFile();

    // 9.-11. What is on disk now.
    bool changed = DiscoverArchivedLogs();
    if (mCurLogFileSpec[0] != '\0' && DiscoverLiveLogs()) changed = true;
    if (DropVanishedLogs()) changed = true;

    // 12. Keep it for the next run.
    if (changed) WriteSummaryFile(settings);
}

int ZidarIre_LogFilesFound() { return mpLogsRoot ? 1 : 0; }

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
        if (mDebugEnabled) {
            fprintf(Out(), "<tr><td>");
            WriteEscaped(item->name);
            fprintf(Out(), "</td><td align=right>%lu</td>", static_cast<unsigned long>(item->size));
        }
        if (item->size == 0 || item->first == 0 || item->last == 0) {
            if (item->size != 0) NoteLogFile(item->name, false);
            if (mDebugEnabled)
                fprintf(Out(),
                        "<td colspan=2 align=center>invalid size or dates. probably not a log "
                        "file</td><td>");
            continue;
        }
        NoteLogFile(item->name, true);
        item->first = static_cast<int32_t>(int64_t{item->first} + ZidarIre_GetGmtOffset());
        item->last = static_cast<int32_t>(int64_t{item->last} + ZidarIre_GetGmtOffset());
        if (mDebugEnabled) {
            fprintf(Out(), "<td>%s</td>", DateText(item->first));
            fprintf(Out(), "<td>%s</td>", DateText(item->last));
        }
        if (item->last >= mAnalysisRangeFirst_t && item->first <= mAnalysisRangeLast_t) {
            if (mDebugEnabled) fprintf(Out(), "<td align=center>YES</td><td>\n");
            mLogsInReportRange = 1;
            if (OpenCurrentFile(item->name, "rb")) return 1;
        } else {
            if (mDebugEnabled) fprintf(Out(), "<td align=center>No</td><td>\n");
        }
    }
}

void ZidarIre_NextLogFile_Done() { CloseCurrentFile(); }

int ZidarIre_LogsInRange() { return mLogsInReportRange; }

void ZidarIre_Uninit() {
    CloseCurrentFile();
    FreeList();
}
