// How many reports run at once.
//
// A report may hold the server's processors and memory for a long time, so
// a site can bound how many run at the same time: the site key ReportSlots
// names a directory, MaxReports how many slots it has (the number of
// processors when 0 or less). A run takes a slot by locking one file
// "slot.N" of the directory (flock, without waiting) and keeps it until the
// process ends, whichever way it ends: the system drops the lock then, so a
// killed run never leaves a slot taken.
#pragma once

struct ReportSettings;

/// The number of slots in force: MaxReports, or the number of processors
/// when it is 0 or less; at most MAX_REPORT_SLOTS.
int ReportSlotCount(const ReportSettings& settings);

/// Takes a free slot for the rest of the process. Returns 1 when one was
/// free, or when the site names no directory (no bound); 0 when every slot
/// is taken or the directory cannot be used.
int TakeReportSlot(const ReportSettings& settings);

constexpr int MAX_REPORT_SLOTS = 1024;
