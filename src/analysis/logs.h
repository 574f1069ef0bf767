// PLACEHOLDER: the analysis pass (reading the account's logs and writing the
// report body) is built in its own branch; this stand-in is replaced when it
// is merged.
#pragma once

struct ReportSettings;
struct CgiEnvironment;

/// Writes the report body and footer (placeholder: a note and the page end).
void AnalyzeLogs(ReportSettings& settings, const CgiEnvironment& env);
