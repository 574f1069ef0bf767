// Where an analysis pass stands; see pass_progress.h.
#include "analysis/pass_progress.h"

#include <sys/stat.h>

#include <cstdio>

#include "logs/line_reader.h"
#include "logs/log_set.h"

namespace {

uint64_t BytesReadSoFar() {
    const SuperLong read = ZidarIre_GetTotalLogBytesRead();
    return uint64_t{read.high} * 1000000000u + read.low;
}

// The size on disk of the file the reader has open; the list's size field
// is 32 bits wide, the open file's is not.
uint64_t OpenFileSize() {
    FILE* file = CurrentFile();
    struct stat st;
    if (file == nullptr || fstat(fileno(file), &st) != 0 || st.st_size < 0) return 0;
    return static_cast<uint64_t>(st.st_size);
}

}  // namespace

void StartProgress(ProgressTracker& tracker) {
    tracker = ProgressTracker{};
    tracker.now.file_name = "";
    for (const LogSummaryItem* item = LogsListHead(); item; item = item->next)
        ++tracker.now.file_count;
    tracker.bytes_at_start = BytesReadSoFar();
    tracker.bytes_at_file_start = tracker.bytes_at_start;
}

void ProgressFileOpened(ProgressTracker& tracker) {
    const LogSummaryItem* current = ZidarIre_CurrentLogFile();
    PassProgress& now = tracker.now;
    // The log set only moves on through its list, so the walk goes on from
    // the file before; from the head when that file is not behind it.
    const LogSummaryItem* item = tracker.file ? tracker.file : LogsListHead();
    int index = tracker.file ? now.file_index : 1;
    while (item && item != current) {
        item = item->next;
        ++index;
    }
    if (item == nullptr) {
        index = 1;
        for (item = LogsListHead(); item && item != current; item = item->next) ++index;
    }
    tracker.file = item;
    now.file_index = item ? index : 0;
    now.file_name = item ? item->name : "";
    now.file_size = OpenFileSize();
    now.compressed = CurrentFileIsCompressed();
    tracker.bytes_at_file_start = BytesReadSoFar();
    now.file_bytes = 0;
}

const PassProgress& ProgressAt(ProgressTracker& tracker, uint64_t lines) {
    const uint64_t read = BytesReadSoFar();
    tracker.now.lines = lines;
    tracker.now.bytes = read - tracker.bytes_at_start;
    tracker.now.file_bytes = read - tracker.bytes_at_file_start;
    return tracker.now;
}
