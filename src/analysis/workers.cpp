// Worker processes; see workers.h.
//
// The pass plans its jobs from the log list (the same test of each file's
// span the log set's cursor makes): the large plain files are cut into
// a batch of large pieces and one of small ones, and the jobs start the
// largest first. It walks the cursor once so that the
// debugging rows are those of the one-process pass, then forks one worker
// process per worker, and hands each the next job, with a memory file for
// its text, whenever it is free. A worker writes each job's text into the
// job's memory file and says that it is whole; the pass reads the text's
// counters and holds the rest, which the mergers read, until the merge is
// done. A merger writes its text into a memory file of its own, says that
// it is whole and ends; the processes are reaped once the page is out. The list
// entries are merged in shares, one merger process per share, started right
// after the first workers: each merges a job's share as soon as the job has
// ended, in any order of the jobs, with what merging in job order gives
// (RunMerger says why), then keeps of its share's lists
// only the rows their sections can show, in the page's order, and the
// figures of the rest; the pass reads the mergers' texts on threads as they
// end, merges the sorted runs, takes the entries as they are and adds up the
// figures of what was left behind. The traffic tallies' day sets and tables
// go the same way: each merger counts its share's distinct hosts and
// visitors and orders its share of the tables, and the pass adds the counts
// and merges the ordered tables.
//
// A range other than a file's first starts with the layout recognition as
// one reader leaves it after the file's first record (its worker reads that
// record first); each range reports the layout it began and ended with, and the file's ranges are
// only taken when all of them read with the layout its first range found, so a header line anywhere
// in the file sends the file back to the pass. Lines are cut where the reader cuts them (a range
// starts after a run of line ends). Every range is read to its end, as one reader reads every
// record of a file (records out of time order are counted).
#include "analysis/workers.h"

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "analysis/agent_family.h"
#include "analysis/lookahead.h"
#include "analysis/robots.h"
#include "analysis/tally_wire.h"
#include "base/levelled.h"
#include "base/text.h"
#include "logs/datetime.h"
#include "logs/line_counts.h"
#include "logs/line_reader.h"
#include "logs/log_format.h"
#include "logs/log_set.h"
#include "logs/zidarire.h"
#include "tally/entry_arena.h"
#include "tally/list.h"
#include "tally/smart_memory.h"

namespace {

// Plain files below this size are one job; larger ones are cut into pieces
// of at least PIECE_MIN_BYTES.
constexpr int64_t SPLIT_MIN_BYTES = int64_t{8} << 20;
constexpr int64_t PIECE_MIN_BYTES = int64_t{4} << 20;
constexpr int64_t PIECES_PER_FILE_MAX = 1024;
constexpr int64_t COMPRESSED_WORK = 4;  // a compressed file's work per byte, against a plain one
constexpr int64_t BLOCK = BIG_BUF_SIZE;
// A worker gives back the lists of the jobs it counted once its heap holds
// more.
constexpr int64_t HELD_BYTES_MAX = int64_t{256} << 20;

int64_t mSplitMin = SPLIT_MIN_BYTES;
int64_t mPieceFixed = 0;  // test seam: this piece size whatever the workers
int64_t mPieceMin = PIECE_MIN_BYTES;
int64_t mHeldMax = HELD_BYTES_MAX;
std::vector<int64_t> mJobBytes;  // the bytes of each job of the last pass
int mStarted = 0;
int mRecounted = 0;  // files the pass counted again, merges it did itself
int mFailJob = -1;
int mFailShare = -1;
int mShares = 1;  // shares of the list entries: one per merger
int mFailHow = 0;
int mDelayJob = -1;
int mDelayMs = 0;
// Processes of the passes that end by themselves, not reaped yet.
std::vector<pid_t> mEnding;

// The layout recognition's state: what a range began and ended with.
struct FormatState {
    int32_t known;
    int32_t layout;
    char sep;
    char descriptor[TEXT_KEY];
};

FormatState TakeState() {
    FormatState s;
    std::memset(&s, 0, sizeof s);
    s.known = LogFormatKnown() ? 1 : 0;
    s.layout = CurLogFormat();
    s.sep = SepType();
    if (s.known) CopyText(s.descriptor, KnownLogFormat());
    return s;
}

bool SameState(const FormatState& a, const FormatState& b) {
    return a.known == b.known && a.layout == b.layout && a.sep == b.sep &&
           std::strcmp(a.descriptor, b.descriptor) == 0;
}

// Whether a file whose first record leaves the recognition in state s can
// be read in ranges: its layout is known from the data lines alone, the same
// for every line.
bool Cuttable(const FormatState& s) {
    return s.known != 0 && (s.layout == LAYOUT_CLF_ELF || s.layout == LAYOUT_SPECIFIED);
}

// What a worker sends after the record.
struct JobOutcome {
    uint64_t records;
    int64_t endOffset;
    FormatState start;
    FormatState end;
};

struct PlanFile {
    std::string name;
    size_t note;  // its row among the log set's notes
    int64_t size;
    bool compressed;
    bool split;
    size_t firstJob;
    size_t jobs;
};

struct Job {
    size_t file;
    int64_t start;
    int64_t end;  // next range's start; -1 for the file's last
};

// What a process sent: its text, mapped from the memory file it wrote.
struct Text {
    const char* bytes = nullptr;
    size_t length = 0;
    const char* data() const { return bytes; }
    size_t size() const { return length; }
};

void Unmap(Text& text) {
    if (text.bytes != nullptr) munmap(const_cast<char*>(text.bytes), text.length);
    text = Text{};
}

// A text of the pass: a worker's job or a merger. The text is written into a
// memory file (so it is never copied through a pipe, nor into a growing
// buffer). A merger then writes one byte to its pipe to say that the text
// is whole, closes the pipe and ends; the pass takes the text when the pipe
// closes, without waiting for the process to give back its memory (it is
// reaped later); a pipe that closes without the byte is a process that
// failed. A job's text is whole when its worker says so on its channel
// (see RunWorker); the pid and the pipe are then not used.
struct Worker {
    pid_t pid = -1;
    int fd = -1;
    int memFd = -1;  // the memory file, until its text is mapped
    Text data;
    bool running = false;
    bool done = false;
    bool failed = false;
    bool whole = false;   // the process said its text is whole
    bool reaped = false;  // its status has been taken
    int channel = -1;     // a merger's: the pass tells it of the jobs that ended
    // A job's: the counters section of its text and its outcome, read from
    // the memory file without mapping it (see ReadHead).
    std::string head;
    JobOutcome outcome{};
};

// Tells the pass through the pipe fd that the text is whole, and ends.
[[noreturn]] void EndWhole(int fd) {
    const char whole = 1;
    const bool told = write(fd, &whole, 1) == 1;
    close(fd);
    _exit(told ? 0 : 3);
}

bool IsEol(char c) { return c == '\r' || c == '\n'; }

// Whether a file that starts with these bytes takes its layout from header
// lines, or is of a layout that is not cut into ranges (JSON lines, the
// load balancers' lines, which begin with a protocol word or a time), or
// cannot be cut at all.
bool HeaderDriven(const char* head, size_t n) {
    size_t i = 0;
    while (i < n && IsEol(head[i])) ++i;
    if (i == n) return true;
    const char c = head[i];
    if (c == '#' || c == '!' || c == ';' || c == '{' || c == '[') return true;
    auto startsWith = [&](const char* word) {
        const size_t len = std::strlen(word);
        return n - i >= len && std::strncmp(head + i, word, len) == 0;
    };
    if (startsWith("format=")) return true;
    for (const char* word : {"http ", "https ", "h2 ", "ws ", "wss ", "grpcs "})
        if (startsWith(word)) return true;
    auto digit = [&](size_t k) { return i + k < n && head[i + k] >= '0' && head[i + k] <= '9'; };
    return digit(0) && digit(1) && digit(2) && digit(3) && i + 4 < n && head[i + 4] == '-';
}

// Whether a file that starts with these bytes is compressed (gzip, bzip2, xz
// or zstd): it is read as one stream.
bool CompressedHead(const unsigned char* head, size_t n) {
    auto is = [&](std::initializer_list<unsigned char> magic) {
        return n >= magic.size() && std::equal(magic.begin(), magic.end(), head);
    };
    return is({0x1f, 0x8b}) || is({'B', 'Z', 'h'}) || is({0xfd, '7', 'z', 'X', 'Z', 0x00}) ||
           is({0x28, 0xb5, 0x2f, 0xfd});
}

int64_t SuperLongValue(const SuperLong& s) { return int64_t{s.high} * 1000000000 + s.low; }

bool WriteAll(int fd, const char* data, size_t len) {
    while (len > 0) {
        const ssize_t n = write(fd, data, len);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

// A worker's text is the record without list entries, then the entries in
// mShares shares, each section behind its length, then the outcome.
// Where the sections of a worker's text lie; false when it is not whole.
bool Sections(const Text& data, std::vector<std::pair<size_t, size_t>>& at) {
    at.clear();
    size_t pos = 0;
    for (int k = 0; k <= mShares; ++k) {
        uint64_t n = 0;
        if (!WireTake(data.data(), data.size(), pos, &n, sizeof n)) return false;
        if (n > data.size() - pos) return false;
        at.emplace_back(pos, static_cast<size_t>(n));
        pos += static_cast<size_t>(n);
    }
    return data.size() - pos == sizeof(JobOutcome);
}

// A pipeline for each process; a worker counts one job with it.
CountPipeline mPipeline;

// Counts the whole file path into t; out gets the records read and bytes.
bool CountWholeFile(const CountSetup& setup, AnalysisTallies& t, const char* path, JobOutcome& out,
                    int64_t& bytes, LoopObserver* watch) {
    ResetLogFormat();
    if (!OpenCurrentFile(path, "rb")) return false;
    const int64_t before = ReaderBytes();
    mPipeline.queued = 0;
    JobCount counted{};
    Lookahead_Begin(setup.lookahead, t.RangeStart, t.RangeEnd);
    CountFile<false>(setup, t, mPipeline, nullptr, counted, watch);
    FlushPipeline(mPipeline);
    bytes = ReaderBytes() - before;
    out.records = counted.records;
    CloseCurrentFile();
    return true;
}

// Counts one range of a plain file into t.
bool CountRange(const CountSetup& setup, AnalysisTallies& t, const PlanFile& file, const Job& job,
                JobOutcome& out, int64_t& bytes) {
    ResetLogFormat();
    if (!OpenCurrentFile(file.name.c_str(), "rb")) return false;
    if (CurrentFileIsCompressed()) return false;
    if (job.start > 0) {
        // The layout recognition as one reader leaves it after the file's
        // first record, then the reader at the range (opening again empties
        // its buffer; the recognition keeps its state).
        // The lines read for it belong to the first range.
        LogRecord first{};
        ZidarIre_ParseNextLine(first);
        TakeFormatLabels();
        ResetLineCounts();
        if (!OpenCurrentFile(file.name.c_str(), "rb") ||
            fseeko(CurrentFile(), job.start, SEEK_SET) != 0)
            return false;
    }
    out.start = TakeState();
    const FileRange range{job.start, job.end};
    mPipeline.queued = 0;
    JobCount counted{};
    Lookahead_Begin(setup.lookahead, t.RangeStart, t.RangeEnd);
    CountFile<true>(setup, t, mPipeline, &range, counted, nullptr);
    FlushPipeline(mPipeline);
    out.end = TakeState();
    out.records = counted.records;
    out.endOffset = counted.endOffset;
    const bool last = job.end < 0;
    const int64_t to = last ? counted.endOffset : job.end;
    const int64_t size = last && counted.endOffset > file.size ? counted.endOffset : file.size;
    bytes = RangeLogBytes(job.start, to, size);
    CloseCurrentFile();
    return true;
}

bool SendJob(int channel, int32_t job, int fd);
bool AwaitJob(int channel, int32_t& job, int& fd);
int HearJob(int channel, int32_t& job, int& fd);

// Counts job number index into t (empty, its lists not registered yet) and
// writes the record into the memory file fd; the process ends when that
// cannot be done.
void RunJob(const CountSetup& setup, const AnalysisTallies& pass, const PlanFile& file,
            const Job& job, size_t index, int fd, AnalysisTallies& t) {
    gListInfo.first = nullptr;
    gListInfo.last = nullptr;
    smart_memory_init(*setup.settings);
    ResetLineCounts();
    RegisterTallyLists(t);
    t.RangeStart = pass.RangeStart;
    t.RangeEnd = pass.RangeEnd;
    t.DnsMode = pass.DnsMode;
    JobOutcome outcome;
    std::memset(&outcome, 0, sizeof outcome);
    int64_t bytes = 0;
    const bool ok = file.split
                        ? CountRange(setup, t, file, job, outcome, bytes)
                        : CountWholeFile(setup, t, file.name.c_str(), outcome, bytes, nullptr);
    if (!ok) _exit(2);
    FlushPending(t.Traffic);  // the range's hosts are counted in the shares
    t.Lines = ZidarIre_GetLineCounts();
    AddLogBytes(t.LogBytesRead, bytes);
    LogFileNote& note = t.Files.emplace_back();
    CopyText(note.name, file.name.c_str());
    note.verdict = LOG_FILE_IN_RANGE;
    note.labels = TakeFormatLabels();
    // The sections are written in place in the memory file, one after the
    // other: the shares are measured first, so the file is made at its size
    // at once and no text is made twice.
    std::string counters;
    WriteTallies(t, counters, false);
    SharePlan plan;
    PlanShares(t, mShares, plan);
    size_t total = sizeof(uint64_t) + counters.size() + sizeof outcome;
    for (int p = 0; p < mShares; ++p) total += sizeof(uint64_t) + ShareBytes(plan, p);
    size_t room = total;
    if (static_cast<int>(index) == mFailJob) {
        if (mFailHow == 1) _exit(1);
        if (mFailHow == 2) room = total / 2;
        if (mFailHow == 3) std::abort();
    }
    if (static_cast<int>(index) == mDelayJob) usleep(static_cast<useconds_t>(mDelayMs) * 1000);
    if (ftruncate(fd, static_cast<off_t>(total)) != 0) _exit(3);
    void* mapped = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd, 0);
    if (mapped == MAP_FAILED) _exit(3);
    char* at = static_cast<char*>(mapped);
    auto put = [&](const void* from, size_t len) {
        std::memcpy(at, from, len);
        at += len;
    };
    const uint64_t countersBytes = counters.size();
    put(&countersBytes, sizeof countersBytes);
    put(counters.data(), counters.size());
    std::vector<char*> shareAt(static_cast<size_t>(mShares));
    for (int p = 0; p < mShares; ++p) {
        const uint64_t n = ShareBytes(plan, p);
        put(&n, sizeof n);
        shareAt[static_cast<size_t>(p)] = at;
        at += n;
    }
    PutShares(plan, shareAt.data());
    put(&outcome, sizeof outcome);
    munmap(mapped, total);
    // A text cut short (the test seam) is one the pass refuses.
    if (room < total && ftruncate(fd, static_cast<off_t>(room)) != 0) _exit(3);
}

// The worker's side: takes jobs from the pass on its channel, each with the
// memory file for its text, counts each into a record of its own (a job's
// record never holds another's: the pass takes each job's counters and
// notes by the job, and the mergers keep the spelling of the lowest job)
// and says on the channel that its text is whole. What it keeps from one
// job to the next is what one process keeps from one file to the next (the
// agent patterns compiled, the agents' families, the names looked up), none
// of which changes a record. Ends when the pass sends no more jobs. Never
// returns.
[[noreturn]] void RunWorker(const CountSetup& setup, const AnalysisTallies& pass,
                            const std::vector<PlanFile>& files, const std::vector<Job>& jobs,
                            int channel) {
    // Nothing of the page may come from here.
    const int devnull = open("/dev/null", O_WRONLY);
    if (devnull >= 0) dup2(devnull, STDOUT_FILENO);
    // The records of the jobs counted here are left as they are (giving a
    // large record's entries back one by one takes about as long as making
    // them, and the process's end gives them back at once), unless the heap
    // holds more than mHeldMax bytes when a next job comes.
    struct Held {
        std::unique_ptr<AnalysisTallies> t;
        ListRegistry lists;
    };
    std::vector<Held> held;
    // Every list entry made from here on is one of the held records': once
    // they are all freed, their room is taken back at once.
    const size_t arenaStart = arena_mark();
    for (;;) {
        int32_t index = -1;
        int fd = -1;
        if (!AwaitJob(channel, index, fd) || index < 0 ||
            static_cast<size_t>(index) >= jobs.size() || fd < 0)
            _exit(0);
        const struct mallinfo2 heap = mallinfo2();
        const size_t entries = arena_mark() - arenaStart;
        if (static_cast<int64_t>(heap.uordblks + heap.hblkhd + entries) > mHeldMax) {
            for (Held& h : held) {
                FreeDetachedLists(*h.t);
                gListInfo = h.lists;
                destroyListInfo();
            }
            held.clear();
            arena_rewind(arenaStart);
        }
        Held& h = held.emplace_back(Held{std::make_unique<AnalysisTallies>(), {}});
        const Job& job = jobs[static_cast<size_t>(index)];
        RunJob(setup, pass, files[job.file], job, static_cast<size_t>(index), fd, *h.t);
        h.lists = gListInfo;
        close(fd);
        if (!SendJob(channel, index, -1)) _exit(3);
    }
}

// The pipe and the memory file of a process about to start; false (with
// nothing open) when either cannot be had.
bool OpenChannels(Worker& w, int (&fds)[2]) {
    w.memFd = memfd_create("tallyweave-text", MFD_CLOEXEC);
    if (w.memFd < 0) return false;
    if (pipe(fds) != 0) {
        close(w.memFd);
        w.memFd = -1;
        return false;
    }
    return true;
}

// Maps the text an ended process wrote; false when it cannot be read. The
// memory file is closed unless keep is set.
bool MapText(Worker& w, bool populate, bool keep) {
    struct stat st;
    bool ok = fstat(w.memFd, &st) == 0;
    if (ok && st.st_size > 0) {
        void* at = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ,
                        MAP_SHARED | (populate ? MAP_POPULATE : 0), w.memFd, 0);
        ok = at != MAP_FAILED;
        if (ok) w.data = Text{static_cast<const char*>(at), static_cast<size_t>(st.st_size)};
    }
    if (!keep) {
        close(w.memFd);
        w.memFd = -1;
    }
    return ok;
}

bool ReadAt(int fd, void* into, size_t len, size_t at) {
    auto* to = static_cast<char*>(into);
    while (len > 0) {
        const ssize_t n = pread(fd, to, len, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        to += n;
        at += static_cast<size_t>(n);
        len -= static_cast<size_t>(n);
    }
    return true;
}

// Reads the counters section and the outcome of the text a worker wrote for
// job w from its memory file, without touching its mapping: the pass reads
// no more of the text unless the shares' merge fails (the mapping holds it
// for that), so that it has no page tables to clear when it lets go of it.
// False when the text is not whole.
bool ReadHead(Worker& w) {
    struct stat st;
    if (fstat(w.memFd, &st) != 0 || st.st_size <= 0) return false;
    const auto size = static_cast<size_t>(st.st_size);
    size_t pos = 0;
    for (int k = 0; k <= mShares; ++k) {
        uint64_t n = 0;
        if (size - pos < sizeof n || !ReadAt(w.memFd, &n, sizeof n, pos)) return false;
        pos += sizeof n;
        if (n > size - pos) return false;
        if (k == 0) {
            w.head.resize(static_cast<size_t>(n));
            if (!ReadAt(w.memFd, w.head.data(), w.head.size(), pos)) return false;
        }
        pos += static_cast<size_t>(n);
    }
    return size - pos == sizeof w.outcome && ReadAt(w.memFd, &w.outcome, sizeof w.outcome, pos);
}

// A child just forked waits in this processor's queue, behind the pass that
// goes on starting the others, until the scheduler moves it, which may take
// milliseconds: it is sent to another of the pass's processors at once (and
// then given all of them again, so it may run anywhere later).
void StartElsewhere(pid_t pid) {
    cpu_set_t all;
    if (sched_getaffinity(0, sizeof all, &all) != 0 || CPU_COUNT(&all) < 2) return;
    const int here = sched_getcpu();
    if (here < 0 || here >= CPU_SETSIZE || !CPU_ISSET(here, &all)) return;
    cpu_set_t away = all;
    CPU_CLR(here, &away);
    if (sched_setaffinity(pid, sizeof away, &away) == 0) sched_setaffinity(pid, sizeof all, &all);
}

// A worker process of the pass, which counts one job at a time.
struct WorkerProcess {
    pid_t pid = -1;
    int channel = -1;  // the pass's end; -1 once the process has no more jobs
    int64_t job = -1;  // the job it counts; -1 for none
};

// Starts worker process number k of processes for the pass's jobs; false
// when none can be had.
bool StartWorker(const CountSetup& setup, const AnalysisTallies& t,
                 const std::vector<PlanFile>& files, const std::vector<Job>& jobs,
                 std::vector<WorkerProcess>& processes, size_t k) {
    WorkerProcess& p = processes[k];
    int channel[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, channel) != 0) return false;
    const pid_t pid = fork();
    if (pid < 0) {
        close(channel[0]);
        close(channel[1]);
        return false;
    }
    if (pid == 0) {
        close(channel[0]);
        // The other workers' channels are the pass's alone, so that each
        // ends when the pass closes it or ends.
        for (const WorkerProcess& other : processes)
            if (other.channel >= 0) close(other.channel);
        RunWorker(setup, t, files, jobs, channel[1]);
    }
    close(channel[1]);
    StartElsewhere(pid);
    p.pid = pid;
    p.channel = channel[0];
    p.job = -1;
    ++mStarted;
    return true;
}

// Ends a worker process that failed (its job, if any, is the caller's).
void EndWorker(WorkerProcess& p) {
    if (p.channel >= 0) close(p.channel);
    p.channel = -1;
    p.job = -1;
    if (p.pid <= 0) return;
    kill(p.pid, SIGKILL);
    pid_t reaped;
    do {
        reaped = waitpid(p.pid, nullptr, 0);
    } while (reaped < 0 && errno == EINTR);
    p.pid = -1;
}

// Closes the channels of the worker processes, which have no more jobs and
// end, and leaves them to be reaped later (ReapEndedWorkers).
void LetEnd(std::vector<WorkerProcess>& processes) {
    for (WorkerProcess& p : processes) {
        if (p.channel >= 0) close(p.channel);
        p.channel = -1;
        if (p.pid > 0) mEnding.push_back(p.pid);
        p.pid = -1;
    }
}

// Reaps the process whose pipe reached its end (broken: the pipe failed)
// and maps its text (read whole at once when populate is set; its memory
// file kept open when keep is set).
void EndProcess(Worker& w, bool broken, bool populate, bool keep) {
    close(w.fd);
    w.fd = -1;
    w.running = false;
    w.done = true;
    if (w.whole) {
        w.failed = broken;
    } else {
        int status = 0;
        pid_t reaped;
        do {
            reaped = waitpid(w.pid, &status, 0);
        } while (reaped < 0 && errno == EINTR);
        w.reaped = true;
        w.failed = true;  // it ended without saying that its text is whole
    }
    if (!MapText(w, populate && !w.failed, keep)) w.failed = true;
}

// Takes the status of the ended processes not reaped yet, and closes the
// mergers' channels.
void ReapProcesses(std::vector<Worker>& processes) {
    for (Worker& w : processes) {
        if (w.channel >= 0) close(w.channel);
        w.channel = -1;
        if (w.pid <= 0 || w.reaped || w.running) continue;
        pid_t reaped;
        do {
            reaped = waitpid(w.pid, nullptr, 0);
        } while (reaped < 0 && errno == EINTR);
        w.reaped = true;
    }
}

// Closes the channels of the mergers, whose texts are taken (they end by
// themselves), and leaves them to be reaped later (ReapEndedWorkers).
void LetEnd(std::vector<Worker>& mergers) {
    for (Worker& m : mergers) {
        if (m.channel >= 0) close(m.channel);
        m.channel = -1;
        if (m.pid <= 0 || m.reaped || m.running) continue;
        mEnding.push_back(m.pid);
        m.reaped = true;
    }
}

// Waits until at least one of the worker processes that count a job says
// that its text is whole or ends: that job is done (its counters read, its
// text mapped, its memory file kept open for the mergers), and the process
// is free, or gone.
void ReadWorkers(std::vector<WorkerProcess>& processes, std::vector<Worker>& workers) {
    std::vector<pollfd> polls;
    std::vector<size_t> owners;
    for (size_t i = 0; i < processes.size(); ++i) {
        if (processes[i].job < 0) continue;
        polls.push_back(pollfd{processes[i].channel, POLLIN, 0});
        owners.push_back(i);
    }
    if (polls.empty()) return;
    if (poll(polls.data(), polls.size(), -1) < 0) return;  // EINTR: the caller comes back
    for (size_t k = 0; k < polls.size(); ++k) {
        if (polls[k].revents == 0) continue;
        WorkerProcess& p = processes[owners[k]];
        int32_t job = -1;
        int fd = -1;
        const int heard = HearJob(p.channel, job, fd);
        if (fd >= 0) close(fd);
        if (heard == 0) continue;
        Worker& w = workers[static_cast<size_t>(p.job)];
        w.running = false;
        w.done = true;
        if (heard > 0 && job == p.job) {
            w.whole = true;
            w.failed = !ReadHead(w) || !MapText(w, false, true);
            p.job = -1;
        } else {
            w.failed = true;  // it ended without saying that its text is whole
            EndWorker(p);
        }
    }
}

// Waits for the one process w to end (its pipe reaches its end), then reaps
// it and maps its text; on a thread of its own, each process of its own.
void AwaitProcess(Worker& w, bool populate) {
    char buf[256];
    ssize_t n = 0;
    do {
        n = read(w.fd, buf, sizeof buf);
        if (n > 0) w.whole = true;
    } while (n > 0 || (n < 0 && errno == EINTR));
    EndProcess(w, n < 0, populate, false);
}

// A worker's record and outcome, read back.
struct JobRecord {
    AnalysisTallies t{};
    JobOutcome outcome{};
    bool ok = false;
};

void ReadJob(Worker& w, JobRecord& r) {
    r.ok = false;
    std::vector<std::pair<size_t, size_t>> at;
    if (w.failed || !Sections(w.data, at)) return;
    const char* data = w.data.data();
    for (size_t k = 0; k < at.size(); ++k) {
        size_t pos = 0;
        const bool read = k == 0 ? ReadTallies(data + at[k].first, at[k].second, pos, r.t)
                                 : ReadShare(data + at[k].first, at[k].second, pos, r.t);
        if (!read || pos != at[k].second) return;
    }
    std::memcpy(&r.outcome, data + w.data.size() - sizeof r.outcome, sizeof r.outcome);
    r.ok = r.t.Files.size() == 1;
    Unmap(w.data);
}

// What the observer hears of a file: that it was opened, then every 1001
// records, as the record loop would tell it. The workers read the file
// already, so the bytes are the file's (and the pass's) once it is read.
struct FileTeller {
    const ObserverCalls* observer;  // null: nothing is told
    LoopObserver* watch;            // records_read only
    PassProgress now;
};

void TellRecords(FileTeller& teller, uint64_t records, int64_t fileBytes) {
    LoopObserver& watch = *teller.watch;
    while (records > 0) {
        const uint64_t room = static_cast<uint64_t>(1001 - watch.sinceObserved);
        if (records < room) {
            watch.sinceObserved += static_cast<int32_t>(records);
            return;
        }
        records -= room;
        watch.observedLines += 1001;
        watch.sinceObserved = 0;
        if (teller.observer->records_read) teller.observer->records_read(teller.observer->context);
        if (teller.observer != nullptr && teller.observer->progress != nullptr) {
            PassProgress now = teller.now;
            now.lines = watch.observedLines;
            now.file_bytes = static_cast<uint64_t>(fileBytes);
            now.bytes += now.file_bytes;
            teller.observer->progress(teller.observer->progress_context, now);
        }
    }
}

void TellOpened(FileTeller& teller, const PlanFile& file, size_t files, const AnalysisTallies& t) {
    if (teller.observer == nullptr) return;
    PassProgress& now = teller.now;
    now = PassProgress{};
    now.file_index = static_cast<int>(file.note) + 1;
    now.file_count = static_cast<int>(files);
    now.file_name = file.name.c_str();
    now.lines = teller.watch->observedLines + static_cast<uint64_t>(teller.watch->sinceObserved);
    now.bytes = static_cast<uint64_t>(SuperLongValue(t.LogBytesRead));
    now.file_size = static_cast<uint64_t>(file.size);
    now.compressed = file.compressed;
    if (teller.observer->progress != nullptr)
        teller.observer->progress(teller.observer->progress_context, now);
}

// Merges the records of a file's jobs into t, or counts the file in this
// process when they cannot stand for what one reader reads.
void MergeFile(const CountSetup& setup, AnalysisTallies& t, const PlanFile& file,
               std::vector<Worker>& workers, FileTeller* teller) {
    std::vector<JobRecord> records(file.jobs);
    bool usable = true;
    size_t used = 0;
    for (size_t k = 0; k < file.jobs && usable; ++k) {
        JobRecord& r = records[k];
        ReadJob(workers[file.firstJob + k], r);
        used = k + 1;
        if (!r.ok) {
            usable = false;
            break;
        }
        if (file.split) {
            const FormatState& found = records[0].outcome.end;
            const bool cuttable = Cuttable(found);
            if (!cuttable || !SameState(r.outcome.end, found) ||
                (k > 0 && !SameState(r.outcome.start, found)))
                usable = false;
        }
    }
    for (size_t k = used; k < file.jobs; ++k) Unmap(workers[file.firstJob + k].data);
    if (usable) {
        uint64_t read = 0;
        int64_t bytes = 0;
        for (size_t k = 0; k < used; ++k) {
            JobRecord& r = records[k];
            if (k == 0 && file.note < t.Files.size())
                t.Files[file.note].labels = std::move(r.t.Files[0].labels);
            read += r.outcome.records;
            bytes += SuperLongValue(r.t.LogBytesRead);
            MergeTallies(t, r.t);
        }
        if (teller) TellRecords(*teller, read, bytes);
        return;
    }
    for (JobRecord& r : records) FreeDetachedLists(r.t);
    ++mRecounted;
    JobOutcome outcome{};
    int64_t bytes = 0;
    LoopObserver* watch = teller ? teller->watch : nullptr;
    if (CountWholeFile(setup, t, file.name.c_str(), outcome, bytes, watch))
        AddLogBytes(t.LogBytesRead, bytes);
    std::vector<FormatLabelRun> labels = TakeFormatLabels();
    if (file.note < t.Files.size()) t.Files[file.note].labels = std::move(labels);
}

// Whether a file's jobs can stand for what one reader reads, from their
// outcomes alone (the records themselves are read later); used is the
// number of jobs to take (all of them).
bool JobsUsable(const PlanFile& file, const std::vector<Worker>& workers, size_t& used) {
    FormatState found{};
    for (size_t k = 0; k < file.jobs; ++k) {
        const Worker& w = workers[file.firstJob + k];
        if (w.failed) return false;
        const JobOutcome& outcome = w.outcome;
        if (k == 0) found = outcome.end;
        if (file.split) {
            const bool cuttable = Cuttable(found);
            if (!cuttable || !SameState(outcome.end, found) ||
                (k > 0 && !SameState(outcome.start, found)))
                return false;
        }
        used = k + 1;
    }
    return true;
}

// A job record to merge, in job order.
struct UsedJob {
    Worker* worker;
    const PlanFile* file;
    bool first;  // the first range of its file
};

// Calls fn for each of t's lists.
template <typename Fn>
void ForEachList(AnalysisTallies& t, Fn fn) {
    for (TallyList* l : {&t.UrlList, &t.ReferrerList, &t.BrowserList, &t.BadUrlList,
                         &t.BadReferrerList, &t.DomainList, &t.DomainTypeList})
        fn(*l);
    for (TallyList& l : t.SearchLists) fn(l);
}

// Runs job(k) for k from 0 to count - 1 on up to threads threads (this one
// among them); a thread that cannot be had leaves its part to the others.
template <typename Job>
void OnThreads(size_t count, size_t threads, Job job) {
    std::atomic<size_t> next{0};
    auto run = [&] {
        for (size_t k = next++; k < count; k = next++) job(k);
    };
    std::vector<std::thread> started;
    for (size_t i = 1; i < threads && i < count; ++i) {
        try {
            started.emplace_back(run);
        } catch (const std::system_error&) {
            break;
        }
    }
    run();
    for (std::thread& thread : started) thread.join();
}

// Takes the shares' lists (each in the page's order, no key in two shares,
// cut to what their sections show) into t's lists, which are empty, with
// the figures of the entries the shares left behind: the sorted runs are
// merged into one, in the order one process's sort gives (its order is
// total: counts, then keys, which are distinct), and the entries are taken
// as they are. The lists are taken on several threads, each list by one;
// the accounting counts them (and those left behind) afterwards, here.
// alongside(k) for k from 0 to tasks - 1 runs on the same threads, after
// the lists are begun.
template <typename Alongside>
void AdoptShares(AnalysisTallies& t, std::vector<AnalysisTallies>& shares, size_t tasks,
                 Alongside alongside) {
    std::vector<TallyList*> into;
    ForEachList(t, [&](TallyList& l) { into.push_back(&l); });
    std::vector<std::vector<TallyItem*>> chains(into.size(),
                                                std::vector<TallyItem*>(shares.size()));
    for (size_t p = 0; p < shares.size(); ++p) {
        size_t k = 0;
        ForEachList(shares[p], [&](TallyList& l) {
            chains[k++][p] = l.head;
            l.head = nullptr;
        });
    }
    // The figures of the entries the mergers left behind, which are
    // accounted as if they had been taken.
    std::vector<ListRest> rests(into.size(), ListRest{0, 0, 0});
    for (AnalysisTallies& share : shares) {
        size_t k = 0;
        ForEachList(share, [&](TallyList& l) {
            ListRest& r = rests[k++];
            r.entries += l.rest.entries;
            r.hits += l.rest.hits;
            r.subEntries += l.rest.subEntries;
            l.rest = ListRest{0, 0, 0};
        });
    }
    std::vector<TakenEntries> taken(into.size(), TakenEntries{0, 0});
    OnThreads(into.size() + tasks, shares.size() + 1, [&](size_t k) {
        if (k >= into.size()) {
            alongside(k - into.size());
            return;
        }
        taken[k] = adopt_sorted_chains(&into[k]->head, into[k]->info, chains[k].data(),
                                       static_cast<int>(chains[k].size()));
    });
    for (size_t k = 0; k < into.size(); ++k) {
        const ListRest& r = rests[k];
        into[k]->rest.entries += r.entries;
        into[k]->rest.hits += r.hits;
        into[k]->rest.subEntries += r.subEntries;
        smart_count_records(into[k]->info, taken[k].top + r.entries, taken[k].sub + r.subEntries);
    }
}

// The traffic tallies of the mergers' records (the distinct counts and
// ordered tables of one share each), taken out of them and combined into
// one record on a thread of its own while the lists are taken, to be
// adopted once the counters are merged (in this thread when no thread can
// be had).
struct TrafficMerge {
    std::vector<TrafficTallies> shares;
    std::vector<TrafficTallies> combined = std::vector<TrafficTallies>(1);
    std::thread thread;
};

void StartTrafficMerge(std::vector<AnalysisTallies>& shares, TrafficMerge& merge) {
    merge.shares.resize(shares.size());
    for (size_t p = 0; p < shares.size(); ++p) std::swap(merge.shares[p], shares[p].Traffic);
    try {
        merge.thread =
            std::thread([&merge] { AdoptTrafficShares(merge.combined[0], merge.shares); });
    } catch (const std::system_error&) {
        AdoptTrafficShares(merge.combined[0], merge.shares);
    }
}

void FinishTrafficMerge(TrafficTallies& counted, TrafficMerge& merge) {
    if (merge.thread.joinable()) merge.thread.join();
    AdoptTrafficShares(counted, merge.combined);
}

// Tells a merger on its channel that job number job ended, handing it the
// job's memory file fd (job -1, no file: a job failed). False when the
// merger is gone.
bool SendJob(int channel, int32_t job, int fd) {
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    iovec iov{&job, sizeof job};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    if (fd >= 0) {
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        cmsghdr* c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
    }
    ssize_t n;
    do {
        n = sendmsg(channel, &msg, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(sizeof job);
}

// What a merger or a worker hears on its channel (see SendJob).
enum class Heard { Job, Nothing, End };

// Takes one message of the channel into job and fd (-1 when it carries no
// file), waiting for it when wait is set. Nothing: no message yet (without
// waiting); End: the channel ended or is damaged.
Heard ReceiveJob(int channel, bool wait, int32_t& job, int& fd) {
    fd = -1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    iovec iov{&job, sizeof job};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    ssize_t n;
    do {
        n = recvmsg(channel, &msg, MSG_CMSG_CLOEXEC | (wait ? 0 : MSG_DONTWAIT));
    } while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Heard::Nothing;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS &&
            c->cmsg_len == CMSG_LEN(sizeof(int)))
            std::memcpy(&fd, CMSG_DATA(c), sizeof fd);
    }
    if (n != static_cast<ssize_t>(sizeof job) || (msg.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0)
        return Heard::End;
    return Heard::Job;
}

// Waits for one message of the channel (see ReceiveJob); false when the
// channel ended or is damaged.
bool AwaitJob(int channel, int32_t& job, int& fd) {
    return ReceiveJob(channel, true, job, fd) == Heard::Job;
}

// Takes a message the channel holds, without waiting: 1 a job, 0 none yet,
// -1 the channel ended or is damaged.
int HearJob(int channel, int32_t& job, int& fd) {
    const Heard heard = ReceiveJob(channel, false, job, fd);
    return heard == Heard::Job ? 1 : heard == Heard::Nothing ? 0 : -1;
}

// A merger's side: the entries of share part of the records of jobs jobs,
// merged, sent as a record that holds lists only, each cut to what its
// section shows. It starts with the workers: the pass tells it on its
// channel of each job that ended, with the job's memory file (a job that
// failed ends the merger), and each job's share is merged as soon as it
// comes, whichever jobs are still at work, so that once the last worker
// ends only its share is left to merge.
//
// The merged record is the one merging in job order gives (and so a case-
// blind key keeps the spelling counted first): counts and the traffic
// tables' bytes are sums, a day's hosts and visitors the union of the
// jobs' sets, the figures of the entries KeepShownRows leaves behind sums
// too; each entry of a list, sub-list or case-blind table keeps the
// spelling of the lowest job that brought its key (MergeShare); and every
// order taken from the merged record (SortListFirst, the tables' orders) is
// total over distinct keys, so it does not see the order in which the
// entries were made. Each list's comparison is the one its section's
// settings give, the same in every job. A merger never reclaims entries:
// there are no workers under a memory maximum, and the merger's accounting
// figures stay here (the record sent holds the lists and traffic tallies
// alone). Never returns.
[[noreturn]] void RunMerger(const CountSetup& setup, size_t jobs, int channel, int part, int parts,
                            int fd, int pipeFd) {
    const int devnull = open("/dev/null", O_WRONLY);
    if (devnull >= 0) dup2(devnull, STDOUT_FILENO);
    gListInfo.first = nullptr;
    gListInfo.last = nullptr;
    smart_memory_init(*setup.settings);
    if (parts != mShares) _exit(2);
    AnalysisTallies merged{};
    RegisterTallyLists(merged);
    std::vector<char> ended(jobs, 0);
    ShareMerge merge;
    std::vector<std::pair<size_t, size_t>> at;
    // Maps the text of the job and merges its share; its file is closed.
    auto take = [&](int32_t job, int text) {
        struct stat st;
        if (fstat(text, &st) != 0 || st.st_size <= 0) _exit(2);
        const auto size = static_cast<size_t>(st.st_size);
        void* mapped = mmap(nullptr, size, PROT_READ, MAP_SHARED, text, 0);
        if (mapped == MAP_FAILED) _exit(2);
        close(text);
        Text data{static_cast<const char*>(mapped), size};
        if (!Sections(data, at)) _exit(2);
        const auto& share = at[static_cast<size_t>(part) + 1];
        size_t pos = 0;
        merge.job = static_cast<uint32_t>(job);
        if (!MergeShare(data.data() + share.first, share.second, pos, merged, merge) ||
            pos != share.second)
            _exit(2);
        Unmap(data);
    };
    for (size_t merged_jobs = 0; merged_jobs < jobs; ++merged_jobs) {
        int32_t job = -1;
        int text = -1;
        const Heard heard = ReceiveJob(channel, true, job, text);
        if (heard != Heard::Job || job < 0 || static_cast<size_t>(job) >= jobs ||
            ended[static_cast<size_t>(job)] != 0 || text < 0)
            _exit(2);
        ended[static_cast<size_t>(job)] = 1;
        take(job, text);
    }
    // Each list goes as far as its section can show it, in the page's
    // order, each entry with its sub-list in that order too, so that the
    // pass only has to merge the shares' sorted runs (KeepShownRows says why
    // the shares' first rows hold the whole list's). The entries left behind
    // are given back when the process ends.
    AnalysisTallies lists{};
    const ReportSettings& s = *setup.settings;
    const std::pair<TallyList*, const SectionLimits*> sections[] = {
        {&merged.UrlList, &s.Requests},
        {&merged.ReferrerList, &s.Referrals},
        {&merged.BrowserList, &s.Browser},
        {&merged.BadUrlList, &s.BadURLs},
        {&merged.BadReferrerList, &s.BadReferrers},
        {&merged.DomainList, &s.Domain},
        {&merged.DomainTypeList, &s.Network}};
    for (const auto& [list, limits] : sections) KeepShownRows(*list, ListShownPart(*limits, -1));
    for (TallyList& l : merged.SearchLists) KeepShownRows(l, PhrasesShownPart(s.Search));
    lists.UrlList = merged.UrlList;
    lists.ReferrerList = merged.ReferrerList;
    lists.BrowserList = merged.BrowserList;
    lists.BadUrlList = merged.BadUrlList;
    lists.BadReferrerList = merged.BadReferrerList;
    lists.DomainList = merged.DomainList;
    lists.DomainTypeList = merged.DomainTypeList;
    for (int engine = 0; engine < SEARCH_ENGINE_COUNT; ++engine)
        lists.SearchLists[engine] = merged.SearchLists[engine];
    FinishTrafficShare(merged.Traffic);
    KeepShownByteRows(s, merged.Traffic);
    std::swap(lists.Traffic, merged.Traffic);
    std::string out;
    WriteTallies(lists, out);
    if (part == mFailShare) std::abort();
    if (!WriteAll(fd, out.data(), out.size())) _exit(3);
    EndWhole(pipeFd);
}

// The counters and notes of each used job record into counters, and the
// text of each merger, as soon as it ends, into shares: on threads (one
// more than the mergers), the jobs' records first, each by one thread, then
// the mergers' texts, each read while the other mergers still work.
// Reading allocates detached entries only (the accounting counts them
// later, on this thread). False when a record or a merger fails; every
// merger has ended by then.
bool ReadMergedRecords(const std::vector<UsedJob>& used, std::vector<Worker>& mergers,
                       std::vector<AnalysisTallies>& counters,
                       std::vector<AnalysisTallies>& shares) {
    const size_t parts = mergers.size();
    const size_t jobs = used.size();
    std::vector<char> read(jobs + parts, 0);
    OnThreads(jobs + parts, parts + 1, [&](size_t k) {
        if (k < jobs) {
            const std::string& head = used[k].worker->head;
            size_t pos = 0;
            read[k] = ReadTallies(head.data(), head.size(), pos, counters[k]) &&
                              pos == head.size() && counters[k].Files.size() == 1
                          ? 1
                          : 0;
            return;
        }
        Worker& m = mergers[k - jobs];
        if (m.running) AwaitProcess(m, true);
        size_t pos = 0;
        const Text& data = m.data;
        read[k] = !m.failed && ReadTallies(data.data(), data.size(), pos, shares[k - jobs]) &&
                          pos == data.size()
                      ? 1
                      : 0;
        Unmap(m.data);
    });
    return std::all_of(read.begin(), read.end(), [](char r) { return r != 0; });
}

// Starts parts mergers, one per share of the list entries, over the
// records of jobs jobs. A merger that cannot be had is one that failed.
std::vector<Worker> StartMergers(const CountSetup& setup, size_t jobs, int parts) {
    std::fflush(nullptr);
    std::vector<Worker> mergers(static_cast<size_t>(parts));
    for (int part = 0; part < parts; ++part) {
        Worker& m = mergers[static_cast<size_t>(part)];
        int fds[2];
        int channel[2];
        if (!OpenChannels(m, fds)) {
            m.done = m.failed = true;
            continue;
        }
        if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, channel) != 0) {
            channel[0] = channel[1] = -1;
        }
        const pid_t pid = channel[0] < 0 ? -1 : fork();
        if (pid < 0) {
            close(fds[0]);
            close(fds[1]);
            close(m.memFd);
            m.memFd = -1;
            if (channel[0] >= 0) {
                close(channel[0]);
                close(channel[1]);
            }
            m.done = m.failed = true;
            continue;
        }
        if (pid == 0) {
            close(fds[0]);
            close(channel[0]);
            // The channels of the mergers before it are the pass's alone.
            for (int before = 0; before < part; ++before)
                if (mergers[static_cast<size_t>(before)].channel >= 0)
                    close(mergers[static_cast<size_t>(before)].channel);
            RunMerger(setup, jobs, channel[1], part, parts, m.memFd, fds[1]);
        }
        close(fds[1]);
        close(channel[1]);
        m.pid = pid;
        m.fd = fds[0];
        m.channel = channel[0];
        m.running = true;
    }
    return mergers;
}

// Tells every merger that the job ended, with its memory file text (-1
// and none: that a job failed).
void TellMergers(std::vector<Worker>& mergers, int32_t job, int text) {
    for (Worker& m : mergers)
        if (m.channel >= 0 && !SendJob(m.channel, job, text)) {
            close(m.channel);  // it has ended: it failed
            m.channel = -1;
        }
}

// Ends the mergers whose text is not to be taken.
void StopMergers(std::vector<Worker>& mergers) {
    for (Worker& m : mergers) {
        if (!m.running) continue;
        kill(m.pid, SIGKILL);
        close(m.fd);
        m.fd = -1;
        pid_t reaped;
        do {
            reaped = waitpid(m.pid, nullptr, 0);
        } while (reaped < 0 && errno == EINTR);
        m.reaped = true;
        m.running = false;
        m.done = m.failed = true;
        if (m.memFd >= 0) close(m.memFd);
        m.memFd = -1;
    }
    ReapProcesses(mergers);
}

// Merges the used job records (every job, in job order) into t in shares:
// the counters and notes here in job order, the list entries by the
// mergers, each over one share of the keys, whose lists hold no key in
// common and are then counted into t. Returns false, with t unchanged,
// when a record or a merger fails.
bool MergeInShares(AnalysisTallies& t, const std::vector<UsedJob>& used,
                   std::vector<Worker>& mergers, const ObserverCalls* observer,
                   LoopObserver& watch) {
    const size_t parts = mergers.size();
    std::vector<AnalysisTallies> counters(used.size());
    std::vector<AnalysisTallies> shares(parts);
    const bool ok = ReadMergedRecords(used, mergers, counters, shares);
    if (!ok) {
        ReapProcesses(mergers);
        for (AnalysisTallies& share : shares) FreeDetachedLists(share);
        return false;
    }
    // Every text is taken: the mergers are reaped once the page is out
    // (ReapEndedWorkers), and the pass lets go of the workers' texts, the
    // last to hold them, on the threads that take the lists (giving their
    // pages back takes longer than anything else here).
    LetEnd(mergers);
    TrafficMerge traffic;
    StartTrafficMerge(shares, traffic);
    AdoptShares(t, shares, used.size(), [&](size_t j) { Unmap(used[j].worker->data); });
    for (AnalysisTallies& share : shares) MergeTallies(t, share);  // the rest of the record
    FileTeller teller{observer, &watch, {}};
    for (size_t j = 0; j < used.size(); ++j) {
        const PlanFile& file = *used[j].file;
        if (used[j].first) {
            if (observer != nullptr) TellOpened(teller, file, t.Files.size(), t);
            if (file.note < t.Files.size())
                t.Files[file.note].labels = std::move(counters[j].Files[0].labels);
        }
        uint64_t records = used[j].worker->outcome.records;
        int64_t bytes = SuperLongValue(counters[j].LogBytesRead);
        MergeTallies(t, counters[j]);
        // The file's later ranges are told with its first.
        for (size_t k = j + 1; k < used.size() && !used[k].first; ++k) {
            records += used[k].worker->outcome.records;
            bytes += SuperLongValue(counters[k].LogBytesRead);
            MergeTallies(t, counters[k]);
            j = k;
        }
        if (observer != nullptr) TellRecords(teller, records, bytes);
    }
    FinishTrafficMerge(t.Traffic, traffic);
    return true;
}

// The order the jobs start in: the most work first (in job order among
// equals), so that the small jobs fill the gaps at the end.
std::vector<size_t> StartOrder(const std::vector<int64_t>& work) {
    std::vector<size_t> order(work.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return work[a] > work[b]; });
    return order;
}

// The shares of the work the pieces of each batch take, in percent, one
// piece per worker each: large pieces first, then small ones for the
// workers that end first. Each job costs its keys again (in its record, its
// text and the merge), so there are no more pieces than that.
constexpr int64_t BATCH_PERCENT[] = {80, 20};

// The offsets at which each file is cut (each is moved on to a line start
// later). The work of the files, in file order, is one stream, cut at the
// ends of the batches' pieces; the cuts that fall in a file that may be cut
// are its own, but for those that would leave a piece of it under pieceMin
// bytes. So one large file becomes a batch of large pieces, then one of
// small ones, and files of unequal sizes are cut where the stream's cuts
// fall in them. Every job starts as soon as a worker is free,
// the largest first: the workers that count faster take more pieces, and the
// last pieces are the small ones, so the workers end at about the same time.
std::vector<std::vector<int64_t>> CutFiles(const std::vector<PlanInput>& files, int workerCount,
                                           int64_t pieceMin) {
    std::vector<std::vector<int64_t>> cuts(files.size());
    if (mPieceFixed > 0) {
        for (size_t i = 0; i < files.size(); ++i) {
            if (!files[i].cuttable) continue;
            int64_t pieces = (files[i].size + mPieceFixed - 1) / mPieceFixed;
            if (pieces > PIECES_PER_FILE_MAX) pieces = PIECES_PER_FILE_MAX;
            for (int64_t k = 1; k < pieces; ++k) cuts[i].push_back(files[i].size / pieces * k);
        }
        return cuts;
    }
    auto workOf = [](const PlanInput& f) {
        return f.compressed ? f.size * COMPRESSED_WORK : f.size;
    };
    int64_t total = 0;
    for (const PlanInput& f : files) total += workOf(f);
    const int64_t workers = workerCount < 1 ? 1 : workerCount;
    std::vector<int64_t> ends;  // the ends of the pieces in the stream
    int64_t before = 0;         // percent of the batches before
    for (const int64_t percent : BATCH_PERCENT) {
        for (int64_t k = 1; k <= workers; ++k)
            ends.push_back(total * (before * workers + percent * k) / (100 * workers));
        before += percent;
    }
    int64_t start = 0;  // the file's start in the stream
    for (size_t i = 0; i < files.size(); ++i) {
        const PlanInput& f = files[i];
        const int64_t work = workOf(f);
        if (f.cuttable) {
            int64_t last = 0;
            for (const int64_t end : ends) {
                const int64_t at = end - start;
                if (at <= 0 || at >= f.size) continue;
                if (at - last < pieceMin || f.size - at < pieceMin) continue;
                if (static_cast<int64_t>(cuts[i].size()) + 1 >= PIECES_PER_FILE_MAX) break;
                cuts[i].push_back(at);
                last = at;
            }
        }
        start += work;
    }
    return cuts;
}

// Whether the file's first record gives a layout whose ranges can stand for
// what one reader reads (the test the ranges' outcomes must pass later), so
// that a file of another layout is not cut, read in ranges and then counted
// again whole. The record is read in a short-lived process, so nothing of
// this process's reader, recognition or counts changes; it is started here
// and asked later (FirstRecordCuttable), so that the pass goes on
// meanwhile. -1 when that process cannot be had: the ranges' own test
// decides.
pid_t StartFirstRecordProbe(const std::string& name) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int devnull = open("/dev/null", O_WRONLY);
        if (devnull >= 0) dup2(devnull, STDOUT_FILENO);
        ResetLogFormat();
        if (!OpenCurrentFile(name.c_str(), "rb")) _exit(2);
        LogRecord first{};
        ZidarIre_ParseNextLine(first);
        _exit(Cuttable(TakeState()) ? 0 : 1);
    }
    return pid < 0 ? -1 : pid;
}

// What the probe pid found: false when the file is not to be cut.
bool FirstRecordCuttable(pid_t pid) {
    if (pid < 0) return true;
    int status = 0;
    pid_t reaped;
    do {
        reaped = waitpid(pid, &status, 0);
    } while (reaped < 0 && errno == EINTR);
    return reaped != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 1;
}

// The jobs of the pass, in file order. meanwhile runs while the large files'
// first records are read (when there are any).
template <typename Meanwhile>
void PlanJobs(const AnalysisTallies& t, int workerCount, std::vector<PlanFile>& files,
              std::vector<Job>& jobs, Meanwhile meanwhile) {
    const int64_t gmt = ZidarIre_GetGmtOffset();
    // The probes of the files to cut, by file: at most a few at a time.
    std::vector<std::pair<size_t, pid_t>> probes;
    size_t answered = 0;
    auto answer = [&] {
        const auto& [file, pid] = probes[answered++];
        if (!FirstRecordCuttable(pid)) files[file].split = false;
    };
    size_t note = 0;
    for (const LogSummaryItem* item = LogsListHead(); item; item = item->next, ++note) {
        if (item->size == 0 || item->first == 0 || item->last == 0) continue;
        const int64_t first = item->first + gmt;
        const int64_t last = item->last + gmt;
        if (!(last >= t.RangeStart && first <= t.RangeEnd)) continue;
        const int fd = open(item->name, O_RDONLY);
        if (fd < 0) continue;  // the cursor passes it by as well
        PlanFile file;
        file.name = item->name;
        file.note = note;
        struct stat st;
        file.size = fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
        char head[512];
        const ssize_t n = pread(fd, head, sizeof head, 0);
        file.compressed = n > 0 && CompressedHead(reinterpret_cast<const unsigned char*>(head),
                                                  static_cast<size_t>(n));
        file.split = !file.compressed && n > 0 && file.size >= mSplitMin &&
                     !HeaderDriven(head, static_cast<size_t>(n));
        close(fd);
        if (file.split) {
            if (probes.size() - answered == static_cast<size_t>(REPORT_THREADS_MAX)) answer();
            probes.emplace_back(files.size(), StartFirstRecordProbe(file.name));
        }
        files.push_back(std::move(file));
    }
    if (!probes.empty()) meanwhile();
    while (answered < probes.size()) answer();
    std::vector<PlanInput> inputs;
    inputs.reserve(files.size());
    for (const PlanFile& file : files) inputs.push_back({file.size, file.compressed, file.split});
    const std::vector<std::vector<int64_t>> marks = CutFiles(inputs, workerCount, mPieceMin);
    for (size_t i = 0; i < files.size(); ++i) {
        PlanFile& file = files[i];
        file.firstJob = jobs.size();
        std::vector<int64_t> cuts;
        if (file.split) {
            const int fd = open(file.name.c_str(), O_RDONLY);
            for (size_t k = 0; fd >= 0 && k < marks[i].size(); ++k) {
                const int64_t at = NextLineStart(fd, marks[i][k], file.size);
                if (at <= 0 || (!cuts.empty() && at <= cuts.back())) continue;
                cuts.push_back(at);
            }
            if (fd >= 0) close(fd);
            if (cuts.empty()) file.split = false;
        }
        int64_t start = 0;
        for (int64_t cut : cuts) {
            jobs.push_back(Job{i, start, cut});
            start = cut;
        }
        jobs.push_back(Job{i, start, -1});
        file.jobs = jobs.size() - file.firstJob;
    }
}

// Runs every job in workerCount worker processes, then merges
// their records into t.
bool RunAndMerge(const CountSetup& setup, AnalysisTallies& t, const std::vector<PlanFile>& files,
                 const std::vector<Job>& jobs, int workerCount, const ObserverCalls* observer,
                 LoopObserver& watch) {
    std::vector<Worker> workers(jobs.size());
    std::vector<int64_t> work;
    for (const Job& job : jobs) {
        const PlanFile& file = files[job.file];
        const int64_t bytes = (job.end < 0 ? file.size : job.end) - job.start;
        work.push_back(file.compressed ? bytes * COMPRESSED_WORK : bytes);
    }
    const std::vector<size_t> order = StartOrder(work);
    // The mergers merge each job's shares as soon as it has ended: each
    // ended job's memory file goes to them, then is closed here. They start once the first workers
    // run, as they have nothing to do before a job ends, and the workers are not held up by their
    // starts.
    std::vector<Worker> mergers;
    std::vector<char> told(jobs.size(), 0);
    auto tellEnded = [&] {
        for (size_t k = 0; k < workers.size(); ++k) {
            Worker& w = workers[k];
            if (told[k] != 0 || !w.done) continue;
            told[k] = 1;
            TellMergers(mergers, w.failed ? -1 : static_cast<int32_t>(k), w.failed ? -1 : w.memFd);
            if (w.memFd >= 0) close(w.memFd);
            w.memFd = -1;
        }
    };
    // One process per worker, each given the next job in StartOrder as soon
    // as it is free. A process that fails gives its job up (it is counted
    // again) and another one takes its place.
    std::vector<WorkerProcess> processes(std::min(jobs.size(), static_cast<size_t>(workerCount)));
    size_t started = 0;
    auto assign = [&](size_t k) {
        WorkerProcess& p = processes[k];
        for (int tries = 0; started < jobs.size() && p.job < 0;) {
            if (p.channel < 0 &&
                (tries++ == 2 || !StartWorker(setup, t, files, jobs, processes, k)))
                return;
            const size_t index = order[started];
            Worker& w = workers[index];
            w.memFd = memfd_create("tallyweave-text", MFD_CLOEXEC);
            if (w.memFd < 0) {
                w.done = w.failed = true;
                ++started;
                continue;
            }
            if (SendJob(p.channel, static_cast<int32_t>(index), w.memFd)) {
                p.job = static_cast<int64_t>(index);
                w.running = true;
                ++started;
                return;
            }
            close(w.memFd);
            w.memFd = -1;
            EndWorker(p);
        }
        if (started == jobs.size() && p.job < 0 && p.channel >= 0) {
            SendJob(p.channel, -1, -1);  // no more jobs: it ends
            close(p.channel);
            p.channel = -1;
        }
    };
    for (size_t k = 0; k < processes.size(); ++k) assign(k);
    mergers = StartMergers(setup, jobs.size(), workerCount);
    auto counting = [&] {
        return std::any_of(processes.begin(), processes.end(),
                           [](const WorkerProcess& p) { return p.job >= 0; });
    };
    while (counting()) {
        ReadWorkers(processes, workers);
        for (size_t k = 0; k < processes.size(); ++k) assign(k);
        tellEnded();
    }
    // Jobs no process could take.
    for (; started < jobs.size(); ++started) {
        workers[order[started]].done = true;
        workers[order[started]].failed = true;
    }
    tellEnded();

    // Every file read as one reader reads it: the records are merged in
    // shares. Otherwise (or when that fails) file by file, in this process.
    std::vector<UsedJob> used;
    bool usable = true;
    for (const PlanFile& file : files) {
        size_t taken = 0;
        usable = usable && JobsUsable(file, workers, taken);
        for (size_t k = 0; usable && k < taken; ++k)
            used.push_back(UsedJob{&workers[file.firstJob + k], &file, k == 0});
    }
    usable = usable && used.size() == jobs.size();
    if (!usable) StopMergers(mergers);
    if (!usable || !MergeInShares(t, used, mergers, observer, watch)) {
        ++mRecounted;
        for (const PlanFile& file : files) {
            FileTeller teller{observer, &watch, {}};
            if (observer != nullptr) TellOpened(teller, file, t.Files.size(), t);
            MergeFile(setup, t, file, workers, observer ? &teller : nullptr);
        }
    }
    LetEnd(processes);
    for (Worker& w : workers) Unmap(w.data);
    return true;
}

}  // namespace

int ReportWorkerCount(const ReportSettings& s) {
    int n = s.ReportThreads > 0 ? s.ReportThreads : MachineCores();
    if (n > REPORT_THREADS_MAX) n = REPORT_THREADS_MAX;
    return n < 1 ? 1 : n;
}

int64_t RangeLogBytes(int64_t from, int64_t to, int64_t size) {
    auto blockEnd = [size](int64_t x) {
        const int64_t up = (x + BLOCK - 1) / BLOCK * BLOCK;
        return up < size ? up : size;
    };
    const int64_t bytes = blockEnd(to) - blockEnd(from);
    return bytes > 0 ? bytes : 0;
}

int64_t NextLineStart(int fd, int64_t offset, int64_t size) {
    if (offset <= 0) return 0;
    char buf[65536];
    int64_t at = offset - 1;  // the byte before a line start is a line end
    bool seenEol = false;
    while (at < size) {
        const ssize_t n = pread(fd, buf, sizeof buf, at);
        if (n <= 0) return -1;
        for (ssize_t i = 0; i < n; ++i, ++at) {
            if (IsEol(buf[i])) {
                seenEol = true;
            } else if (seenEol) {
                return at;
            }
        }
    }
    return -1;
}

void SetWorkerHeldBytes(int64_t max) { mHeldMax = max > 0 ? max : HELD_BYTES_MAX; }

void SetWorkerSplitBytes(int64_t min, int64_t piece, int64_t pieceMin) {
    mSplitMin = min > 0 ? min : SPLIT_MIN_BYTES;
    mPieceFixed = piece;
    mPieceMin = pieceMin > 0 ? pieceMin : PIECE_MIN_BYTES;
}

std::vector<std::vector<int64_t>> PlanCuts(const std::vector<PlanInput>& files, int workerCount,
                                           int64_t pieceMin) {
    return CutFiles(files, workerCount, pieceMin);
}

std::vector<int64_t> JobBytesLastPass() { return mJobBytes; }

int WorkersStartedLastPass() { return mStarted; }

int WorkRedoneLastPass() { return mRecounted; }

void FailWorkerJob(int job, int how) {
    mFailJob = job;
    mFailHow = how;
}

void DelayWorkerJob(int job, int ms) {
    mDelayJob = job;
    mDelayMs = ms;
}

void FailMergerShare(int part) { mFailShare = part; }

void ResetWorkers() {
    mSplitMin = SPLIT_MIN_BYTES;
    mPieceFixed = 0;
    mPieceMin = PIECE_MIN_BYTES;
    mHeldMax = HELD_BYTES_MAX;
    mJobBytes.clear();
    mStarted = 0;
    mRecounted = 0;
    mFailJob = -1;
    mFailHow = 0;
    mDelayJob = -1;
    mDelayMs = 0;
    mFailShare = -1;
    mShares = 1;
}

void ReapEndedWorkers() {
    for (const pid_t pid : mEnding) {
        pid_t reaped;
        do {
            reaped = waitpid(pid, nullptr, 0);
        } while (reaped < 0 && errno == EINTR);
    }
    mEnding.clear();
}

bool CountInWorkers(const CountSetup& setup, AnalysisTallies& t, const ObserverCalls* observer,
                    LoopObserver& watch) {
    ReapEndedWorkers();
    const ReportSettings& settings = *setup.settings;
    mStarted = 0;
    mRecounted = 0;
    mJobBytes.clear();
    const int workerCount = ReportWorkerCount(settings);
    mShares = workerCount;
    if (workerCount <= 1) return false;
    // A memory maximum makes the accounting reclaim entries by what has been
    // counted so far, which depends on the order of counting.
    if (settings.SmartMemoryEnabled != 0 && settings.SmartMemoryMaxMemoryToAllocate > 0)
        return false;
    // A site descriptor without a leading separator letter cuts each file
    // with the separator the file before left in force.
    const char* special = ZidarIre_GetSpecialLogFormat();
    if (special && special[0] && std::strchr("STC", special[0]) == nullptr) return false;

    // A web server may hand the program SIGCHLD ignored, which would reap
    // the processes started here before their status is read.
    struct sigaction childSignal {};
    struct sigaction before {};
    childSignal.sa_handler = SIG_DFL;
    sigemptyset(&childSignal.sa_mask);
    sigaction(SIGCHLD, &childSignal, &before);

    std::vector<PlanFile> files;
    std::vector<Job> jobs;
    // The browser patterns are read once here, before the workers start, so
    // that every worker has them from this process rather than reading them
    // itself, and the page has them too; while the large files' first
    // records are read, when there are any.
    const bool patterns = settings.Browser.Enabled != 0 || RobotsWanted(settings);
    PlanJobs(t, workerCount, files, jobs, [patterns] {
        if (patterns) AgentPatternsAvailable();
    });
    for (const Job& job : jobs) {
        const PlanFile& file = files[job.file];
        mJobBytes.push_back((job.end < 0 ? file.size : job.end) - job.start);
    }
    if (jobs.size() < 2) {
        sigaction(SIGCHLD, &before, nullptr);
        return false;
    }

    // The debugging rows and the range flag, as the cursor gives them.
    while (ZidarIre_NextLogFile()) {
    }
    ZidarIre_NextLogFile_Done();
    t.Files = TakeLogFileNotes();
    t.LogBytesRead = SuperLong{0, 0};

    if (patterns) AgentPatternsAvailable();

    // Nothing buffered may be written twice by a worker.
    std::fflush(nullptr);
    const bool done = RunAndMerge(setup, t, files, jobs, workerCount, observer, watch);
    sigaction(SIGCHLD, &before, nullptr);
    return done;
}
