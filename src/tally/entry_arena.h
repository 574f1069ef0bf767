// Room for tally entries, carved from large chunks that each list owns.
//
// A list's entries (and those of its entries' sub-lists) are packed one
// after the other in chunks of its own, so counting into one list touches
// a few pages of that list alone rather than pages shared with every other
// list, and making an entry costs a pointer bump. The chunks come from one
// reservation of address space made on first use, so whether a block is an
// entry's room is a range test. Room taken is never given back one entry
// at a time (releasing an entry leaves its room unused); a process that
// has released every list whose entries it made since a mark may take the
// room back to that mark at once. When the reservation cannot be had or is
// used up, no room is given and the caller takes heap blocks instead.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tally/list_types.h"

/// Room for size bytes (8-byte aligned) among info's entries, or null when
/// none can be had. Safe on several threads at once for distinct lists.
void* arena_take(ListInfo* info, size_t size);
/// Whether p lies in room that arena_take gave.
bool arena_holds(const void* p);
/// Where the reservation is used up to: a mark for arena_rewind, and, as a
/// difference of two marks, the bytes given to lists in between.
size_t arena_mark();
/// Takes back every chunk given to lists since mark (their pages stay, to
/// be used again); every list that got room since must be gone.
void arena_rewind(size_t mark);
