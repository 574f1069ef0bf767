// The list of the account's log files for one run: the records of the
// summary file first, then what discovery finds on disk, each name once.
// The summary reader and the discovery of the log set both fill it; the log
// set walks it.
#pragma once

#include "logs/log_item.h"

/// Head of the list (null when empty); valid until FreeLogsList.
LogSummaryItem* LogsListHead();
/// The entry of that name, or null.
LogSummaryItem* LogsListFind(const char* name);
/// Adds a copy of a file found on disk: an entry of the same name is
/// overwritten in place; a different name that holds the same log (same
/// file, or the same bytes: logs/log_identity.h) keeps it out; otherwise it
/// goes to the tail. A failed allocation adds nothing.
void LogsListAppend(const LogSummaryItem& item);
/// Adds a copy of a record of the summary file: an entry of the same name is
/// overwritten, every other record goes to the tail. The records are the
/// list of an earlier run, whose duplicates were kept out when the files
/// were scanned; they carry no file identity, and testing their contents
/// would open the archives the summary file exists to spare. A file found on
/// disk later in the run is still tested against them.
void LogsListAppendRecord(const LogSummaryItem& item);
/// Removes the entries in the given state; true when any was removed.
bool LogsListRemoveState(int state);
/// Frees every entry.
void FreeLogsList();
