// Shared pieces of the fuzz targets.
//
// Each target runs one input through a parser of the system and must leave
// nothing behind for the next input: ResetRun puts the settings record, the
// levelled settings and the filter tables back to the start of a run, and
// EndRun frees what the input made the settings own. Files the parsers read
// by name are written to one scratch file per process and target.
//
// ServerError ends a real run with exit(0), which would end the fuzzer too.
// The fuzz build links fuzz_server_error.cpp instead of the error-page
// module: its ServerError throws FuzzServerError, which the targets catch,
// so an input that leads to a fatal-but-valid error page simply ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/settings.h"
#include "intake/cgi_lib.h"

namespace tw_fuzz {

/// Thrown by the fuzz build's ServerError; carries the error number.
struct FuzzServerError {
    int number;
};

/// Puts settings, env and every module's run state back to the start of a
/// run, and points the page output at /dev/null.
void ResetRun(ReportSettings& settings, CgiEnvironment& env);
/// The same for a target that needs no settings record of its own.
void ResetRunState();
/// Releases what the run made settings own, and the filter tables.
void EndRun(ReportSettings& settings);

/// The directory scratch files go to: $TW_FUZZ_SCRATCH when it is set and
/// short, else /tmp.
const char* ScratchDir();
/// Writes bytes to this process's scratch file for `tag` and returns its
/// path (shorter than 100 characters). The file is rewritten per input.
const char* WriteScratch(const char* tag, std::string_view bytes);
/// Creates this process's scratch directory for `tag` and makes it the
/// working directory; aborts when that fails.
void EnterScratchDir(const char* tag);

/// Splits data at its first NUL byte: the part before (cut to `max`
/// characters) and everything after. Without a NUL, `head` is empty and
/// `rest` is all of data.
void SplitAtNul(const uint8_t* data, size_t size, std::string& head, std::string_view& rest,
                size_t max);

}  // namespace tw_fuzz
