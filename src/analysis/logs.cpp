// PLACEHOLDER for the analysis pass; replaced when the report arrives.
#include "analysis/logs.h"

#include <cstdio>

#include "html/html_out.h"

void AnalyzeLogs(ReportSettings&, const CgiEnvironment&) {
    fprintf(Out(), "<p>The report body is not built yet.</p>\n</body>\n</html>\n");
}
