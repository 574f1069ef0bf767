// The line reader: one current file, an 8192-byte read buffer, one line
// buffer and one field cursor, shared by every reader of logs.
//
// Every byte the module takes from a file goes through SlotRead (the buffered
// reader) or SlotGetc (the unbuffered one), so the way a file is read can be
// changed in one place. A file that begins with the gzip magic number is
// inflated there as a stream: its members are read one after the other,
// anything after the last member is ignored, and damage (a cut or corrupt
// member) ends the file after the bytes that came before it. Only a fixed
// input buffer and zlib's own window are ever held, whatever the ratio.
//
// Lines are stored without their CR or LF; a NUL byte inside a line is stored
// like any other byte, so it ends the text as the rest of the system sees it
// while LineLen still counts the bytes read (a line of NULs is thus no end of
// file).
#include "logs/line_reader.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "base/text.h"

namespace {

// The read buffer and the line buffer have room beyond their sizes, so that
// the scans below may read and copy whole 32-byte blocks past the last byte
// that counts; what lies beyond is never used.
constexpr int BUF_PAD = 64;

FILE* mhFile = nullptr;
char mFileBuf[65536];  // the library's buffer for the current file
char mBigBuf[BIG_BUF_SIZE + BUF_PAD];
char* mpBigBufCurPos = nullptr;
char* mpBigBufLastPos = nullptr;
char mLineBuf[LINE_BUF_SIZE + BUF_PAD];
int mLineLen = 0;
FieldCursor mField = {};
SuperLong mTotalLogBytesRead = {0, 0};

constexpr int LINE_MAX_CHARS = LINE_BUF_SIZE - 1;

void EmptyBigBuf() {
    mpBigBufCurPos = nullptr;
    mpBigBufLastPos = nullptr;
}

// ---- compressed files ----

constexpr unsigned char GZIP_MAGIC0 = 0x1f;
constexpr unsigned char GZIP_MAGIC1 = 0x8b;
constexpr int GZIP_WINDOW_BITS = 16 + MAX_WBITS;  // gzip wrapper only

bool mCompressed = false;  // the current file is inflated
bool mGzEnded = false;     // no more data: last member done, garbage or damage
z_stream mGzStream;
unsigned char mGzIn[BIG_BUF_SIZE];  // compressed bytes not yet inflated
// Inflated bytes for the unbuffered reader, which takes one at a time.
char mGzOut[BIG_BUF_SIZE];
size_t mGzOutPos = 0;
size_t mGzOutLen = 0;

// Tops the input up to at least `want` bytes (fewer at end of file).
void GzFillInput(size_t want) {
    if (mGzStream.avail_in >= want) return;
    if (mGzStream.avail_in > 0 && mGzStream.next_in != mGzIn)
        std::memmove(mGzIn, mGzStream.next_in, mGzStream.avail_in);
    mGzStream.next_in = mGzIn;
    while (mGzStream.avail_in < want) {
        size_t got =
            std::fread(mGzIn + mGzStream.avail_in, 1, sizeof mGzIn - mGzStream.avail_in, mhFile);
        if (got == 0) return;
        mGzStream.avail_in += static_cast<uInt>(got);
    }
}

// After the end of a member: true when another member follows (and the
// stream is ready for it); anything else after a member is not log data.
bool GzNextMember() {
    GzFillInput(2);
    if (mGzStream.avail_in < 2 || mGzStream.next_in[0] != GZIP_MAGIC0 ||
        mGzStream.next_in[1] != GZIP_MAGIC1)
        return false;
    return inflateReset(&mGzStream) == Z_OK;
}

// Inflates up to n bytes into buf; 0 once the data has ended.
size_t GzRead(char* buf, size_t n) {
    if (mGzEnded || n == 0) return 0;
    mGzStream.next_out = reinterpret_cast<Bytef*>(buf);
    mGzStream.avail_out = static_cast<uInt>(n);
    while (mGzStream.avail_out > 0) {
        if (mGzStream.avail_in == 0) {
            GzFillInput(1);
            if (mGzStream.avail_in == 0) {  // the file ends (mid-member if cut)
                mGzEnded = true;
                break;
            }
        }
        int rc = inflate(&mGzStream, Z_NO_FLUSH);
        if (rc == Z_STREAM_END) {
            if (GzNextMember()) continue;
            mGzEnded = true;
            break;
        }
        if (rc == Z_MEM_ERROR) std::exit(1);  // allocation failure: silent, status 1
        // Z_BUF_ERROR with input left cannot progress either: treat it as damage.
        if (rc != Z_OK && !(rc == Z_BUF_ERROR && mGzStream.avail_in == 0)) {
            mGzEnded = true;
            break;
        }
    }
    return n - mGzStream.avail_out;
}

// Looks at the first bytes of the file just opened: a gzip file starts its
// inflater with them, a plain file is put back at its start.
void DetectCompression() {
    int c0 = std::getc(mhFile);
    if (c0 == EOF) {
        std::clearerr(mhFile);
        return;
    }
    if (c0 != GZIP_MAGIC0) {
        std::ungetc(c0, mhFile);
        return;
    }
    int c1 = std::getc(mhFile);
    if (c1 != GZIP_MAGIC1) {
        std::clearerr(mhFile);
        std::fseek(mhFile, 0, SEEK_SET);
        return;
    }
    mGzStream = z_stream{};
    int rc = inflateInit2(&mGzStream, GZIP_WINDOW_BITS);
    if (rc == Z_MEM_ERROR) std::exit(1);
    mCompressed = true;
    mGzEnded = rc != Z_OK;
    mGzIn[0] = GZIP_MAGIC0;
    mGzIn[1] = GZIP_MAGIC1;
    mGzStream.next_in = mGzIn;
    mGzStream.avail_in = 2;
    mGzOutPos = mGzOutLen = 0;
}

// The compressed side of SlotRead and SlotGetc. Kept out of line: inlined,
// it slows the plain reader's loops around them.
[[gnu::noinline, gnu::cold]] size_t GzSlotRead(char* buf, size_t n) {
    // Bytes inflated for the unbuffered reader come first.
    if (mGzOutPos < mGzOutLen) {
        size_t k = mGzOutLen - mGzOutPos < n ? mGzOutLen - mGzOutPos : n;
        std::memcpy(buf, mGzOut + mGzOutPos, k);
        mGzOutPos += k;
        return k;
    }
    return GzRead(buf, n);
}

// Refills the bytes of the unbuffered reader; the first one, or EOF.
[[gnu::noinline]] int GzSlotGetc() {
    mGzOutPos = 0;
    mGzOutLen = GzRead(mGzOut, sizeof mGzOut);
    if (mGzOutLen == 0) return EOF;
    return static_cast<unsigned char>(mGzOut[mGzOutPos++]);
}

// Reads up to n bytes of the current file; 0 at end of file, on a read error
// or when no file is current.
size_t SlotRead(char* buf, size_t n) {
    if (!mhFile) return 0;
    if (mCompressed) [[unlikely]]
        return GzSlotRead(buf, n);
    return std::fread(buf, 1, n, mhFile);
}

// One byte of the current file, or EOF.
int SlotGetc() {
    if (!mhFile) return EOF;
    if (mCompressed) [[unlikely]] {
        if (mGzOutPos < mGzOutLen) return static_cast<unsigned char>(mGzOut[mGzOutPos++]);
        return GzSlotGetc();
    }
    return std::getc(mhFile);
}

inline bool IsEol(unsigned char c) { return c == '\r' || c == '\n'; }

#if defined(__x86_64__) && defined(__GNUC__)
// Processors with AVX2 search the line buffer 32 bytes at a time: these
// versions of the scans below are used when it is there.
[[gnu::target("avx2")]] char* FindInLineAvx2(char* p, char a, char b) {
    const __m256i va = _mm256_set1_epi8(a);
    const __m256i vb = _mm256_set1_epi8(b);
    const __m256i zero = _mm256_setzero_si256();
    for (;; p += 32) {
        __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        __m256i hit =
            _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(v, va), _mm256_cmpeq_epi8(v, vb)),
                            _mm256_cmpeq_epi8(v, zero));
        unsigned m = static_cast<unsigned>(_mm256_movemask_epi8(hit));
        if (m != 0) return p + __builtin_ctz(m);
    }
}

[[gnu::target("avx2")]] size_t CopyUpToLineEndAvx2(char* dst, const char* p, size_t n) {
    const __m256i lf = _mm256_set1_epi8('\n');
    const __m256i cr = _mm256_set1_epi8('\r');
    for (size_t i = 0; i < n; i += 32) {
        __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), v);
        unsigned m = static_cast<unsigned>(_mm256_movemask_epi8(
            _mm256_or_si256(_mm256_cmpeq_epi8(v, lf), _mm256_cmpeq_epi8(v, cr))));
        if (m != 0) {
            size_t k = i + static_cast<size_t>(__builtin_ctz(m));
            return k < n ? k : n;
        }
    }
    return n;
}

// Asked once, at start-up (the processor's features read first: this runs
// among the static initialisers).
const bool mHasAvx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
bool mUseAvx2 = mHasAvx2;
#endif

// Copies the bytes at p to dst up to the first CR or LF among the first n,
// in one pass, and returns how many were copied (n when there is no line
// end among them). p must be readable, and dst writable, for n + 31 bytes.
size_t CopyUpToLineEnd(char* dst, const char* p, size_t n) {
#if defined(__x86_64__) && defined(__GNUC__)
    if (mUseAvx2) return CopyUpToLineEndAvx2(dst, p, n);
#endif
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    auto ends = [&](__m128i v) {
        return static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr))));
    };
    // 32 bytes a step: two blocks tested together.
    for (size_t i = 0; i < n; i += 32) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), a);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i + 16), b);
        unsigned m = ends(a) | ends(b) << 16;
        if (m != 0) {
            size_t k = i + static_cast<size_t>(__builtin_ctz(m));
            return k < n ? k : n;
        }
    }
    return n;
#else
    size_t upto = n;
    if (const void* lf = std::memchr(p, '\n', upto))
        upto = static_cast<size_t>(static_cast<const char*>(lf) - p);
    if (const void* cr = std::memchr(p, '\r', upto))
        upto = static_cast<size_t>(static_cast<const char*>(cr) - p);
    std::memcpy(dst, p, upto);
    return upto;
#endif
}

void ClearLine() {
    mLineLen = 0;
    mLineBuf[0] = '\0';
}

// True when p points into the current line (which has room beyond its end
// for whole-block reads).
inline bool InLineBuf(const char* p) {
    auto at = reinterpret_cast<uintptr_t>(p);
    auto base = reinterpret_cast<uintptr_t>(mLineBuf);
    return at >= base && at < base + LINE_BUF_SIZE;
}

// The first a, b or NUL at or after p, a position inside the line buffer
// (whose text ends with a NUL before its last byte).

inline char* FindInLine(char* p, char a, char b) {
#if defined(__x86_64__) && defined(__GNUC__)
    if (mUseAvx2) return FindInLineAvx2(p, a, b);
#endif
#if defined(__SSE2__)
    const __m128i va = _mm_set1_epi8(a);
    const __m128i vb = _mm_set1_epi8(b);
    const __m128i zero = _mm_setzero_si128();
    for (;; p += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, va), _mm_cmpeq_epi8(v, vb)),
                                   _mm_cmpeq_epi8(v, zero));
        unsigned m = static_cast<unsigned>(_mm_movemask_epi8(hit));
        if (m != 0) return p + __builtin_ctz(m);
    }
#else
    while (*p && *p != a && *p != b) ++p;
    return p;
#endif
}

// Field cursor helpers: an empty field at p, and a value [start, start+len).
void SetEmptyField(char* p, char* next) {
    mField.pValidStart = p;
    mField.pValidEnd = p;
    mField.ValidLen = 0;
    mField.pFieldEnd = p;
    mField.pNextFieldStart = next;
}

void SetValue(char* start, int len, char* next) {
    mField.pValidStart = start;
    mField.ValidLen = len;
    mField.pValidEnd = len > 0 ? start + len - 1 : start;
    mField.pFieldEnd = mField.pValidEnd;
    mField.pNextFieldStart = next;
}

}  // namespace

void UseWideScans(bool on) {
#if defined(__x86_64__) && defined(__GNUC__)
    mUseAvx2 = on && mHasAvx2;
#else
    (void)on;
#endif
}

void SuperLongAdd(SuperLong& counter, uint32_t amount) {
    uint64_t s = static_cast<uint64_t>(counter.low) + amount;
    if (s > 1000000000u) {
        uint64_t q = s / 1000000000u;
        counter.high += static_cast<uint32_t>(q);
        counter.low = static_cast<uint32_t>(s - q * 1000000000u);
    } else {
        counter.low = static_cast<uint32_t>(s);
    }
}

double SuperLongToDouble(uint32_t high, uint32_t low) {
    return static_cast<double>(high) * 1e9 + static_cast<double>(low);
}

SuperLong ZidarIre_GetTotalLogBytesRead() { return mTotalLogBytesRead; }

bool OpenCurrentFile(const char* path, const char* mode) {
    CloseCurrentFile();
    if (!path || !mode) return false;
    mhFile = std::fopen(path, mode);
    if (mhFile == nullptr) return false;
    // The library reads the file 64 KiB at a time (the refills still take
    // 8192 bytes each from it): eight times fewer system calls than reading
    // each refill straight from the file.
    std::setvbuf(mhFile, mFileBuf, _IOFBF, sizeof mFileBuf);
    DetectCompression();
    return true;
}

void CloseCurrentFile() {
    if (mCompressed) inflateEnd(&mGzStream);
    mCompressed = false;
    mGzEnded = false;
    mGzOutPos = mGzOutLen = 0;
    if (mhFile) std::fclose(mhFile);
    mhFile = nullptr;
    EmptyBigBuf();
}

FILE* CurrentFile() { return mhFile; }

bool CurrentFileIsCompressed() { return mhFile != nullptr && mCompressed; }

int RefreshBigBuf() {
    size_t n = SlotRead(mBigBuf, BIG_BUF_SIZE);
    SuperLongAdd(mTotalLogBytesRead, static_cast<uint32_t>(n));
    if (n == 0) {
        EmptyBigBuf();
        return 0;
    }
    mpBigBufCurPos = mBigBuf;
    mpBigBufLastPos = mBigBuf + n;
    return 1;
}

int BigBufUnread() { return static_cast<int>(mpBigBufLastPos - mpBigBufCurPos); }

void ReadRestOfLineFromBigBuf() {
    for (;;) {
        if (mpBigBufCurPos == mpBigBufLastPos && !RefreshBigBuf()) return;
        while (mpBigBufCurPos < mpBigBufLastPos) {
            unsigned char c = static_cast<unsigned char>(*mpBigBufCurPos++);
            if (IsEol(c)) return;
        }
    }
}

void ReadLineFromBigBuf() {
    ClearLine();
    // Skip line ends (so blank lines never appear).
    for (;;) {
        if (mpBigBufCurPos == mpBigBufLastPos && !RefreshBigBuf()) return;
        while (mpBigBufCurPos < mpBigBufLastPos &&
               IsEol(static_cast<unsigned char>(*mpBigBufCurPos)))
            ++mpBigBufCurPos;
        if (mpBigBufCurPos < mpBigBufLastPos) break;
    }
    size_t len = 0;
    for (;;) {
        if (mpBigBufCurPos == mpBigBufLastPos && !RefreshBigBuf()) break;
        char* p = mpBigBufCurPos;
        char* end = mpBigBufLastPos;
        size_t room = LINE_MAX_CHARS - len;
        char* limit = static_cast<size_t>(end - p) < room ? end : p + room;
        // The first CR or LF before limit (or limit itself); the bytes
        // before it are copied on the way.
        size_t upto = CopyUpToLineEnd(mLineBuf + len, p, static_cast<size_t>(limit - p));
        char* q = p + upto;
        len += upto;
        mpBigBufCurPos = q;
        if (q < end && IsEol(static_cast<unsigned char>(*q))) {  // the line end: consume it
            ++mpBigBufCurPos;
            break;
        }
        if (q < end) {
            // More than 1535 characters: keep the first ones, drop the rest.
            mLineBuf[len] = '\0';
            mLineLen = static_cast<int>(len);
            ReadRestOfLineFromBigBuf();
            return;
        }
    }
    mLineBuf[len] = '\0';
    mLineLen = static_cast<int>(len);
}

void ReadRestOfLine() {
    for (;;) {
        int c = SlotGetc();
        if (c == EOF || IsEol(static_cast<unsigned char>(c))) return;
    }
}

void ReadLine() {
    ClearLine();
    int c;
    do {
        c = SlotGetc();
        if (c == EOF) return;
    } while (IsEol(static_cast<unsigned char>(c)));
    int len = 0;
    while (c != EOF && !IsEol(static_cast<unsigned char>(c))) {
        if (len == LINE_MAX_CHARS) {
            mLineBuf[len] = '\0';
            mLineLen = len;
            ReadRestOfLine();
            return;
        }
        mLineBuf[len++] = static_cast<char>(c);
        c = SlotGetc();
    }
    mLineBuf[len] = '\0';
    mLineLen = len;
}

char* LineBuf() { return mLineBuf; }
int LineLen() { return mLineLen; }

void SetLine(const char* text) {
    CopyTextN(mLineBuf, LINE_BUF_SIZE, text ? text : "");
    mLineLen = static_cast<int>(std::strlen(mLineBuf));
}

void TrimEolChars(char* text) {
    if (!text) return;
    for (; *text; ++text) {
        if (IsEol(static_cast<unsigned char>(*text))) {
            *text = '\0';
            return;
        }
    }
}

FieldCursor& Field() { return mField; }

char* CutBlankField(char* p, char*& value, int& len) {
    if (*p == '\0') {
        value = p;
        len = 0;
        return p;
    }
    char close = ' ';
    char* vs = p;
    if (*p == '"') {
        close = '"';
        vs = p + 1;
    } else if (*p == '\'') {
        close = '\'';
        vs = p + 1;
    } else if (*p == '[') {
        close = ']';
        vs = p + 1;
    }
    // The closing character counts only outside double quotes; a double
    // quote as closer therefore ends the value at the first one met. In the
    // line buffer the first closing character, double quote or end of text
    // is found a block at a time; only a value holding a double quote before
    // its closing character is then walked byte by byte.
    char* q = vs;
    bool walk = close != '"';
    if (InLineBuf(vs)) {
        q = FindInLine(vs, close, '"');
        walk = walk && *q == '"';
    } else if (close == '"') {
        q = strchrnul(vs, '"');
    }
    if (walk) {
        int quotes = 0;
        for (; *q; ++q) {
            if (*q == close && (quotes & 1) == 0) break;
            if (*q == '"') ++quotes;
        }
    }
    value = vs;
    len = static_cast<int>(q - vs);
    if (*q == '\0') return q;  // the text ended: the value runs to the end
    *q = '\0';
    char* next = q + 1;
    if (close != ' ' && *next == ' ') ++next;
    return next;
}

void ParseField() {
    char* value;
    int len;
    char* next = CutBlankField(mField.pFieldStart, value, len);
    SetValue(value, len, next);
}

void ParseField_Tab() {
    char* p = mField.pFieldStart;
    while (*p == ' ') ++p;
    if (*p == '\0') {
        SetEmptyField(p, p);
        return;
    }
    int quotes = 0;
    char* q = p;
    char* next = nullptr;
    for (; *q; ++q) {
        if (*q == '\t' && (quotes & 1) == 0) {
            *q = '\0';
            next = q + 1;
            break;
        }
        if (*q == '"') ++quotes;
    }
    if (!next) next = q;  // the text ended: the value runs to the end
    int len = static_cast<int>(q - p);
    if (len >= 2 && p[0] == '"' && p[len - 1] == '"') {
        p[len - 1] = '\0';
        ++p;
        len -= 2;
    }
    SetValue(p, len, next);
}

void ParseField_Comma() {
    char* p = mField.pFieldStart;
    while (*p == ' ' || *p == '\t') ++p;
    if (*p == '\0') {
        SetEmptyField(p, p);
        return;
    }
    int quotes = 0;
    for (char* q = p; *q; ++q) {
        if (*q == ',' && q[1] == ' ' && (quotes & 1) == 0) {
            *q = '\0';
            SetValue(p, static_cast<int>(q - p), q + 1);
            return;
        }
        if (*q == '"') ++quotes;
    }
    int len = static_cast<int>(std::strlen(p));
    SetValue(p, len, p + len);
}
