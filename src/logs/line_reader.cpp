// The line reader: one current file, an 8192-byte read buffer, one line
// buffer and one field cursor, shared by every reader of logs.
//
// Every byte the module takes from a file goes through SlotRead (the buffered
// reader) or SlotGetc (the unbuffered one), so the way a file is read can be
// changed in one place. Lines are stored without their CR or LF; a NUL byte
// inside a line is stored like any other byte, so it ends the text as the
// rest of the system sees it while LineLen still counts the bytes read (a
// line of NULs is thus no end of file).
#include "logs/line_reader.h"

#include <cstring>

#include "intake/text.h"

namespace {

FILE* mhFile = nullptr;
char mBigBuf[BIG_BUF_SIZE];
char* mpBigBufCurPos = nullptr;
char* mpBigBufLastPos = nullptr;
char mLineBuf[LINE_BUF_SIZE];
int mLineLen = 0;
FieldCursor mField = {};
SuperLong mTotalLogBytesRead = {0, 0};

constexpr int LINE_MAX_CHARS = LINE_BUF_SIZE - 1;

void EmptyBigBuf() {
    mpBigBufCurPos = nullptr;
    mpBigBufLastPos = nullptr;
}

// Reads up to n bytes of the current file; 0 at end of file, on a read error
// or when no file is current.
size_t SlotRead(char* buf, size_t n) {
    if (!mhFile) return 0;
    return std::fread(buf, 1, n, mhFile);
}

// One byte of the current file, or EOF.
int SlotGetc() {
    if (!mhFile) return EOF;
    return std::getc(mhFile);
}

inline bool IsEol(unsigned char c) { return c == '\r' || c == '\n'; }

void ClearLine() {
    mLineLen = 0;
    mLineBuf[0] = '\0';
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
    return mhFile != nullptr;
}

void CloseCurrentFile() {
    if (mhFile) std::fclose(mhFile);
    mhFile = nullptr;
    EmptyBigBuf();
}

FILE* CurrentFile() { return mhFile; }

int RefreshBigBuf() {
    size_t n = SlotRead(mBigBuf, sizeof mBigBuf);
    SuperLongAdd(mTotalLogBytesRead, static_cast<uint32_t>(n));
    if (n == 0) {
        EmptyBigBuf();
        return 0;
    }
    mpBigBufCurPos = mBigBuf;
    mpBigBufLastPos = mBigBuf + n;
    return 1;
}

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
        char* q = p;
        while (q < limit && !IsEol(static_cast<unsigned char>(*q))) ++q;
        std::memcpy(mLineBuf + len, p, static_cast<size_t>(q - p));
        len += static_cast<size_t>(q - p);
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
    CopyText(mLineBuf, text ? text : "");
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

void ParseField() {
    char* p = mField.pFieldStart;
    if (*p == '\0') {
        SetEmptyField(p, p);
        return;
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
    // quote as closer therefore ends the value at the first one met.
    int quotes = 0;
    for (char* q = vs; *q; ++q) {
        if (*q == close && (quotes & 1) == 0) {
            *q = '\0';
            char* next = q + 1;
            if (close != ' ' && *next == ' ') ++next;
            SetValue(vs, static_cast<int>(q - vs), next);
            return;
        }
        if (*q == '"') ++quotes;
    }
    int len = static_cast<int>(std::strlen(vs));
    SetValue(vs, len, vs + len);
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
