// Memory accounting of the tally lists ("smart memory").
//
// Tally entries are allocated through smart_alloc, which counts them in whole
// records of SM_RECORD_BYTES bytes. When an allocation is refused, or the
// configured maximum has been reached, smart_free drops the least-counted
// entries of the longest registered list (in key order, threshold by
// threshold, never below SmartMemoryKeepEntries entries per list) until the
// configured amount has been given back, and the allocation is tried again.
// The maximum is a trigger, not a cap: the allocation after a reclaim is
// made whatever the count is then. With the accounting disabled allocation
// is the plain heap allocation and nothing is counted.
//
// Blocks from smart_alloc and smart_strdup are released with std::free; an
// entry from smart_alloc_record with free_item (it may be room among its
// list's entries, tally/entry_arena.h, rather than a heap block).
#pragma once

#include <cstddef>
#include <cstdint>

#include "tally/tally_state.h"

struct ReportSettings;
struct ListInfo;
struct TallyItem;

/// The nominal size of one tally entry in the counters, whatever its real size.
constexpr int32_t SM_RECORD_BYTES = 256;

// The counters it keeps are program-wide: tally/tally_state.h.

/// Copies the four SmartMemory settings (the maximum kept in bytes, 0 for
/// none: any value below 500 KB means no maximum) and sets the counters to 0.
/// Called once per analysis pass, before the lists are created.
void smart_memory_init(const ReportSettings& settings);

/// Whether a maximum is in force (the accounting enabled, with a maximum):
/// then the lists' entries are dropped as they grow, not only when the heap
/// refuses an allocation.
bool smart_memory_bounded();

/// Returns a block of size bytes or null. info is the list the block is for;
/// parent is null for a top-level entry (then info->entries rises by one
/// while enabled), else the entry whose sub-list receives it. parent is never
/// dropped by the reclaim this call may start. Counts size bytes.
void* smart_alloc(size_t size, ListInfo* info, TallyItem* parent);

/// Same as smart_alloc, but counts the block as one SM_RECORD_BYTES record
/// whatever its real size. The tally lists allocate their entries with it;
/// the block is room among info's entries where that can be had.
void* smart_alloc_record(size_t size, ListInfo* info, TallyItem* parent);

/// Counts entries taken into info's list whole (blocks made outside the
/// accounting) as smart_alloc_record would have counted each of them: top
/// entries of the list itself, sub entries of its entries' sub-lists.
/// Nothing is allocated or reclaimed.
void smart_count_records(ListInfo* info, int64_t top, int64_t sub);

/// Returns a heap copy of text (the caller owns it and frees it with
/// std::free), or null for a null text or when no memory can be had even
/// after a reclaim. Counts nothing.
char* smart_strdup(const char* text);

/// The reclaim: drops rarely seen entries as described above; keep (may be
/// null) is never dropped. Called by smart_alloc and smart_strdup.
void smart_free(TallyItem* keep);

/// A plain heap block outside the accounting (null when refused); used for
/// working memory that may fail without harm. Released with std::free.
void* smart_plain_alloc(size_t size);

/// Test seam: the next count heap allocations made through this module are
/// refused (a negative count refuses all of them until this is called with 0).
void smart_memory_refuse(int32_t count);
