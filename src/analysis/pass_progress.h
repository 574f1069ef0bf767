// Where an analysis pass stands while it reads: the file in hand, its place
// among the account's files, and how much has been read so far.
//
// The pass keeps one tracker and brings it up to date only when it tells its
// observer something (when a file has been opened, and every 1001 records),
// so the record loop pays nothing per record for it. The file's place is
// found by walking the log list on from the file before, once per file.
#pragma once

#include <cstdint>

struct LogSummaryItem;

/// Where the pass stands.
struct PassProgress {
    int file_index;         // 1-based place of the file in hand in the account's list
    int file_count;         // files in the account's list, in range or not
    const char* file_name;  // the file in hand as listed; "" before the first
    uint64_t lines;         // log lines that gave a record, all files so far
    uint64_t bytes;         // bytes read by this pass, all files so far
    uint64_t file_bytes;    // of those, bytes read from the file in hand
    uint64_t file_size;     // size of the file in hand on disk; 0 when unknown
    bool compressed;        // a gzip file: its bytes are counted inflated, so
                            // file_bytes cannot be set against file_size
};

/// The pass's record of where it stands.
struct ProgressTracker {
    PassProgress now;
    const LogSummaryItem* file;    // list entry of the file in hand, or null
    uint64_t bytes_at_start;       // reader's byte count when the pass began
    uint64_t bytes_at_file_start;  // and when the file in hand was opened
};

/// Starts tracking a pass whose log set has just been built: counts the
/// account's files and takes the reader's byte count as the start.
void StartProgress(ProgressTracker& tracker);

/// Takes the file the log set has just opened as the file in hand: its
/// place in the list, name, size on disk and whether it is compressed.
void ProgressFileOpened(ProgressTracker& tracker);

/// Brings the counts up to date, lines being the records read so far;
/// returns the tracker's state (valid until the tracker changes).
const PassProgress& ProgressAt(ProgressTracker& tracker, uint64_t lines);
