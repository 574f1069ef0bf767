// The progress line of a shell run: while the analysis pass reads, one line
// on standard error tells which file is being read, how many lines and bytes
// have been read, how fast, and for a plain file how much of it.
//
// The line is shown only to a person watching: a shell run whose standard
// error is a terminal, unless the environment variable TALLYWEAVE_PROGRESS
// is "0", "no" or "off". A CGI run, a run whose standard error is a pipe or a
// file (cron, scripts) and the page itself never see it. It is redrawn in
// place (carriage return, then clear to the end of the line) at most four
// times a second; the pass calls it only when a file is opened and every
// 1001 records, so the clock is read that seldom too. Once drawn, the line
// is cleared by ClearProgressLine, and at process exit should the run end
// before that.
#pragma once

#include <cstddef>

#include "analysis/logs.h"

struct CgiEnvironment;

/// True when this run shows the progress line (see above).
bool ProgressLineWanted(const CgiEnvironment& env);

/// Sets the progress callback of observer to the line's writer; its other
/// callback is left as it is. One line per process.
void AttachProgressLine(PassObserver& observer);

/// Clears the line from the terminal if it was drawn; safe to call again.
void ClearProgressLine();

/// The text of the line for now after seconds of reading, fitted into
/// columns - 1 characters (so the terminal never wraps it) and capacity - 1
/// bytes; always terminated. Bytes of the file name outside printable ASCII
/// become '?', so a name cannot send the terminal a control sequence.
/// Returns the text's length.
size_t FormatProgressLine(char* out, size_t capacity, const PassProgress& now, double seconds,
                          int columns);
