// Line and file counts of the reader.
#include "logs/line_counts.h"

#include "base/settings.h"
#include "base/text.h"

namespace {

LineCounts mCounts = {0, 0};
int mReadableFiles = 0;
int mUnreadableFiles = 0;
char mUnreadableNames[UNREADABLE_NAMES_KEPT][TEXT_PATH];

}  // namespace

const LineCounts& ZidarIre_GetLineCounts() { return mCounts; }

void ResetLineCounts() {
    mCounts = LineCounts{0, 0};
    mReadableFiles = 0;
    mUnreadableFiles = 0;
}

void CountLine(bool understood) {
    ++mCounts.linesRead;
    if (!understood) ++mCounts.linesNotUnderstood;
}

void NoteLogFile(const char* name, bool readable) {
    if (readable) {
        ++mReadableFiles;
        return;
    }
    if (mUnreadableFiles < UNREADABLE_NAMES_KEPT)
        CopyText(mUnreadableNames[mUnreadableFiles], name ? name : "");
    ++mUnreadableFiles;
}

bool NoLogFileReadable() { return mUnreadableFiles > 0 && mReadableFiles == 0; }

int UnreadableLogCount() { return mUnreadableFiles; }

const char* UnreadableLogName(int i) {
    if (i < 0 || i >= mUnreadableFiles || i >= UNREADABLE_NAMES_KEPT) return nullptr;
    return mUnreadableNames[i];
}
