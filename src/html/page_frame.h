// PLACEHOLDER: the report page frame (page head, summary box, footer) is
// written in its own branch; this stand-in only lets a report run end with a
// valid page until it is merged, and is replaced then.
#pragma once

struct ReportSettings;
struct CgiEnvironment;

/// Writes the head of the report page (placeholder: title only, escaped).
void PrintHead(ReportSettings& settings, const CgiEnvironment& env);
