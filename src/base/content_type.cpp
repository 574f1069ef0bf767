// The deferred CGI header; see content_type.h.
#include "base/content_type.h"

#include <cstdio>

#include "base/html_out.h"
#include "base/settings.h"

namespace {

// Set by DeferContentType and cleared by the first WriteContentType, so an error page that follows
// a started report adds no second header.
bool gPending = false;

}  // namespace

void DeferContentType() { gPending = true; }

// A nonzero Mode gives HTML whatever Output holds, as does any Output other than JSON or CSV.
// ServerError picks its body format here too, so header and body agree.
int OutputOf(const ReportSettings& settings) {
    if (settings.Mode != 0) return OUTPUT_HTML;
    return settings.Output == OUTPUT_JSON || settings.Output == OUTPUT_CSV ? settings.Output
                                                                           : OUTPUT_HTML;
}

void WriteContentType(const ReportSettings& settings) {
    if (!gPending) return;
    gPending = false;
    switch (OutputOf(settings)) {
        case OUTPUT_JSON:
            // The empty line from the double newline ends the header; what follows is the body.
            fprintf(Out(),
                    "Content-type: application/json; charset=utf-8\n"
                    "Content-Disposition: attachment; filename=\"tallyweave-report.json\"\n\n");
            break;
        case OUTPUT_CSV:
            fprintf(Out(),
                    "Content-type: text/csv; charset=utf-8\n"
                    "Content-Disposition: attachment; filename=\"tallyweave-report.csv\"\n\n");
            break;
        default:
            fputs(CGI_CONTENT_TYPE, Out());
            break;
    }
}
