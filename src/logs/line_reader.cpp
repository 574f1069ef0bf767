// The line reader: one current file, an 8192-byte read buffer, one line
// buffer and one field cursor, shared by every reader of logs.
//
// Every byte the module takes from a file goes through SlotRead (the buffered
// reader) or SlotGetc (the unbuffered one), so the way a file is read can be
// changed in one place; the buffered reader of a plain file reads it
// straight into its window (DirectRefill), past the library's buffer. A
// file that begins with the magic number of gzip, bzip2, xz or zstd is
// decoded there as a stream: its members are read one after the other,
// anything after the last member is ignored, and damage (a cut or corrupt
// member) ends the file after the bytes that came before it.
// Only a fixed input buffer and the library's own state (bounded: see the
// limits below) are ever held, whatever the ratio.
//
// A physical line of up to LINE_MAX_CHARS characters is read whole; a longer
// one is dropped whole (the buffered reader counts it), so no record is ever
// made of the first part of a line.
//
// Lines are stored without their CR or LF; a NUL byte inside a line is stored
// like any other byte, so it ends the text as the rest of the system sees it
// while LineLen still counts the bytes read (a line of NULs is thus no end of
// file).
#include "logs/line_reader.h"

#include <bzlib.h>
#include <lzma.h>
#include <unistd.h>
#include <zlib.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <cerrno>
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
// The buffered reader's window: each 8192-byte refill is appended behind the
// bytes read before it, so that a line is handed out where it lies, ended
// by a NUL written over its line end. When a refill would not fit, the
// start of the line being read is moved to the front first; the window
// holds a line of LINE_MAX_CHARS and its end beside a whole refill.
constexpr size_t WINDOW_SIZE = size_t{256} * 1024;
static_assert(WINDOW_SIZE >= LINE_BUF_SIZE + 1 + BIG_BUF_SIZE, "a line and a refill fit");
char mWindow[WINDOW_SIZE + BUF_PAD];
char* mpBigBufCurPos = nullptr;   // the next byte to hand out
char* mpBigBufLastPos = nullptr;  // the end of the refills
// A plain file is read into the window READ_AHEAD bytes at a time, straight
// from the file (no copy out of the library's buffer), and each refill takes
// its 8192 bytes from what was read ahead of it: the refills, and the bytes
// they count, are those of reading through the library. mpReadEnd is the
// end of the bytes in the window (mpBigBufLastPos or beyond it), mDirectAt
// the file offset of mpReadEnd; -1 while the library's position is the
// reader's (a compressed file, and until the first refill).
constexpr size_t READ_AHEAD = size_t{64} * 1024;
char* mpReadEnd = nullptr;
int64_t mDirectAt = -1;
// The line buffer holds the lines of the unbuffered reader and of SetLine;
// mpLine is the current line, there or in the window.
char mLineBuf[LINE_BUF_SIZE + BUF_PAD];
char* mpLine = mLineBuf;
int mLineLen = 0;
FieldCursor mField = {};
// The marks of the current line (CurrentLineMarks), when mMarksValid: taken
// by the buffered reader while it looks for the line's end, or on demand.
LineMarks mMarks;
bool mMarksValid = false;
// Whether the marks of the line before were asked for: the buffered reader
// marks a line as it reads it only then (lines of a layout not cut at
// blanks are read with the plain scan for their end).
bool mMarksAsked = true;
SuperLong mTotalLogBytesRead = {0, 0};
uint64_t mOverlongLines = 0;
int64_t mStopAt = -1;  // see SetReaderStop

void EmptyBigBuf() {
    mpBigBufCurPos = nullptr;
    mpBigBufLastPos = nullptr;
    mpReadEnd = nullptr;
}

// Gives the file's position back to the library where the refills end, as
// if they had been read through it; what was read ahead is dropped.
void EndDirectReading() {
    if (mDirectAt < 0) return;
    const int64_t ahead = mpReadEnd != nullptr ? mpReadEnd - mpBigBufLastPos : 0;
    fseeko(mhFile, static_cast<off_t>(mDirectAt - ahead), SEEK_SET);
    mpReadEnd = mpBigBufLastPos;
    mDirectAt = -1;
}

// ---- compressed files ----
//
// A file that begins with the magic number of gzip, bzip2, xz or zstd is
// decoded as a stream by its library. Each keeps its own state; the input
// buffer, the output buffer of the unbuffered reader and the rules are
// shared: streams concatenated in one file are read one after the other,
// anything after the last one is not log data, and damage (a cut or corrupt
// stream) ends the file after the bytes decoded before it.

enum class Codec { kNone, kGzip, kBzip2, kXz, kZstd };

constexpr unsigned char GZIP_MAGIC[] = {0x1f, 0x8b};
constexpr unsigned char BZIP2_MAGIC[] = {'B', 'Z', 'h'};
constexpr unsigned char XZ_MAGIC[] = {0xfd, '7', 'z', 'X', 'Z', 0x00};
constexpr unsigned char ZSTD_MAGIC[] = {0x28, 0xb5, 0x2f, 0xfd};
constexpr int GZIP_WINDOW_BITS = 16 + MAX_WBITS;  // gzip wrapper only
// The most memory an xz stream may ask for (the largest preset needs some
// 65 MiB) and the largest zstd window (128 MiB, the library's default
// limit); a file asking for more is treated as damaged.
constexpr uint64_t XZ_MEMORY_LIMIT = uint64_t{96} << 20;
constexpr int ZSTD_WINDOW_LOG_MAX = 27;

Codec mCodec = Codec::kNone;  // how the current file is decoded
bool mDecEnded = false;       // no more data: last stream done, garbage or damage
bool mStreamOpen = false;     // a decoder is started and is to be ended
bool mInputEnded = false;     // the file has no more compressed bytes
z_stream mGzStream;
bz_stream mBzStream;
lzma_stream mXzStream = LZMA_STREAM_INIT;
ZSTD_DCtx* mZstd = nullptr;
// Compressed bytes not yet decoded: [mInPos, mInLen) of mIn.
unsigned char mIn[BIG_BUF_SIZE];
size_t mInPos = 0;
size_t mInLen = 0;
// Decoded bytes for the unbuffered reader, which takes one at a time.
char mDecOut[BIG_BUF_SIZE];
size_t mDecOutPos = 0;
size_t mDecOutLen = 0;

// An allocation failure of a decoder ends the run silently, with status 1.
[[noreturn]] void OutOfMemory() { std::exit(1); }

// Tops the input up to at least `want` bytes (fewer at end of file, which
// sets mInputEnded).
void FillInput(size_t want) {
    if (mInLen - mInPos >= want) return;
    if (mInPos > 0) {
        std::memmove(mIn, mIn + mInPos, mInLen - mInPos);
        mInLen -= mInPos;
        mInPos = 0;
    }
    while (mInLen < want && mInLen < sizeof mIn) {
        size_t got = std::fread(mIn + mInLen, 1, sizeof mIn - mInLen, mhFile);
        if (got == 0) {
            mInputEnded = true;
            return;
        }
        mInLen += got;
    }
}

template <size_t N>
bool InputStartsWith(const unsigned char (&magic)[N]) {
    FillInput(N);
    return mInLen - mInPos >= N && std::memcmp(mIn + mInPos, magic, N) == 0;
}

// "BZh" and the block size digit.
bool InputStartsBzip2() {
    if (!InputStartsWith(BZIP2_MAGIC)) return false;
    FillInput(sizeof BZIP2_MAGIC + 1);
    if (mInLen - mInPos <= sizeof BZIP2_MAGIC) return false;
    unsigned char level = mIn[mInPos + sizeof BZIP2_MAGIC];
    return level >= '1' && level <= '9';
}

// Starts the decoder of the codec for a stream at the input; false when it
// cannot start. mStreamOpen tells whether there is a decoder to end.
bool StartStream(Codec codec) {
    bool ok = false;
    switch (codec) {
        case Codec::kGzip: {
            mGzStream = z_stream{};
            int rc = inflateInit2(&mGzStream, GZIP_WINDOW_BITS);
            if (rc == Z_MEM_ERROR) OutOfMemory();
            ok = rc == Z_OK;
            break;
        }
        case Codec::kBzip2: {
            mBzStream = bz_stream{};
            int rc = BZ2_bzDecompressInit(&mBzStream, 0, 0);
            if (rc == BZ_MEM_ERROR) OutOfMemory();
            ok = rc == BZ_OK;
            break;
        }
        case Codec::kXz: {
            mXzStream = LZMA_STREAM_INIT;
            // Concatenated streams and their padding are one stream to liblzma.
            lzma_ret rc = lzma_stream_decoder(&mXzStream, XZ_MEMORY_LIMIT, LZMA_CONCATENATED);
            if (rc == LZMA_MEM_ERROR) OutOfMemory();
            ok = rc == LZMA_OK;
            break;
        }
        case Codec::kZstd: {
            // Frames follow one another within one context.
            mZstd = ZSTD_createDCtx();
            if (mZstd == nullptr) OutOfMemory();
            ok = !ZSTD_isError(
                ZSTD_DCtx_setParameter(mZstd, ZSTD_d_windowLogMax, ZSTD_WINDOW_LOG_MAX));
            if (!ok) {
                ZSTD_freeDCtx(mZstd);
                mZstd = nullptr;
            }
            break;
        }
        case Codec::kNone:
            break;
    }
    mStreamOpen = ok;
    return ok;
}

void EndStream() {
    if (!mStreamOpen) return;
    mStreamOpen = false;
    switch (mCodec) {
        case Codec::kGzip:
            inflateEnd(&mGzStream);
            break;
        case Codec::kBzip2:
            BZ2_bzDecompressEnd(&mBzStream);
            break;
        case Codec::kXz:
            lzma_end(&mXzStream);
            break;
        case Codec::kZstd:
            ZSTD_freeDCtx(mZstd);
            mZstd = nullptr;
            break;
        case Codec::kNone:
            break;
    }
}

// After the end of a stream: true when another one of the same kind follows
// (and its decoder is ready); anything else after a stream is not log data.
bool NextStream() {
    if (mCodec == Codec::kGzip)
        return InputStartsWith(GZIP_MAGIC) && inflateReset(&mGzStream) == Z_OK;
    EndStream();
    return InputStartsBzip2() && StartStream(Codec::kBzip2);
}

// One step of the decoder: decodes the input into out[0..room), consumes
// what it took and returns how much it wrote. Sets mDecEnded when the data
// ends: its last stream done, damage, input that is no stream, or the end
// of the file with nothing more to give.
size_t DecodeStep(char* out, size_t room) {
    unsigned char* in = mIn + mInPos;
    size_t avail = mInLen - mInPos;
    size_t wrote = 0;
    size_t used = 0;
    bool streamEnd = false;
    switch (mCodec) {
        case Codec::kGzip: {
            mGzStream.next_in = in;
            mGzStream.avail_in = static_cast<uInt>(avail);
            mGzStream.next_out = reinterpret_cast<Bytef*>(out);
            mGzStream.avail_out = static_cast<uInt>(room);
            int rc = inflate(&mGzStream, Z_NO_FLUSH);
            used = avail - mGzStream.avail_in;
            wrote = room - mGzStream.avail_out;
            if (rc == Z_MEM_ERROR) OutOfMemory();
            streamEnd = rc == Z_STREAM_END;
            // Z_BUF_ERROR is no progress for want of input (the end test below).
            if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) mDecEnded = true;
            break;
        }
        case Codec::kBzip2: {
            mBzStream.next_in = reinterpret_cast<char*>(in);
            mBzStream.avail_in = static_cast<unsigned>(avail);
            mBzStream.next_out = out;
            mBzStream.avail_out = static_cast<unsigned>(room);
            int rc = BZ2_bzDecompress(&mBzStream);
            used = avail - mBzStream.avail_in;
            wrote = room - mBzStream.avail_out;
            if (rc == BZ_MEM_ERROR) OutOfMemory();
            streamEnd = rc == BZ_STREAM_END;
            if (rc != BZ_OK && rc != BZ_STREAM_END) mDecEnded = true;
            break;
        }
        case Codec::kXz: {
            mXzStream.next_in = in;
            mXzStream.avail_in = avail;
            mXzStream.next_out = reinterpret_cast<uint8_t*>(out);
            mXzStream.avail_out = room;
            lzma_ret rc = lzma_code(&mXzStream, mInputEnded ? LZMA_FINISH : LZMA_RUN);
            used = avail - mXzStream.avail_in;
            wrote = room - mXzStream.avail_out;
            if (rc == LZMA_MEM_ERROR) OutOfMemory();
            if (rc != LZMA_OK) mDecEnded = true;  // the end of the last stream, or damage
            break;
        }
        case Codec::kZstd: {
            ZSTD_inBuffer zin = {in, avail, 0};
            ZSTD_outBuffer zout = {out, room, 0};
            size_t rc = ZSTD_decompressStream(mZstd, &zout, &zin);
            used = zin.pos;
            wrote = zout.pos;
            if (ZSTD_isError(rc)) {
                if (ZSTD_getErrorCode(rc) == ZSTD_error_memory_allocation) OutOfMemory();
                mDecEnded = true;
            }
            break;
        }
        case Codec::kNone:
            mDecEnded = true;
            break;
    }
    mInPos += used;
    if (streamEnd && !NextStream()) mDecEnded = true;
    // Neither input taken nor output given: more input is needed, and there
    // is none (the file ends, cut if a stream was still open) or no room for it.
    if (!streamEnd && used == 0 && wrote == 0) {
        FillInput(avail + 1);
        if (mInLen - mInPos == avail) mDecEnded = true;
    }
    return wrote;
}

// Decodes up to n bytes into buf; 0 once the data has ended.
size_t DecRead(char* buf, size_t n) {
    size_t done = 0;
    while (done < n && !mDecEnded) {
        if (mInPos == mInLen && !mInputEnded) FillInput(1);
        done += DecodeStep(buf + done, n - done);
    }
    return done;
}

// Looks at the first bytes of the file just opened: a compressed file starts
// its decoder with them, a plain file is put back at its start.
void DetectCompression() {
    int c0 = std::getc(mhFile);
    if (c0 == EOF) {
        std::clearerr(mhFile);
        return;
    }
    if (c0 != GZIP_MAGIC[0] && c0 != BZIP2_MAGIC[0] && c0 != XZ_MAGIC[0] && c0 != ZSTD_MAGIC[0]) {
        std::ungetc(c0, mhFile);
        return;
    }
    mIn[0] = static_cast<unsigned char>(c0);
    mInPos = 0;
    mInLen = 1;
    Codec codec = Codec::kNone;
    if (InputStartsWith(GZIP_MAGIC))
        codec = Codec::kGzip;
    else if (InputStartsBzip2())
        codec = Codec::kBzip2;
    else if (InputStartsWith(XZ_MAGIC))
        codec = Codec::kXz;
    else if (InputStartsWith(ZSTD_MAGIC))
        codec = Codec::kZstd;
    if (codec == Codec::kNone) {
        mInPos = mInLen = 0;
        mInputEnded = false;
        std::clearerr(mhFile);
        std::fseek(mhFile, 0, SEEK_SET);
        return;
    }
    mCodec = codec;
    mDecEnded = !StartStream(codec);  // with no decoder the file reads as empty
    mDecOutPos = mDecOutLen = 0;
}

// The compressed side of SlotRead and SlotGetc. Kept out of line: inlined,
// it slows the plain reader's loops around them.
[[gnu::noinline, gnu::cold]] size_t DecSlotRead(char* buf, size_t n) {
    // Bytes decoded for the unbuffered reader come first.
    if (mDecOutPos < mDecOutLen) {
        size_t k = mDecOutLen - mDecOutPos < n ? mDecOutLen - mDecOutPos : n;
        std::memcpy(buf, mDecOut + mDecOutPos, k);
        mDecOutPos += k;
        return k;
    }
    return DecRead(buf, n);
}

// Refills the bytes of the unbuffered reader; the first one, or EOF.
[[gnu::noinline]] int DecSlotGetc() {
    mDecOutPos = 0;
    mDecOutLen = DecRead(mDecOut, sizeof mDecOut);
    if (mDecOutLen == 0) return EOF;
    return static_cast<unsigned char>(mDecOut[mDecOutPos++]);
}

// Reads up to n bytes of the current file; 0 at end of file, on a read error
// or when no file is current.
size_t SlotRead(char* buf, size_t n) {
    if (!mhFile) return 0;
    if (mCodec != Codec::kNone) [[unlikely]]
        return DecSlotRead(buf, n);
    return std::fread(buf, 1, n, mhFile);
}

// One byte of the current file, or EOF.
int SlotGetc() {
    if (!mhFile) return EOF;
    if (mCodec != Codec::kNone) [[unlikely]] {
        if (mDecOutPos < mDecOutLen) return static_cast<unsigned char>(mDecOut[mDecOutPos++]);
        return DecSlotGetc();
    }
    if (mDirectAt >= 0) [[unlikely]]
        EndDirectReading();
    return std::getc(mhFile);
}

inline bool IsEol(unsigned char c) { return c == '\r' || c == '\n'; }

// Keeps the marks of a line's word w (the bytes from i on) from its stops:
// eol the line ends, q the quotes and NULs with the line ends, s the
// blanks, r the brackets. Tells whether the line ends in the word; then end
// is where, or n when that is past the n bytes, and marked is set when the
// end was found among them.
[[gnu::always_inline]] inline bool StoreWordMarks(LineMarks& marks, size_t w, uint64_t eol,
                                                  uint64_t q, uint64_t s, uint64_t r, size_t i,
                                                  size_t n, size_t& end, bool& marked) {
    marks.quoteStop[w] = q;
    marks.wordStop[w] = q | s;
    marks.bracketStop[w] = q | r;
    if (eol == 0) return false;
    const size_t k = i + static_cast<size_t>(__builtin_ctzll(eol));
    if (k >= n) {
        end = n;
        return true;
    }
    marked = true;
    end = k;
    return true;
}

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

[[gnu::target("avx2")]] size_t FindLineEndAvx2(const char* p, size_t n) {
    const __m256i lf = _mm256_set1_epi8('\n');
    const __m256i cr = _mm256_set1_epi8('\r');
    for (size_t i = 0; i < n; i += 32) {
        __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
        unsigned m = static_cast<unsigned>(_mm256_movemask_epi8(
            _mm256_or_si256(_mm256_cmpeq_epi8(v, lf), _mm256_cmpeq_epi8(v, cr))));
        if (m != 0) {
            size_t k = i + static_cast<size_t>(__builtin_ctz(m));
            return k < n ? k : n;
        }
    }
    return n;
}

[[gnu::target("avx2")]] inline uint64_t Bits(__m256i v) {
    return static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(v)));
}

// The marks of the 64-byte words of a line (LineMarks): the blanks, double
// quotes, closing brackets and NULs of each, 32 bytes at a time.
[[gnu::target("avx2")]] void MarkWordsAvx2(const char* p, size_t words, LineMarks& marks) {
    const __m256i blank = _mm256_set1_epi8(' ');
    const __m256i quote = _mm256_set1_epi8('"');
    const __m256i bracket = _mm256_set1_epi8(']');
    const __m256i zero = _mm256_setzero_si256();
    for (size_t w = 0; w < words; ++w, p += 64) {
        __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
        uint64_t q =
            Bits(_mm256_or_si256(_mm256_cmpeq_epi8(a, quote), _mm256_cmpeq_epi8(a, zero))) |
            Bits(_mm256_or_si256(_mm256_cmpeq_epi8(b, quote), _mm256_cmpeq_epi8(b, zero))) << 32;
        uint64_t s = Bits(_mm256_cmpeq_epi8(a, blank)) | Bits(_mm256_cmpeq_epi8(b, blank)) << 32;
        uint64_t r = Bits(_mm256_cmpeq_epi8(a, bracket)) | Bits(_mm256_cmpeq_epi8(b, bracket))
                                                               << 32;
        marks.quoteStop[w] = q;
        marks.wordStop[w] = q | s;
        marks.bracketStop[w] = q | r;
    }
}

// FindLineEndAvx2 and MarkWordsAvx2 in one pass over the line at p: the
// words are marked until the one that holds the first CR or LF, which is
// marked as the end (the NUL the reader writes there). Returns where that
// end is among the n bytes (n when there is none); marked tells whether the
// marks hold the line, its end found within LINE_MARKS_WORDS words.
[[gnu::target("avx2")]] size_t FindLineEndMarkingAvx2(const char* p, size_t n, LineMarks& marks,
                                                      bool& marked) {
    const __m256i lf = _mm256_set1_epi8('\n');
    const __m256i cr = _mm256_set1_epi8('\r');
    const __m256i blank = _mm256_set1_epi8(' ');
    const __m256i quote = _mm256_set1_epi8('"');
    const __m256i bracket = _mm256_set1_epi8(']');
    const __m256i zero = _mm256_setzero_si256();
    marked = false;
    for (size_t w = 0; w < LINE_MARKS_WORDS; ++w) {
        const size_t i = w * 64;
        if (i >= n) return n;
        __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
        __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 32));
        const uint64_t eol =
            Bits(_mm256_or_si256(_mm256_cmpeq_epi8(a, lf), _mm256_cmpeq_epi8(a, cr))) |
            Bits(_mm256_or_si256(_mm256_cmpeq_epi8(b, lf), _mm256_cmpeq_epi8(b, cr))) << 32;
        const uint64_t q =
            eol | Bits(_mm256_or_si256(_mm256_cmpeq_epi8(a, quote), _mm256_cmpeq_epi8(a, zero))) |
            Bits(_mm256_or_si256(_mm256_cmpeq_epi8(b, quote), _mm256_cmpeq_epi8(b, zero))) << 32;
        const uint64_t s = Bits(_mm256_cmpeq_epi8(a, blank)) | Bits(_mm256_cmpeq_epi8(b, blank))
                                                                   << 32;
        const uint64_t r = Bits(_mm256_cmpeq_epi8(a, bracket)) | Bits(_mm256_cmpeq_epi8(b, bracket))
                                                                     << 32;
        size_t end = n;
        if (StoreWordMarks(marks, w, eol, q, s, r, i, n, end, marked)) return end;
    }
    const size_t done = size_t{LINE_MARKS_WORDS} * 64;
    return n <= done ? n : done + FindLineEndAvx2(p + done, n - done);
}

// Asked once, at start-up (the processor's features read first: this runs
// among the static initialisers).
const bool mHasAvx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
bool mUseAvx2 = mHasAvx2;
#endif

// Where the first CR or LF among the n bytes at p is (n when there is
// none). p must be readable for n + 31 bytes.
size_t FindLineEnd(const char* p, size_t n) {
#if defined(__x86_64__) && defined(__GNUC__)
    if (mUseAvx2) return FindLineEndAvx2(p, n);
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
    return upto;
#endif
}

// FindLineEnd and the marks of MarkCurrentLine in one pass over the n bytes
// at p, the start of a line (see FindLineEndMarkingAvx2). p must be
// readable for n + 63 bytes.
size_t FindLineEndMarking(const char* p, size_t n, LineMarks& marks, bool& marked) {
#if defined(__x86_64__) && defined(__GNUC__)
    if (mUseAvx2) return FindLineEndMarkingAvx2(p, n, marks, marked);
#endif
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i blank = _mm_set1_epi8(' ');
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i bracket = _mm_set1_epi8(']');
    const __m128i zero = _mm_setzero_si128();
    const auto bits = [](__m128i v) {
        return static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(v)));
    };
    marked = false;
    for (size_t w = 0; w < LINE_MARKS_WORDS; ++w) {
        const size_t i = w * 64;
        if (i >= n) return n;
        uint64_t eol = 0, q = 0, s = 0, r = 0;
        for (size_t k = 0; k < 4; ++k) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16 * k));
            const size_t shift = 16 * k;
            eol |= bits(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr))) << shift;
            q |= bits(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, zero))) << shift;
            s |= bits(_mm_cmpeq_epi8(v, blank)) << shift;
            r |= bits(_mm_cmpeq_epi8(v, bracket)) << shift;
        }
        q |= eol;
        size_t end = n;
        if (StoreWordMarks(marks, w, eol, q, s, r, i, n, end, marked)) return end;
    }
    const size_t done = size_t{LINE_MARKS_WORDS} * 64;
    return n <= done ? n : done + FindLineEnd(p + done, n - done);
#else
    marked = false;
    (void)marks;
    return FindLineEnd(p, n);
#endif
}

void ClearLine() {
    mpLine = mLineBuf;
    mLineLen = 0;
    mLineBuf[0] = '\0';
    mMarksValid = false;
}

// True when p points into the line buffer or the window, where a line has
// room beyond its end for whole-block reads.
inline bool InLineBuf(const char* p) {
    auto at = reinterpret_cast<uintptr_t>(p);
    auto line = reinterpret_cast<uintptr_t>(mLineBuf);
    auto window = reinterpret_cast<uintptr_t>(mWindow);
    return (at >= line && at < line + LINE_BUF_SIZE) || (at >= window && at < window + WINDOW_SIZE);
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

void MarkWords(const char* p, size_t words, LineMarks& marks) {
#if defined(__x86_64__) && defined(__GNUC__)
    if (mUseAvx2) {
        MarkWordsAvx2(p, words, marks);
        return;
    }
#endif
#if defined(__SSE2__)
    const __m128i blank = _mm_set1_epi8(' ');
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i bracket = _mm_set1_epi8(']');
    const __m128i zero = _mm_setzero_si128();
    for (size_t w = 0; w < words; ++w, p += 64) {
        uint64_t q = 0, s = 0, r = 0;
        for (size_t k = 0; k < 4; ++k) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
            const size_t shift = 16 * k;
            q |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(
                     _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, zero)))))
                 << shift;
            s |= static_cast<uint64_t>(
                     static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, blank))))
                 << shift;
            r |= static_cast<uint64_t>(
                     static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, bracket))))
                 << shift;
        }
        marks.quoteStop[w] = q;
        marks.wordStop[w] = q | s;
        marks.bracketStop[w] = q | r;
    }
#else
    for (size_t w = 0; w < words; ++w, p += 64) {
        uint64_t q = 0, s = 0, r = 0;
        for (int k = 0; k < 64; ++k) {
            const uint64_t bit = uint64_t{1} << k;
            if (p[k] == '"' || p[k] == '\0') q |= bit;
            if (p[k] == ' ') s |= bit;
            if (p[k] == ']') r |= bit;
        }
        marks.quoteStop[w] = q;
        marks.wordStop[w] = q | s;
        marks.bracketStop[w] = q | r;
    }
#endif
}

}  // namespace

bool MarkCurrentLine(LineMarks& marks) {
    // The line's NUL is marked too. Whole words are read: the window and the
    // line buffer have room for them beyond any line they hold.
    if (mLineLen > LINE_MARKS_MAX_CHARS || !InLineBuf(mpLine)) return false;
    marks.line = mpLine;
    MarkWords(mpLine, static_cast<size_t>(mLineLen) / 64 + 1, marks);
    return true;
}

const LineMarks* CurrentLineMarks() {
    mMarksAsked = true;
    if (!mMarksValid || mMarks.line != mpLine) {
        if (!MarkCurrentLine(mMarks)) return nullptr;
        mMarksValid = true;
    }
    return &mMarks;
}

void ForgetLineMarks() { mMarksValid = false; }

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

uint64_t OverlongLinesDropped() { return mOverlongLines; }

void ResetLineReader() {
    CloseCurrentFile();
    mTotalLogBytesRead = SuperLong{0, 0};
    mOverlongLines = 0;
    mStopAt = -1;
    ClearLine();
    mField = FieldCursor{};
}

bool OpenCurrentFile(const char* path, const char* mode) {
    CloseCurrentFile();
    if (!path || !mode) return false;
    mhFile = std::fopen(path, mode);
    if (mhFile == nullptr) return false;
    // The library reads the file 64 KiB at a time for the unbuffered reader
    // and the look at the first bytes; the buffered reader reads a plain
    // file itself, as many bytes at a time (DirectRefill).
    std::setvbuf(mhFile, mFileBuf, _IOFBF, sizeof mFileBuf);
    DetectCompression();
    return true;
}

void CloseCurrentFile() {
    EndStream();
    mCodec = Codec::kNone;
    mDecEnded = false;
    mInputEnded = false;
    mInPos = mInLen = 0;
    mDecOutPos = mDecOutLen = 0;
    if (mhFile) std::fclose(mhFile);
    mhFile = nullptr;
    mDirectAt = -1;
    EmptyBigBuf();
}

FILE* CurrentFile() {
    EndDirectReading();
    return mhFile;
}

bool CurrentFileIsCompressed() { return mhFile != nullptr && mCodec != Codec::kNone; }

namespace {

// The bytes of the next refill of a plain file, read ahead into the window
// behind mpBigBufLastPos: BIG_BUF_SIZE, or fewer where the file ends (or a
// read fails, as the library's read would stop there). There is room for a
// whole refill behind mpBigBufLastPos. Without a file offset, the library
// reads the refill.
size_t DirectRefill() {
    if (mDirectAt < 0) {
        const off_t at = ftello(mhFile);
        if (at < 0) {
            const size_t n = std::fread(mpBigBufLastPos, 1, BIG_BUF_SIZE, mhFile);
            mpReadEnd = mpBigBufLastPos + n;
            return n;
        }
        mDirectAt = at;
    }
    const int fd = fileno(mhFile);
    char* const windowEnd = mWindow + WINDOW_SIZE;
    while (mpReadEnd - mpBigBufLastPos < BIG_BUF_SIZE) {
        const auto room = static_cast<size_t>(windowEnd - mpReadEnd);
        const ssize_t got = pread(fd, mpReadEnd, room < READ_AHEAD ? room : READ_AHEAD,
                                  static_cast<off_t>(mDirectAt));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        mpReadEnd += got;
        mDirectAt += got;
    }
    const auto ahead = static_cast<size_t>(mpReadEnd - mpBigBufLastPos);
    return ahead < BIG_BUF_SIZE ? ahead : BIG_BUF_SIZE;
}

// One refill, appended to the window; the bytes from keep on (the start of
// the line being read, at or before the next byte to hand out) are kept,
// moved to the front of the window when the refill would not fit behind
// them, and keep follows them. At the end of the file the window is empty
// (keep's bytes stay where they are) and 0 is returned.
int RefillWindow(char*& keep) {
    if (mpBigBufLastPos == nullptr) {
        keep = mpBigBufCurPos = mpBigBufLastPos = mpReadEnd = mWindow;
    } else if (mpBigBufLastPos + BIG_BUF_SIZE + 1 > mWindow + WINDOW_SIZE) {
        // The bytes read ahead move with the line.
        const size_t kept = static_cast<size_t>(mpReadEnd - keep);
        const size_t ahead = static_cast<size_t>(mpBigBufCurPos - keep);
        const size_t refilled = static_cast<size_t>(mpBigBufLastPos - keep);
        std::memmove(mWindow, keep, kept);
        keep = mWindow;
        mpBigBufCurPos = mWindow + ahead;
        mpBigBufLastPos = mWindow + refilled;
        mpReadEnd = mWindow + kept;
    }
    size_t n;
    if (mhFile != nullptr && mCodec == Codec::kNone) [[likely]] {
        n = DirectRefill();
    } else {
        n = SlotRead(mpBigBufLastPos, BIG_BUF_SIZE);
        mpReadEnd = mpBigBufLastPos + n;
    }
    SuperLongAdd(mTotalLogBytesRead, static_cast<uint32_t>(n));
    if (n == 0) {
        EmptyBigBuf();
        return 0;
    }
    mpBigBufLastPos += n;
    return 1;
}

}  // namespace

int RefreshBigBuf() {
    char* keep = mpBigBufCurPos;
    return RefillWindow(keep);
}

int BigBufUnread() { return static_cast<int>(mpBigBufLastPos - mpBigBufCurPos); }

void SetReaderStop(int64_t readerOffset) { mStopAt = readerOffset; }

void ReadRestOfLineFromBigBuf() {
    for (;;) {
        if (mpBigBufCurPos == mpBigBufLastPos && !RefreshBigBuf()) return;
        while (mpBigBufCurPos < mpBigBufLastPos) {
            unsigned char c = static_cast<unsigned char>(*mpBigBufCurPos++);
            if (IsEol(c)) return;
        }
    }
}

namespace {

// The next line, as ReadLineFromBigBuf delivers it, in place in the
// window; false when the line is longer than LINE_MAX_CHARS (the reader then
// stands inside it, and the rest of the line is still to be read).
[[gnu::always_inline]] inline bool ReadOneLineFromBigBuf() {
    ClearLine();
    // Skip line ends (so blank lines never appear).
    for (;;) {
        if (mpBigBufCurPos == mpBigBufLastPos && !RefreshBigBuf()) return true;
        while (mpBigBufCurPos < mpBigBufLastPos &&
               IsEol(static_cast<unsigned char>(*mpBigBufCurPos)))
            ++mpBigBufCurPos;
        if (mpBigBufCurPos < mpBigBufLastPos) break;
    }
    if (mStopAt >= 0) [[unlikely]] {
        const int64_t at = int64_t{mTotalLogBytesRead.high} * 1000000000 + mTotalLogBytesRead.low -
                           (mpBigBufLastPos - mpBigBufCurPos);
        if (at >= mStopAt) return true;  // the line starts at the stop: no line
    }
    char* start = mpBigBufCurPos;
    char* end;
    // The first scan, from the line's start, marks the line as it goes when
    // the line before had its marks asked for; the marks hold when it finds
    // the line's end.
    const bool markNow = mMarksAsked;
    mMarksAsked = false;
    bool marked = false;
    for (;;) {
        // The line end is looked for up to the byte after LINE_MAX_CHARS
        // characters: a line of exactly that many is read whole.
        const size_t seen = static_cast<size_t>(mpBigBufCurPos - start);
        const size_t avail = static_cast<size_t>(mpBigBufLastPos - mpBigBufCurPos);
        const size_t room = LINE_MAX_CHARS + 1 - seen;
        const size_t look = avail < room ? avail : room;
        char* q =
            mpBigBufCurPos + (seen == 0 && markNow ? FindLineEndMarking(start, look, mMarks, marked)
                                                   : FindLineEnd(mpBigBufCurPos, look));
        if (q < mpBigBufCurPos + look) {  // the line end: consume it
            end = q;
            mpBigBufCurPos = q + 1;
            break;
        }
        if (look == room) {  // no line end within the longest line
            mpBigBufCurPos = q;
            return false;
        }
        mpBigBufCurPos = q;
        if (!RefillWindow(start)) {  // the file ends inside the line
            end = start + seen + look;
            break;
        }
    }
    *end = '\0';
    mpLine = start;
    mLineLen = static_cast<int>(end - start);
    mMarks.line = start;
    mMarksValid = marked;
    return true;
}

// Drops over-long lines, counting them, until a line that fits is read.
[[gnu::noinline, gnu::cold]] void DropOverlongLines() {
    do {
        ReadRestOfLineFromBigBuf();
        ++mOverlongLines;
    } while (!ReadOneLineFromBigBuf());
}

}  // namespace

void ReadLineFromBigBuf() {
    if (!ReadOneLineFromBigBuf()) [[unlikely]]
        DropOverlongLines();
}

void ReadRestOfLine() {
    for (;;) {
        int c = SlotGetc();
        if (c == EOF || IsEol(static_cast<unsigned char>(c))) return;
    }
}

void ReadLine() {
    for (;;) {
        ClearLine();
        int c;
        do {
            c = SlotGetc();
            if (c == EOF) return;
        } while (IsEol(static_cast<unsigned char>(c)));
        int len = 0;
        bool tooLong = false;
        while (c != EOF && !IsEol(static_cast<unsigned char>(c))) {
            if (len == LINE_MAX_CHARS) {
                tooLong = true;
                break;
            }
            mLineBuf[len++] = static_cast<char>(c);
            c = SlotGetc();
        }
        if (tooLong) {
            // Dropped whole, as by the buffered reader (not counted: the
            // lines read here are read again by it).
            ReadRestOfLine();
            continue;
        }
        mLineBuf[len] = '\0';
        mLineLen = len;
        return;
    }
}

char* LineBuf() { return mpLine; }
int LineLen() { return mLineLen; }

void SetLine(const char* text) {
    mMarksValid = false;
    mpLine = mLineBuf;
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
