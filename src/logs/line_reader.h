// The lowest layer of the log reader: one current file, a fixed read window,
// one line buffer and one field cursor for the whole program.
//
// Lines are delivered without CR or LF and never empty; a physical line
// longer than LINE_MAX_CHARS (64 KiB) is dropped whole, and the buffered
// reader counts it (OverlongLinesDropped). The buffered reader hands a line
// out where it lies in its read window, ended by a NUL over its line end;
// the unbuffered reader and SetLine put it in the line buffer. The field
// cutters work in place: they write a NUL over the separator that ends a
// field, so field values are terminated texts inside the current line,
// valid until the next line is read. The buffered reader counts every byte it reads in a SuperLong.
// A gzip, bzip2, xz or zstd file is read decoded, transparently: every reader
// below sees (and the counter counts) the bytes after decompression.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

constexpr int LINE_MAX_CHARS = 65536;              // the longest line read
constexpr int LINE_BUF_SIZE = LINE_MAX_CHARS + 1;  // and its NUL
constexpr int BIG_BUF_SIZE = 8192;

/// A byte counter of two words: value = high * 1,000,000,000 + low.
struct SuperLong {
    uint32_t high;
    uint32_t low;
};

/// Adds amount to counter; the low word carries into high only when the sum
/// exceeds 1,000,000,000 (a sum of exactly that stays in low).
void SuperLongAdd(SuperLong& counter, uint32_t amount);
/// high * 1e9 + low.
double SuperLongToDouble(uint32_t high, uint32_t low);
/// Bytes read from log files by the buffered reader so far.
SuperLong ZidarIre_GetTotalLogBytesRead();
/// Physical lines longer than LINE_MAX_CHARS that the buffered reader has
/// dropped whole since the program started (their bytes are counted read).
uint64_t OverlongLinesDropped();

/// Closes the current file and sets the counters to 0 (start of a run).
void ResetLineReader();

/// The current file slot. Opening closes any file already current and empties
/// the read buffer; a file beginning with the magic number of gzip, bzip2, xz
/// or zstd is then read through zlib, libbz2, liblzma or libzstd. Returns
/// false when the file cannot be opened.
bool OpenCurrentFile(const char* path, const char* mode);
/// Closes the current file, if any, and empties the read buffer.
void CloseCurrentFile();
/// The current file, or null. For a compressed file this is the file on disk:
/// its position and size are those of the compressed bytes. Of a plain file
/// the buffered reader reads ahead of its refills past the library; asking
/// for the file puts the library's position where the refills end, as if
/// they had been read through it.
FILE* CurrentFile();
/// True when the current file is compressed, read decoded: it can only be
/// read forwards, through the readers below.
bool CurrentFileIsCompressed();

/// Buffered line read from the current file (8192-byte refills, counted); an
/// over-long line is skipped, counted, and the next one read.
void ReadLineFromBigBuf();
void ReadRestOfLineFromBigBuf();
/// Refills the read buffer; returns 1 when bytes were read, 0 at end of file.
int RefreshBigBuf();
/// Bytes of the last refill the buffered reader has not delivered yet, so
/// that a caller who knows where the refills began knows where it stands.
int BigBufUnread();
/// Makes the buffered reader end (deliver no line, as at the end of the
/// file) at the first line that starts once it has handed out the bytes up
/// to readerOffset, an offset on the scale of ZidarIre_GetTotalLogBytesRead
/// less BigBufUnread; -1 reads on to the end of the file.
void SetReaderStop(int64_t readerOffset);
/// Unbuffered line read (one library read per character), not counted; an
/// over-long line is skipped, and the next one read.
void ReadLine();
void ReadRestOfLine();

/// The current line (terminated, in the module's window or line buffer; the
/// bytes after its NUL are not its own) and its length; length 0 means no
/// line (end of file).
char* LineBuf();
int LineLen();
/// Puts text (cut to LINE_MAX_CHARS) into the line buffer as the current
/// line, as if it had been read; for the format recognition and for tests.
void SetLine(const char* text);

/// Cuts the text at its first CR or LF.
void TrimEolChars(char* text);

/// The field cursor. The caller sets FieldStart before each cut.
struct FieldCursor {
    char* pFieldStart;
    char* pValidStart;
    char* pValidEnd;
    int ValidLen;
    char* pFieldEnd;
    char* pNextFieldStart;
};
FieldCursor& Field();

/// Cut one field at Field().pFieldStart: blank ('S'), tab ('T'), comma ('C').
void ParseField();
/// For tests: false makes the line and field scans use their 16-byte forms
/// even where the processor has the 32-byte ones; true gives back what the
/// processor offers.
void UseWideScans(bool on);

/// The blank cutter without the field cursor: cuts the field at start as
/// ParseField does, sets value and len (the value's length), and returns
/// where the next field begins.
char* CutBlankField(char* start, char*& value, int& len);
void ParseField_Tab();
void ParseField_Comma();

/// Where the blank cutter's stops lie in the current line, one bit per
/// byte, for a line of up to LINE_MARKS_MAX_CHARS characters: each array
/// marks a cutter's closing character, double quotes and the ends of the
/// text (the NUL after the line and any NUL inside it). Taken once per
/// line, so that each field's cut is a look-up rather than a scan.
constexpr int LINE_MARKS_WORDS = 32;
constexpr int LINE_MARKS_MAX_CHARS = LINE_MARKS_WORDS * 64 - 1;
struct LineMarks {
    char* line;
    uint64_t wordStop[LINE_MARKS_WORDS];     // blank, double quote, end
    uint64_t quoteStop[LINE_MARKS_WORDS];    // double quote, end
    uint64_t bracketStop[LINE_MARKS_WORDS];  // ']', double quote, end
};
/// Marks the current line; false (marks unset) when it is too long.
bool MarkCurrentLine(LineMarks& marks);
/// The marks of the current line as MarkCurrentLine takes them, kept by the
/// reader: the buffered reader takes them while it looks for the line's end
/// (when the line before had its marks asked for), other lines are marked
/// when first asked; null when the line is too long.
/// They are those of the line as it was read: after a change in place
/// before a position to be cut, ForgetLineMarks has them taken anew.
const LineMarks* CurrentLineMarks();
void ForgetLineMarks();
/// The first position at or after p, a position of the marked line, whose
/// bit is set in bits (one of marks' arrays); the end of the line is marked
/// in each, so the search stops there at the latest.
[[gnu::always_inline]] inline char* NextStop(const uint64_t* bits, const LineMarks& marks,
                                             const char* p) {
    const auto from = static_cast<size_t>(p - marks.line);
    size_t w = from >> 6;
    uint64_t m = bits[w] & (~uint64_t{0} << (from & 63));
    while (m == 0) m = bits[++w];
    return marks.line + (w << 6) + static_cast<size_t>(__builtin_ctzll(m));
}

/// CutBlankField of the field at p, a position of the marked line whose
/// bytes from p on are still those that were marked (the cuts before it
/// write only before it): the same value, the same cut.
[[gnu::always_inline]] inline char* CutMarkedField(const LineMarks& marks, char* p, char*& value,
                                                   int& len) {
    const char open = *p;
    if (open == '\0') {
        value = p;
        len = 0;
        return p;
    }
    // A single-quoted value, and a value holding a double quote before its
    // closing character, take the cutter's own walk.
    if (open == '\'') return CutBlankField(p, value, len);
    char* vs = p + 1;
    char* q;
    if (open == '"') {
        q = NextStop(marks.quoteStop, marks, vs);
    } else {
        if (open == '[') {
            q = NextStop(marks.bracketStop, marks, vs);
        } else {
            vs = p;
            q = NextStop(marks.wordStop, marks, p);
        }
        if (*q == '"') return CutBlankField(p, value, len);
    }
    value = vs;
    len = static_cast<int>(q - vs);
    if (*q == '\0') return q;  // the text ended: the value runs to the end
    *q = '\0';
    char* next = q + 1;
    if (vs != p && *next == ' ') ++next;
    return next;
}

/// False when none of the n bytes at p, a text of the current line, is a or
/// b; true when one is, and for a text longer than 32 bytes, which is not
/// looked at. The line's room beyond its end makes the 32 bytes readable.
[[gnu::always_inline]] inline bool SpanMayHold(const char* p, size_t n, char a, char b) {
#if defined(__SSE2__)
    if (n > 32) return true;
    const __m128i va = _mm_set1_epi8(a);
    const __m128i vb = _mm_set1_epi8(b);
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    const auto hits = [&](__m128i v) {
        return static_cast<uint32_t>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, va), _mm_cmpeq_epi8(v, vb))));
    };
    const uint64_t found = hits(lo) | uint64_t{hits(hi)} << 16;
    return (found & ((uint64_t{1} << n) - 1)) != 0;
#else
    (void)p, (void)n, (void)a, (void)b;
    return true;
#endif
}

/// The first position of the marked line in [from, end) whose byte was a
/// blank, a double quote or an end when marked; null when there is none.
/// Inside a value the cutter took whole, that is its next blank or quote.
[[gnu::always_inline]] inline char* NextWordStop(const LineMarks& marks, char* from, char* end) {
    char* at = NextStop(marks.wordStop, marks, from);
    return at < end ? at : nullptr;
}
