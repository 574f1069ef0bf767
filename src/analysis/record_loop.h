// The record loop, shared by the one-process pass and the worker processes:
// the records of the log file in hand (all of it, or a range of its lines)
// are read, tested and counted into a tallies record.
#pragma once

#include <cstdint>

#include "analysis/find.h"
#include "analysis/pass_progress.h"
#include "analysis/tallies.h"
#include "base/settings.h"
#include "tally/list.h"

struct PassObserver;

/// What every record of a pass is tested and counted with.
struct CountSetup {
    const ReportSettings* settings;
    FindTest find;
    bool fileTypeTest;
    bool traffic;    // the traffic sections count
    bool robots;     // the robots section counts
    bool lookahead;  // records come read ahead, for the lookups
};

/// One record's occurrences, waiting to be counted in the tally lists. Their
/// keys are copies, as the next record overwrites the line buffer.
struct CountedRecord {
    PendingAdd adds[8];  // at most one per list a record can reach
    int n;
    // The last occurrence is the URL whose entry is to count the record's
    // bytes (urlBytes) once the lists counted it.
    bool urlLast;
    uint64_t urlBytes;
    size_t used;                                    // bytes of text taken
    char text[size_t{8} * 2 * (LIST_KEY_MAX + 1)];  // each occurrence's key and subkey
};

/// The last records read, whose occurrences are still to be counted.
struct CountPipeline {
    CountedRecord pending[3];
    uint64_t queued;
    // Where the records' URL bytes go (urlLast); null when they go to the
    // URL table straight away (urlLast is not kept then).
    TrafficTallies* traffic;
};

/// The observer's side of the loop: records read since its last call.
struct LoopObserver {
    const PassObserver* observer;
    int32_t sinceObserved;
    uint64_t observedLines;
    ProgressTracker progress;
};

/// The observer's callbacks, as the pass's observer holds them.
struct ObserverCalls {
    void (*records_read)(void* context);
    void* context;
    void (*progress)(void* progress_context, const PassProgress& now);
    void* progress_context;
};

/// A range of the lines of a plain file: the reader was placed at start (a
/// line start); the reading ends before the first line that starts at or
/// after end (-1: at the end of the file).
struct FileRange {
    int64_t start;
    int64_t end;
};

/// What reading one file (or range) came to.
struct JobCount {
    uint64_t records;   // records read, whatever became of them
    int64_t endOffset;  // ranged: where the reader stood in the file at the end
};

/// Reads the current file (Ranged: the range) to its end and counts its
/// records of the report's days into t through p; the pipeline may still
/// hold occurrences afterwards. The lookahead is to be begun for the file.
/// watch may be null.
template <bool Ranged>
void CountFile(const CountSetup& setup, AnalysisTallies& t, CountPipeline& p,
               const FileRange* range, JobCount& out, LoopObserver* watch);

/// Counts what the pipeline still holds; it is empty afterwards.
void FlushPipeline(CountPipeline& p);

/// Registers t's 38 lists (empty) in the list registry, in the pass's order.
void RegisterTallyLists(AnalysisTallies& t);

/// Bytes the line reader has read since the program began.
int64_t ReaderBytes();
/// Adds bytes to counter as the reader's refills would have added them.
void AddLogBytes(SuperLong& counter, int64_t bytes);
