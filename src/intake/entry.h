// Program entry: runs one request from start to end.
//
// The entry point owns the run's settings record and CGI environment record,
// tells a shell run from a web-server run, picks the page, feeds every form
// pair or argument to the parameter table, reads the configuration file and
// then writes either an information page or the report.
#pragma once

struct ReportSettings;

/// Runs the whole request; returns the process's exit status (0 after a
/// report; other endings leave through exit with their own status).
int TallyweaveMain(int argc, char** argv);

/// Lowers the scheduling priority by settings.Priority when it is 1 to 19.
void MakeNice(const ReportSettings& settings);
