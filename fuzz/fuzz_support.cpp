// Shared pieces of the fuzz targets: run reset and scratch files.
#include "fuzz_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "analysis/filter.h"
#include "base/html_out.h"
#include "base/levelled.h"
#include "intake/run_state.h"

namespace tw_fuzz {

void ResetRun(ReportSettings& settings, CgiEnvironment& env) {
    // Opened on the first call and kept for the life of the process, so later inputs reuse one
    // stream.
    static FILE* devNull = std::fopen("/dev/null", "w");
    ::ResetRun(settings, env);
    SetOut(devNull);
}

void ResetRunState() {
    ReportSettings settings;
    CgiEnvironment env;
    tw_fuzz::ResetRun(settings, env);
    EndTallyweaveCleanup(settings);
}

void EndRun(ReportSettings& settings) {
    EndTallyweaveCleanup(settings);
    FreeDomainsNow();
    FreeFileTypesNow();
}

const char* ScratchDir() {
    const char* dir = std::getenv("TW_FUZZ_SCRATCH");
    // With 59 characters here and a 7-digit process id, the names built below take 75 before the
    // tag, leaving it 24 of the 100-byte buffers.
    return (dir && *dir && std::strlen(dir) < 60) ? dir : "/tmp";
}

const char* WriteScratch(const char* tag, std::string_view bytes) {
    // Each call overwrites this buffer, so a caller must copy a path it needs beyond the next
    // call.
    static char path[100];
    snprintf(path, sizeof path, "%s/twfuzz_%ld_%s", ScratchDir(), static_cast<long>(getpid()), tag);
    FILE* f = std::fopen(path, "wb");
    if (!f) return path;
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
}

void EnterScratchDir(const char* tag) {
    char dir[100];
    snprintf(dir, sizeof dir, "%s/twfuzz_%ld_%s", ScratchDir(), static_cast<long>(getpid()), tag);
    // The result is ignored because the directory may already exist; chdir decides.
    mkdir(dir, 0700);
    if (chdir(dir) != 0) std::abort();
}

void SplitAtNul(const uint8_t* data, size_t size, std::string& head, std::string_view& rest,
                size_t max) {
    const char* text = reinterpret_cast<const char*>(data);
    const void* nul = std::memchr(text, '\0', size);
    if (!nul) {
        head.clear();
        rest = std::string_view(text, size);
        return;
    }
    size_t n = static_cast<size_t>(static_cast<const char*>(nul) - text);
    // "abcd", NUL, "xy" with max 3 gives head "abc" and rest "xy": the "d" is dropped. A leading
    // NUL also empties head, but rest is then shorter than data.
    head.assign(text, n < max ? n : max);
    rest = std::string_view(text + n + 1, size - n - 1);
}

}  // namespace tw_fuzz
