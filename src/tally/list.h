// Tally lists: each distinct key once, with its hit count.
//
// While entries are added a list stays in ascending key order under its
// comparison (byte-wise, or case-blind when casefold is set; a case-folded
// entry keeps the case first seen). SortList orders it by descending count,
// ties in descending key order. Every top-level list is registered in
// gListInfo so the memory accounting can drop rarely seen entries.
//
// Keys longer than 243 characters are cut to 243 before they are compared,
// so all keys sharing those characters count as one entry. Each list carries
// a lookup index (a hash table over an ordered tree threaded through the
// entries), so adding costs O(1) for a known key and O(log n) for a new one,
// while the next links keep the ascending key order. A list keeps the
// comparison of its first add_item call.
#pragma once

#include <cstddef>
#include <cstdint>

struct ListIndex;  // the lookup index of one list (private to the module)

struct TallyItem {
    char* name;  // the key, at most 243 characters, owned by the entry
    int32_t count;
    TallyItem* next;
    TallyItem* sublist;
    ListIndex* subindex;  // index of the sub-list; null when it has none
    // The entry's place in its list's lookup index.
    TallyItem* left;
    TallyItem* right;
    uint32_t hash;
    int16_t height;
    uint16_t length;  // characters in name
    // Entries in the chain that starts here when this entry heads its list;
    // -1 for every other entry and whenever the length is not known.
    int32_t chain_length;
};

struct ListInfo {
    TallyItem** head;
    const char* title;
    int32_t entries;
    int32_t reclaimed;
    ListInfo* next;
    ListIndex* index;  // index of the top-level list
};

struct ListRegistry {
    ListInfo* first;
    ListInfo* last;
};
extern ListRegistry gListInfo;

/// Sets *head to null, registers a new ListInfo with title (which must
/// outlive the list) and stores it in *info_out.
void init_list(TallyItem** head, ListInfo** info_out, const char* title);
/// Counts one occurrence of key (and of subkey in its sub-list). info is the
/// top-level list's record; parent is the owning entry for a sub-list.
void add_item(TallyItem** head, ListInfo* info, const char* key, const char* subkey,
              TallyItem* parent, int casefold);
/// Relinks the list by descending count; returns the new first entry.
TallyItem* SortList(TallyItem* head);
int32_t list_length(const TallyItem* head);
int32_t TotalList(const TallyItem* head);
/// Frees every entry and its sub-list.
void destroy(TallyItem* head);
/// Frees every ListInfo of the registry (and the lookup index of its list;
/// the entries themselves are freed by destroy), then empties gListInfo.
void destroyListInfo();

/// Maximum characters of a key; longer keys are cut before comparison.
constexpr size_t LIST_KEY_MAX = 243;

/// For the memory accounting: releases one entry's own storage and the index
/// of its sub-list, not the entries of its sub-list. The entry must already
/// be unlinked.
void free_item(TallyItem* item);
/// For the memory accounting: rebuilds the lookup index of info's list from
/// *info->head after entries were unlinked from it (the list must still be in
/// key order).
void reindex_list(ListInfo* info);
