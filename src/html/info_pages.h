// Pages that need no account: about, credits, the remote view of the
// configuration file, and the help text for shell use.
//
// About and credits come as HTML for a web request and as plain text for a
// shell run (env.CommandLine); the remote-debugging page is always HTML and
// the help always text. Each writes to Out() and returns.
#pragma once

struct ReportSettings;
struct CgiEnvironment;

/// Writes the about page (version, platform and the uname facts).
void AboutPage(const ReportSettings& settings, const CgiEnvironment& env);
/// Writes the credits page.
void CreditsPage(const ReportSettings& settings, const CgiEnvironment& env);
/// Writes the configuration file as an HTML page when the site allows it,
/// every line escaped and every account's password value masked.
void RemoteDebug(const ReportSettings& settings, const CgiEnvironment& env);
/// Writes the command-line help text.
void CommandLineHelp();
