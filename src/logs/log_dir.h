// Pattern expansion for the log set: one glob expansion at a time, walked
// match by match.
//
// A pattern is expanded with the system's glob, which sorts the matches. Only
// regular files are handed out (a symbolic link counts as the file it points
// to); directories, FIFOs, sockets and devices that a pattern happens to match
// are passed over, because opening a FIFO would stall the whole run. The
// caller rebuilds each full name from the pattern's own directory part, so
// only the last path component of a pattern may hold wildcards.
#pragma once

#include <cstdint>

#include "base/settings.h"

/// One match: its size and identity as the file system reports them and its
/// base name.
struct FindData {
    uint32_t size;
    uint64_t dev;  // device and inode of the file
    uint64_t ino;
    char name[TEXT_PATH];
};

/// Expands pattern and fills data with the first regular-file match.
/// Returns 0 (the handle) on success; -1 for an empty or null pattern, an
/// expansion error or no usable match, in which case nothing stays open.
int _findfirst(const char* pattern, FindData& data);
/// Fills data with the next regular-file match: 0, or -1 when none is left.
int _findnext(int handle, FindData& data);
/// Releases the expansion; always 0.
int _findclose(int handle);

/// dest = pattern up to and including its last '/', or empty when it has none
/// (cut to 259 characters).
void MakeDirWithSlash(char (&dest)[TEXT_PATH], const char* pattern);
