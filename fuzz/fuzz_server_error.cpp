// The fuzz build's error page: ServerError throws instead of ending the
// process, so the fuzzer survives inputs that rightly end a run with an
// error page (a date range that ends before it starts, a missing file).
// LogError writes nothing: the fuzzer has no error log.
#include "base/error_page.h"
#include "fuzz_support.h"

void LogError(const ReportSettings&, const char*) {}

void ServerError(int number, const CgiEnvironment&, ReportSettings& settings) {
    EndTallyweaveCleanup(settings);
    throw tw_fuzz::FuzzServerError{number};
}
