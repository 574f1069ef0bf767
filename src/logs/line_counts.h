// What the reader could and could not use: the data lines read from the log
// files of the report, those it could not understand, and the log files in
// which no line could be dated (no layout recognised).
//
// The counters are kept in one record, so that they can travel with the
// other tallies of a pass.
#pragma once

#include <cstdint>

struct LineCounts {
    uint64_t linesRead;           // data lines of the files read (not headers, comments or
                                  // lines left out for another virtual host or service)
    uint64_t linesNotUnderstood;  // data lines that gave no record and were not merely excluded
};

/// The counts of this run (reset by ResetLineCounts).
const LineCounts& ZidarIre_GetLineCounts();
/// Both counters and the file notes to zero.
void ResetLineCounts();
/// One data line read; understood false when it gave no record.
void CountLine(bool understood);

/// Notes one file of the log set as it is offered to the analysis: readable
/// when some line of it gave a time stamp, else its name is kept (the first
/// few) as a file whose layout was not recognised.
void NoteLogFile(const char* name, bool readable);
/// True when files were noted and none of them was readable.
bool NoLogFileReadable();
/// Files noted as unreadable, and the name of the i-th of the first few kept
/// (null beyond them).
int UnreadableLogCount();
const char* UnreadableLogName(int i);
constexpr int UNREADABLE_NAMES_KEPT = 8;
