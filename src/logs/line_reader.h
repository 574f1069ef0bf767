// The lowest layer of the log reader: one current file, a fixed read buffer,
// one line buffer and one field cursor for the whole program.
//
// Lines are delivered without CR or LF and never empty; a line longer than
// 1535 characters is cut and its rest discarded. The field cutters work in
// place: they write a NUL over the separator that ends a field, so field
// values are terminated texts inside the line buffer, valid until the next
// line is read. The buffered reader counts every byte it reads in a SuperLong.
// A gzip file is read inflated, transparently: every reader below sees (and
// the counter counts) the bytes after decompression.
#pragma once

#include <cstdint>
#include <cstdio>

constexpr int LINE_BUF_SIZE = 1536;  // 1535 characters and the NUL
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

/// The current file slot. Opening closes any file already current and empties
/// the read buffer; a file beginning with the gzip magic number is then read
/// through zlib. Returns false when the file cannot be opened.
bool OpenCurrentFile(const char* path, const char* mode);
/// Closes the current file, if any, and empties the read buffer.
void CloseCurrentFile();
/// The current file, or null. For a compressed file this is the file on disk:
/// its position and size are those of the compressed bytes.
FILE* CurrentFile();
/// True when the current file is a gzip file, read inflated: it can only be
/// read forwards, through the readers below.
bool CurrentFileIsCompressed();

/// Buffered line read from the current file (8192-byte refills, counted).
void ReadLineFromBigBuf();
void ReadRestOfLineFromBigBuf();
/// Refills the read buffer; returns 1 when bytes were read, 0 at end of file.
int RefreshBigBuf();
/// Bytes of the last refill the buffered reader has not delivered yet, so
/// that a caller who knows where the refills began knows where it stands.
int BigBufUnread();
/// Unbuffered line read (one library read per character), not counted.
void ReadLine();
void ReadRestOfLine();

/// The current line (terminated, inside the module's buffer) and its length;
/// length 0 means no line (end of file).
char* LineBuf();
int LineLen();
/// Puts text (cut to 1535 characters) into the line buffer as the current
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
