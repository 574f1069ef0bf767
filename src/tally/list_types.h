// The records of the tally lists: an entry, a list's registration record and
// the registry of every top-level list. The list module (tally/list.h) owns
// them; the memory accounting reads them to choose what to reclaim.
#pragma once

#include <cstddef>
#include <cstdint>

struct ListIndex;  // the lookup index of one list (private to the module)

// The key is stored right behind the record, and the count last in it, so
// that counting a known key touches one stretch of memory.
struct TallyItem {
    char* name;  // the key, at most 243 characters, owned by the entry
    TallyItem* next;
    TallyItem* sublist;
    ListIndex* subindex;  // index of the sub-list; null when it has none
    // Kept in the entry that heads its chain; -1 in every other entry and
    // whenever the figure is not known:
    int32_t chain_length;  // entries in the chain
    int32_t unordered;     // entries at the front not yet in key order (the
                           // rest is in ascending key order)
    uint32_t hash;
    uint16_t length;   // characters in name
    uint8_t casefold;  // the comparison of the entry's list (1: case-blind)
    // 1 in the entry that heads its chain when the chain is known to be in
    // SortList's order (sorted or taken in that order, nothing counted
    // since); 0 otherwise and in every other entry.
    uint8_t count_ordered;
    int32_t count;
    // It fills what would be padding, so the record keeps its size. Mergers
    // and the record loop never work on the same entries, so they share it.
    union {
        // A merger's lists only (merge_entry_from): the lowest part number
        // the entry was merged from, whose spelling it keeps.
        uint32_t merged_from;
        // Counting records only: a number the record loop gives the entry to
        // find a row of its own by (0 in a new entry). The list never reads it.
        uint32_t byte_row;
    };
};

struct ListInfo {
    TallyItem** head;
    const char* title;
    int32_t entries;
    int32_t reclaimed;
    ListInfo* next;
    ListIndex* index;  // index of the top-level list
    // The chunk the list's entries are being packed into (tally/entry_arena.h):
    // where the next goes, the room left, and the chunk's size.
    char* arena_at;
    size_t arena_left;
    size_t arena_chunk;
};

struct ListRegistry {
    ListInfo* first;
    ListInfo* last;
};
