// The progress line of a shell run; see progress_line.h.
#include "intake/progress_line.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "base/cgi_env.h"
#include "base/text.h"

namespace {

constexpr double REDRAW_SECONDS = 0.25;
constexpr int DEFAULT_COLUMNS = 80;
constexpr size_t LINE_CAPACITY = 512;  // wider terminals get a line this long
constexpr char CLEAR_TO_END[] = "\033[K";

bool mStarted = false;      // the first call has come: mStart is set
bool mDrawn = false;        // the line is on the terminal
bool mExitHookSet = false;  // ClearAtExit is registered
timespec mStart{};
timespec mLastDraw{};

double SecondsBetween(const timespec& from, const timespec& to) {
    return static_cast<double>(to.tv_sec - from.tv_sec) +
           static_cast<double>(to.tv_nsec - from.tv_nsec) / 1e9;
}

// value with a comma between each group of three digits.
void WithCommas(char (&out)[32], uint64_t value) {
    char digits[24];
    const int n = snprintf(digits, sizeof digits, "%" PRIu64, value);
    size_t at = 0;
    for (int i = 0; i < n; ++i) {
        if (i > 0 && (n - i) % 3 == 0) out[at++] = ',';
        out[at++] = digits[i];
    }
    out[at] = '\0';
}

// Appends text to out (holding length bytes of capacity), cut to fit.
void Append(char* out, size_t capacity, size_t& length, const char* text) {
    while (*text && length + 1 < capacity) out[length++] = *text++;
    out[length] = '\0';
}

int TerminalColumns() {
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return DEFAULT_COLUMNS;
}

void WriteToTerminal(const char* text, size_t length) {
    while (length > 0) {
        const ssize_t n = write(STDERR_FILENO, text, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // a terminal that cannot take it gets no more
        text += n;
        length -= static_cast<size_t>(n);
    }
}

void ClearAtExit() { ClearProgressLine(); }

// Draws at the first call, then only when a quarter of a second has passed.
void DrawProgress(void*, const PassProgress& now) {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    if (!mStarted) {
        mStarted = true;
        mStart = t;
    } else if (SecondsBetween(mLastDraw, t) < REDRAW_SECONDS) {
        return;
    }
    mLastDraw = t;
    char line[1 + LINE_CAPACITY + sizeof CLEAR_TO_END];
    line[0] = '\r';
    size_t length = 1 + FormatProgressLine(line + 1, LINE_CAPACITY, now, SecondsBetween(mStart, t),
                                           TerminalColumns());
    std::memcpy(line + length, CLEAR_TO_END, sizeof CLEAR_TO_END - 1);
    length += sizeof CLEAR_TO_END - 1;
    if (!mExitHookSet) {
        mExitHookSet = true;
        std::atexit(ClearAtExit);
    }
    WriteToTerminal(line, length);
    mDrawn = true;
}

}  // namespace

bool ProgressLineWanted(const CgiEnvironment& env) {
    if (env.CommandLine != 1) return false;
    const char* off = std::getenv("TALLYWEAVE_PROGRESS");
    if (off && (EqualsNoCase(off, "0") || EqualsNoCase(off, "no") || EqualsNoCase(off, "off")))
        return false;
    // A terminal that cannot clear a line would show every redraw.
    const char* term = std::getenv("TERM");
    if (term && EqualsNoCase(term, "dumb")) return false;
    return isatty(STDERR_FILENO) == 1;
}

void AttachProgressLine(PassObserver& observer) {
    observer.progress = DrawProgress;
    observer.progress_context = nullptr;
}

void ClearProgressLine() {
    if (!mDrawn) return;
    mDrawn = false;
    char clear[1 + sizeof CLEAR_TO_END] = "\r";
    std::memcpy(clear + 1, CLEAR_TO_END, sizeof CLEAR_TO_END);
    WriteToTerminal(clear, sizeof clear - 1);
}

size_t FormatProgressLine(char* out, size_t capacity, const PassProgress& now, double seconds,
                          int columns) {
    if (capacity == 0) return 0;
    out[0] = '\0';
    char head[40];
    snprintf(head, sizeof head, "file %d/%d ", now.file_index, now.file_count);

    char number[32];
    char tail[160];
    size_t tailLength = 0;
    WithCommas(number, now.lines);
    Append(tail, sizeof tail, tailLength, "  ");
    Append(tail, sizeof tail, tailLength, number);
    Append(tail, sizeof tail, tailLength, " lines  ");
    char size[32];
    if (now.bytes < 1000000000u) {
        snprintf(size, sizeof size, "%.1f MB", static_cast<double>(now.bytes) / 1e6);
    } else {
        snprintf(size, sizeof size, "%.2f GB", static_cast<double>(now.bytes) / 1e9);
    }
    Append(tail, sizeof tail, tailLength, size);
    if (seconds > 0) {
        WithCommas(number, static_cast<uint64_t>(static_cast<double>(now.lines) / seconds));
        Append(tail, sizeof tail, tailLength, "  ");
        Append(tail, sizeof tail, tailLength, number);
        Append(tail, sizeof tail, tailLength, " lines/s");
    }
    if (!now.compressed && now.file_size > 0) {
        // A live log may have grown since it was measured: never past 100%.
        const uint64_t share =
            now.file_bytes >= now.file_size ? 100 : now.file_bytes * 100 / now.file_size;
        char percent[8];
        snprintf(percent, sizeof percent, "  %d%%", static_cast<int>(share));
        Append(tail, sizeof tail, tailLength, percent);
    }

    // The name without its directory, made safe for the terminal.
    char name[LINE_CAPACITY];
    size_t nameLength = 0;
    const char* full = now.file_name ? now.file_name : "";
    const char* slash = std::strrchr(full, '/');
    for (const char* p = slash ? slash + 1 : full; *p && nameLength + 1 < sizeof name; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        name[nameLength++] = (c >= 0x20 && c < 0x7f) ? static_cast<char>(c) : '?';
    }
    name[nameLength] = '\0';

    // Every character is one column wide now. A name too long for the
    // terminal loses its beginning: the end tells the rotated files apart.
    size_t width = columns > 1 ? static_cast<size_t>(columns) - 1 : 1;
    if (width > capacity - 1) width = capacity - 1;
    const size_t fixed = std::strlen(head) + tailLength;
    const char* shown = name;
    bool elided = false;
    if (fixed + nameLength > width && width >= fixed + 4) {
        shown = name + nameLength - (width - fixed - 3);
        elided = true;
    }
    size_t length = 0;
    Append(out, width + 1, length, head);
    if (elided) Append(out, width + 1, length, "...");
    Append(out, width + 1, length, shown);
    Append(out, width + 1, length, tail);
    return length;
}
