// Whether two names of the log list lead to one and the same log.
//
// Two names are one log when they are the same file (same device and inode:
// a hard link, a symbolic link, a pattern that reaches a file twice) or when
// their contents are byte for byte the same (a copy kept under another
// name). Everything else is a log of its own, however alike its size and
// time span are: two one-line logs of one second routinely share both.
//
// The contents are looked at only when the recorded size and span already
// agree, which is rare between different logs; each file is then read
// through once for a checksum that is kept with its entry, so a directory
// of many alike files costs one read of each, and the files are compared
// byte by byte only when the checksums agree.
#pragma once

#include "logs/log_item.h"

/// Fills item's file identity (device and inode) from the file system; an
/// identity that cannot be learnt stays unknown (0, 0).
void LearnLogIdentity(LogSummaryItem& item);

/// Whether a and b name the same log (see above). May read both files and
/// keeps their checksums in the items; a file that cannot be read is no
/// copy of anything.
bool IsSameLog(LogSummaryItem& a, LogSummaryItem& b);
