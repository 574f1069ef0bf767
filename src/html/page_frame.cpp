// PLACEHOLDER for the report page frame; replaced when the report arrives.
#include "html/page_frame.h"

#include <cstdio>

#include "html/html_out.h"
#include "intake/settings.h"

void PrintHead(ReportSettings& settings, const CgiEnvironment&) {
    fprintf(Out(), "<html>\n<head>\n<title>");
    WriteEscaped(settings.Title);
    fprintf(Out(), "</title>\n</head>\n<body>\n<h1>");
    WriteEscaped(settings.Title);
    fprintf(Out(), "</h1>\n");
}
