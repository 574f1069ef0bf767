// Opening the files a site names (error log, passwords file, networks
// file, configuration file) so that whatever else sits under such a name
// cannot stall or bend a run.
//
// The name is opened without blocking, so a FIFO with no writer (or no
// reader) returns at once instead of holding every run; then the open file
// itself is checked, so a FIFO, device or directory is closed again and
// treated as missing. A symbolic link counts as the file it points to.
#pragma once

#include <cstdio>

/// Opens name for reading (mode "r") or for appending (mode "a", created
/// with the usual permissions when missing) when it is a regular file.
/// Returns a stream the caller closes, or null for a missing, unopenable or
/// not regular file and for any other mode.
FILE* OpenRegularFile(const char* name, const char* mode);
