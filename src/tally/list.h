// Tally lists: each distinct key once, with its hit count.
//
// A list's key order (ascending under its comparison: byte-wise, or
// case-blind when casefold is set; a case-folded entry keeps the case first
// seen) is kept lazily: add_item puts a new entry at the front of the chain
// without looking for its place, and order_list restores the ascending key
// order when the chain is to be read that way (the memory accounting's
// reclaim does so). Every entry is on the chain at all times, so
// list_length, TotalList and destroy work in any order. SortList orders a
// list by descending count, ties in descending key order, whatever order the
// chain was in; SortListFirst puts only the first entries of that order in
// place, for a reader of those alone. Every top-level list is registered in gListInfo so the
// memory accounting can drop rarely seen entries.
//
// Keys longer than 243 characters are cut to 243 before they are compared,
// so all keys sharing those characters count as one entry. Each list carries
// a hash index over its entries, so adding costs O(1). A list keeps the
// comparison of its first add_item call.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tally/list_reclaim.h"
#include "tally/list_types.h"
#include "tally/tally_state.h"

/// Sets *head to null, registers a new ListInfo with title (which must
/// outlive the list) and stores it in *info_out.
void init_list(TallyItem** head, ListInfo** info_out, const char* title);
/// Counts one occurrence of key (and of subkey in its sub-list). info is the
/// top-level list's record; parent is the owning entry for a sub-list.
void add_item(TallyItem** head, ListInfo* info, const char* key, const char* subkey,
              TallyItem* parent, int casefold);
/// One pending occurrence for add_items: the arguments of an add_item call
/// on a top-level list, with the key's length when the caller knows it.
struct PendingAdd {
    TallyItem** head;
    ListInfo* info;
    const char* key;     // counted as its first len characters
    size_t len;          // LIST_KEY_MEASURE: up to the key's NUL
    const char* subkey;  // counted in the entry's sub-list; null for none
    int casefold;
    uint32_t hash;  // filled in by add_items
};
/// Measures and hashes a pending occurrence (len and hash are filled in)
/// and asks the processor for the index slot add_items will read first, so
/// that it arrives while the caller goes on. Its key must stay unchanged
/// until add_items; a len must not reach past the key's NUL.
void prepare_add(PendingAdd& add);
/// The hash prepare_add gives a key of len characters (at most
/// LIST_KEY_MAX) in a list of the comparison casefold. A caller that keeps
/// a table of its own over the same keys takes the hash here and hands it to
/// prepare_add_hashed, so that each key is hashed once.
uint32_t list_key_hash(const char* key, size_t len, int casefold);
/// prepare_add for an occurrence whose len (1 to LIST_KEY_MAX, not past the
/// key's NUL) and hash (list_key_hash of the key under add.casefold) are
/// filled in already.
void prepare_add_hashed(PendingAdd& add);
/// Asks the processor for the entries that the slots of n prepared
/// occurrences name (best after those slots had time to arrive), so that
/// add_items finds them in the cache.
void prefetch_entries(const PendingAdd* adds, int n);
/// Counts the n prepared occurrences in their order, exactly as n add_item
/// calls (with parent null) would. Calls for several records may follow one
/// another; between prepare_add and add_items the lists may change (other
/// occurrences counted, entries reclaimed). Keys and subkeys must stay
/// unchanged until it returns.
void add_items(PendingAdd* adds, int n);
/// add_items, returning the entry that counted the last occurrence (null
/// when n is 0 or its key is empty); it stays where it is until the memory
/// accounting drops it.
TallyItem* add_items_last(PendingAdd* adds, int n);
/// Counts count occurrences of the key of len characters (cut to
/// LIST_KEY_MAX; it need not end in a NUL), of the letter-case rule fold,
/// into the list at *head as merge_list counts one entry of its chain; parent
/// is the owning entry when *head is a sub-list. Returns the entry that holds
/// them, or null (nothing counted) for an empty key or a count below 1.
TallyItem* merge_entry(TallyItem** head, ListInfo* info, const char* key, size_t len, int32_t count,
                       int fold, TallyItem* parent);
/// merge_entry for a merger that takes numbered parts (consecutive runs of
/// the counted lines, numbered in the lines' order) in any order: from is the
/// number of the part the key comes from. An entry keeps the spelling of
/// the lowest part that holds its key, so once every part is merged the
/// list is, entry for entry and spelling for spelling, the one merging them
/// in their order gives; counts add up (saturating) in any order. Every
/// entry of the list must have been merged this way.
TallyItem* merge_entry_from(TallyItem** head, ListInfo* info, const char* key, size_t len,
                            int32_t count, int fold, TallyItem* parent, uint32_t from);
/// Counts every entry of the chain from (and of its sub-lists) into the
/// list at *head with its count, as if its occurrences were added one by
/// one after those already counted; parent is the owning entry when *head is
/// a sub-list. from is left as it was.
void merge_list(TallyItem** head, ListInfo* info, const TallyItem* from, TallyItem* parent);
/// What adopt_sorted_chains took: entries of the list itself, and of their
/// sub-lists.
struct TakenEntries {
    int64_t top;
    int64_t sub;
};
/// Takes the n chains (detached entries: plain heap blocks laid out as the
/// list's own, each chain in SortList's order, no key in two chains) as the
/// whole of the empty top-level list at *head: they are merged into one
/// chain in SortList's order, and its entries become the list's; the chains'
/// slots are emptied. The memory accounting is left to the caller
/// (smart_count_records with what is returned), so lists of their own may be
/// taken at the same time on several threads. A list that is not empty
/// counts the chains entry by entry instead (accounted as it goes; nothing
/// is returned).
TakenEntries adopt_sorted_chains(TallyItem** head, ListInfo* info, TallyItem** chains, int n);
/// Whether the len characters at a and b are the same: the comparison a
/// lookup makes once a slot's hash and length agree with the key's. Reads
/// nothing past the len characters of either.
bool list_keys_equal(const char* a, const char* b, size_t len);
/// Relinks the list by descending count, equal counts in descending key
/// order under the list's comparison; returns the new first entry. A chain
/// in that order already is left as it is, after one pass over it; none at
/// all when it was sorted or taken in order (adopt_sorted_chains) and
/// nothing was counted into it since.
TallyItem* SortList(TallyItem* head);
/// Relinks the list so that it leads with what a reader of its first
/// entries in SortList's order needs: the entries of the first `first`
/// places of that order that count at least least, in that order, and then
/// every other entry in no known order; returns the new first entry and
/// stores in *sorted (may be null) how many lead. Costs one pass over the
/// chain and a sort of the leading entries; a chain that was sorted whole
/// already is left as it is. first SIZE_MAX asks for every entry that
/// counts at least least; with least 1 or below too, it sorts as SortList.
TallyItem* SortListFirst(TallyItem* head, size_t first, int32_t least, size_t* sorted = nullptr);
/// SortListFirst for the top-level list of info whose chain starts at head,
/// with the same leading entries; the entries are taken from the list's
/// index where it holds them all (read straight through, which is several
/// times quicker than walking a long chain), so the rest follows in the
/// index's order.
TallyItem* SortListFirstByIndex(const ListInfo* info, TallyItem* head, size_t first, int32_t least,
                                size_t* sorted = nullptr);
/// Cuts the chain after its first keep entries, which are to be in
/// SortList's order (as SortListFirst leaves those it counts in *sorted);
/// returns the entries after them as a chain of their own, in no known
/// order. head (or null when keep is 0) stays the first entry of the list.
TallyItem* cut_list(TallyItem* head, size_t keep);
int32_t list_length(const TallyItem* head);
/// Puts the entries of the top-level list of info, whose chain starts at
/// head, into out (room of them at most) in the order of the list's index
/// rather than the chain's: the index is read straight through, so the
/// entries are known at once, where a walk along the chain waits for each
/// entry before it knows the next. Returns how many it put: 0 when the
/// list is empty, or when the index does not hold exactly the chain's
/// entries or they do not fit (the caller walks the chain then).
size_t list_index_entries(const ListInfo* info, const TallyItem* head, const TallyItem** out,
                          size_t room);
int32_t TotalList(const TallyItem* head);
/// Frees every entry and its sub-list.
void destroy(TallyItem* head);
/// Frees every ListInfo of the registry (and the lookup index of its list;
/// the entries themselves are freed by destroy), then empties gListInfo.
void destroyListInfo();

/// Maximum characters of a key; longer keys are cut before comparison.
constexpr size_t LIST_KEY_MAX = 243;
/// PendingAdd::len for a key whose length add_items is to measure.
constexpr size_t LIST_KEY_MEASURE = ~static_cast<size_t>(0);
