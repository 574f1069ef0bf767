// The log-range summary file (".TWS") of a log directory.
//
// For every log file of the list it keeps the size and the first and last
// time stamps found in it, one record line per file after eight header
// lines, so that the next run can trust an archived file whose name and size
// are unchanged instead of opening it. A record line is
// "size,first,last,name"; the name runs to the end of the line and may hold
// commas. Only this program reads and writes the file.
#pragma once

#include "base/settings.h"

/// The version text written to, and required in, the summary file.
constexpr const char* SUMMARY_VERSION = "1.4.3";

/// Reads the summary file at path (empty: none) into the log list, with
/// its own file and line reader: each record line becomes an entry in the "from summary" state. A
/// missing file adds nothing; a header of another version or epoch stops the
/// reading at that line.
void ReadSummaryFile(const char* path);

/// Writes the header and the whole log list to the summary file target. The text
/// goes to a temporary file in the same directory (".NAME.TWS.XXXXXX", a
/// name log patterns do not match) that is then renamed over the old one,
/// so a concurrent run never reads a half-written file; on any failure the
/// old file stays as it was and nothing is reported.
void WriteSummaryFile(const char* target, const ReportSettings& settings);

/// Removes the temporary files of the summary file target that runs killed before
/// their rename left behind: those of this program's user older than a
/// minute, named ".NAME.TWS.XXXXXX" or, as earlier runs named them,
/// "NAME.TWS.XXXXXX". Errors are ignored.
void RemoveStaleSummaryTemporaries(const char* target);

/// Whether a base name has the form of a temporary summary file
/// (".NAME.TWS.XXXXXX"); discovery never takes such a file for a log.
bool IsSummaryTemporaryName(const char* name);

/// dest = default summary name for pattern: its last path component with '*'
/// -> 's', '?' -> 'q', letters and digits kept, anything else -> '_';
/// "summary" when the pattern has no '/' or ends in one.
void CreateDefaultSummaryName(char (&dest)[TEXT_PATH], const char* pattern);
