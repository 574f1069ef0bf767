// Placeholder until the numbered pages are written out in full.
#include "html/error_page.h"

#include <cstdio>
#include <cstdlib>

#include "html/html_out.h"
#include "intake/settings.h"

void LogError(const ReportSettings&, const char*) {}

void ServerError(int number, const CgiEnvironment&, ReportSettings& settings) {
    fprintf(Out(), "<html>\n<head>\n<title>Tallyweave: Error #%d</title>\n</head>\n", number);
    fflush(Out());
    EndTallyweaveCleanup(settings);
    std::exit(0);
}
