// The program-wide state: the only variables that more than one module
// reads or writes. Everything else a module keeps is its own, behind its
// functions, and each stateful module has one reset; ResetRun
// (intake/run_state.h) puts the whole run back to its start.
#pragma once

#include <cstdint>

#include "tally/list_types.h"

/// Every registered top-level tally list, in registration order; the memory
/// accounting's reclaim chooses among them.
extern ListRegistry gListInfo;

// The memory accounting's counters, all 0 at program start. They are 64-bit
// so that a long run cannot overflow them (a 32-bit byte count wraps after
// about eight million records).
extern int64_t gSM_TotalBytesAllocated;    // every size handed out while enabled
extern int64_t gSM_CurrentBytesAllocated;  // handed out and not yet reclaimed
extern int64_t gSM_MaximumBytesAllocated;  // highest current count when a reclaim began
extern int64_t gSM_TotalBytesFreed;        // given back by all reclaims
