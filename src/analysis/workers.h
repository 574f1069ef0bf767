// Worker processes: one report counted on several cores.
//
// The log files of the report become jobs in file order: a file is one job,
// and a large plain file of a blank-separated layout is cut into ranges of
// whole lines, one job each. The jobs are counted by worker processes, one
// per worker, forked from the pass (so each has its own copy of the reader,
// the layout recognition, the filters and the lookup cache), each taking
// the next job when it is free; each job is counted into a tallies record
// of its own, which the worker hands back in a memory file in the wire
// form; the pass
// merges the records in job order (the list entries in shares, by merger
// processes that start right after the first workers and also sort them), which gives
// the record the one-process count gives. Where the result could depend on
// the order of counting (a memory maximum that makes the accounting reclaim
// entries, a site descriptor that takes its separator from the file before)
// the pass counts in one process. A job whose worker fails, and a file whose ranges did not
// read the way one reader reads it, are counted again by the pass itself.
#pragma once

#include <cstdint>
#include <vector>

#include "analysis/record_loop.h"

/// Workers at most, whatever the site asks for.
constexpr int REPORT_THREADS_MAX = 16;

/// Takes the status of the worker and merger processes of the passes so far,
/// which end by themselves once a pass has their texts (they give their
/// memory back meanwhile, while the pass goes on); waits for those still
/// ending. A pass calls it first; the program calls it once the page is out.
void ReapEndedWorkers();

/// The number of workers for a report: ReportThreads (the machine's cores
/// when not set; the request's reportthreads has lowered it already), at
/// most REPORT_THREADS_MAX.
int ReportWorkerCount(const ReportSettings& settings);

/// Counts the pass's log files in workers into t (whose lists are
/// registered and empty), walks the log set's cursor, and fills t.Files and
/// t.LogBytesRead. Returns false without reading anything when the pass is
/// to count in one process (one worker, one job, or an order-dependent
/// setting).
/// observer (null for none) hears of the pass as the record loop would tell
/// it; watch is the loop's own state, with an observer that has no progress
/// callback, for a file the pass counts itself.
bool CountInWorkers(const CountSetup& setup, AnalysisTallies& t, const ObserverCalls* observer,
                    LoopObserver& watch);

/// The bytes one buffered reader counts for the part [from, to) of a file of
/// size bytes: its refills are 8192-byte blocks from the start of the file,
/// and each block is put to the part in which it begins, so the parts of a
/// file add up to what one reader counts (to itself when it reads on to
/// the end, or to the end of the block it stopped in).
int64_t RangeLogBytes(int64_t from, int64_t to, int64_t size);

/// The start of the first line that begins at or after offset in the open
/// file fd of size bytes (the byte before it is a line end, it is none), or
/// -1 when no line begins there.
int64_t NextLineStart(int fd, int64_t offset, int64_t size);

/// A log file as the job plan sees it.
struct PlanInput {
    int64_t size;
    bool compressed;  // its work counts several times its bytes
    bool cuttable;    // a plain file of a layout that may be read in ranges
};

/// The offsets at which the job plan cuts each of files (in file order) for
/// workerCount workers, into pieces of at least pieceMin bytes; each cut is
/// moved on to the next line start when the file is cut.
std::vector<std::vector<int64_t>> PlanCuts(const std::vector<PlanInput>& files, int workerCount,
                                           int64_t pieceMin);

/// Test seam: plain files of at least min bytes are cut, into pieces of
/// piece bytes, or (piece 0) into pieces chosen for the workers of at least
/// pieceMin bytes; 0 gives back a built-in size (8 MiB files, pieces of at
/// least 4 MiB).
void SetWorkerSplitBytes(int64_t min, int64_t piece, int64_t pieceMin = 0);
/// Test seam: a worker gives the lists of the jobs it counted back before
/// the next job once its heap holds more than max bytes (0: a built-in
/// bound).
void SetWorkerHeldBytes(int64_t max);
/// The bytes of each job of the last pass, in job order (file order).
std::vector<int64_t> JobBytesLastPass();
/// Worker processes the last pass started (0: it counted in one process).
int WorkersStartedLastPass();
/// Files the last pass counted again itself, and merges it made itself
/// after the mergers failed (0 when the workers' records were all taken).
int WorkRedoneLastPass();

/// Test seam: the worker of job number job (counted from 0) fails before it
/// sends its record (how: 1 exits with an error, 2 sends half a record, 3
/// crashes). -1 turns it off.
void FailWorkerJob(int job, int how);
/// Test seam: the worker of job number job waits ms milliseconds before it
/// sends its record, so that the jobs after it end first. -1 turns it off.
void DelayWorkerJob(int job, int ms);
/// Test seam: the merger of share part crashes; -1 turns it off.
void FailMergerShare(int part);
/// Back to the initial state: built-in sizes, no failures, no counts.
void ResetWorkers();
