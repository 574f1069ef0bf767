// Fuzz target: a log file that may be an archive of any kind (gzip, bzip2,
// xz, zstd; intact, cut, corrupt, or plain text), read as the log set and
// the analysis pass read it.
//
// The input is written to a scratch file and read three times: line by line
// with the buffered reader, with the unbuffered one, and into records. Every
// line must be non-empty, within the line buffer and no longer than its
// limit; the bytes the buffered reader counts must not depend on how the
// lines were taken. The seeds are archives of the sample logs, whole and
// damaged.
#include <cstring>
#include <string>

#include "base/levelled.h"
#include "fuzz_support.h"
#include "logs/datetime.h"
#include "logs/line_reader.h"
#include "logs/log_format.h"
#include "logs/zidarire.h"

namespace {

double Counted() {
    SuperLong s = ZidarIre_GetTotalLogBytesRead();
    return SuperLongToDouble(s.high, s.low);
}

void CheckLine() {
    int len = LineLen();
    if (len <= 0 || len > LINE_MAX_CHARS) __builtin_trap();
    if (LineBuf()[len] != '\0') __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ZidarIre_InitTimeWindow();
    ZidarIre_ComputeGmtOffset();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tw_fuzz::ResetRunState();
    const char* path = tw_fuzz::WriteScratch(
        "archive", std::string_view(reinterpret_cast<const char*>(data), size));

    // Buffered lines, and the bytes counted for them.
    if (!OpenCurrentFile(path, "rb")) return 0;
    double before = Counted();
    size_t lines = 0;
    for (ReadLineFromBigBuf(); LineLen() != 0; ReadLineFromBigBuf()) {
        CheckLine();
        ++lines;
    }
    const double bytes = Counted() - before;
    CloseCurrentFile();

    // Unbuffered lines: the same decoded bytes give the same lines (both
    // readers drop the over-long ones).
    if (!OpenCurrentFile(path, "rb")) return 0;
    size_t unbuffered = 0;
    for (ReadLine(); LineLen() != 0; ReadLine()) {
        CheckLine();
        ++unbuffered;
    }
    if (unbuffered != lines) __builtin_trap();
    CloseCurrentFile();

    // The same file a second time gives the same count.
    if (!OpenCurrentFile(path, "rb")) return 0;
    before = Counted();
    for (ReadLineFromBigBuf(); LineLen() != 0; ReadLineFromBigBuf()) {
    }
    if (Counted() - before != bytes) __builtin_trap();
    CloseCurrentFile();

    // Records.
    ResetLevelledSettings();
    ResetLogFormat();
    SetSepType('S');
    if (!OpenCurrentFile(path, "rb")) return 0;
    LogRecord record;
    while (ZidarIre_ParseNextLine(record))
        if (!record.url) __builtin_trap();
    CloseCurrentFile();
    return 0;
}
