// The start of a run: every module's state back to where a fresh process
// has it. main calls it before anything else; the tests' fixtures and the
// fuzz targets call it before each case.
#pragma once

struct ReportSettings;
struct CgiEnvironment;

/// Resets every stateful module, frees what an earlier run left, and fills
/// settings and env with their defaults.
void ResetRun(ReportSettings& settings, CgiEnvironment& env);
