// The configuration file reader.
//
// tallyweave.conf holds site keys ("Key=value" lines) and user accounts
// (lines beginning "user=name;" followed by ";"-separated report parameters).
// ParseConfigFile reads it once per run with its own block and line buffers:
// site keys are applied in file order, and every account line that names the
// visitor's account is applied item by item through the parameter table.
#pragma once

#include <cstdio>

#include "base/settings.h"

struct CgiEnvironment;

/// Reads the configuration file named by settings.ConfigFile (falling back to
/// "tallyweave.conf"); returns 1 when an account line matched Username, else
/// 0. Raises error 9 when no file opens in the report and remote-debug modes.
int ParseConfigFile(ReportSettings& settings, const CgiEnvironment& env);

/// Applies the items of one account line (up to its first CR or LF) with the
/// source "ini" at level 4, "%user%" replaced by Username in every item.
void ParseUserData(const char* line, ReportSettings& settings, const CgiEnvironment& env);

/// Opens a configuration file for reading; null when it is missing,
/// unreadable or not a regular file (a directory, a pipe). The caller closes it.
FILE* OpenConfigFile(const char* name);

/// Removes one trailing backslash or, failing that, one trailing slash.
void TrimTrailingBackslash(char* text);

/// Start of a run: no file open, SmartParsing off.
void ResetConfigReader();
