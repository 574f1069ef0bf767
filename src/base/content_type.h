// The CGI header of a run. Its content type depends on the output the
// request asks for, which is known only once the form and the account's
// items are read; until then the header waits, and the first of the report,
// an information page or an error page writes it.
#pragma once

struct ReportSettings;

/// The header is to be written before the first output (CGI runs only).
void DeferContentType();

/// The output a run writes: settings.Output for a report, HTML otherwise.
int OutputOf(const ReportSettings& settings);

/// Writes the waiting header for settings' output, once: "text/html", or
/// "application/json" / "text/csv" with a download file name.
void WriteContentType(const ReportSettings& settings);
