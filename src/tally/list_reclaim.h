// What the memory accounting's reclaim needs of the tally lists: it puts the
// chosen list in key order, unlinks rarely seen entries itself, then asks
// the list module to release them and to rebuild the list's index. The list
// module implements these; only order_list has other callers.
#pragma once

#include "tally/list_types.h"

/// For the memory accounting: releases one entry's own storage and the index
/// of its sub-list, not the entries of its sub-list. The entry must already
/// be unlinked.
void free_item(TallyItem* item);
/// For the memory accounting: rebuilds the lookup index of info's list from
/// *info->head after entries were unlinked from it (the list must be in key
/// order, as order_list leaves it).
void reindex_list(ListInfo* info);

/// Relinks the chain at *head (a top-level list or a sub-list) into
/// ascending key order under its list's comparison and stores the new first
/// entry in *head. Costs little when few entries were added since the last
/// call. Allocates nothing.
void order_list(TallyItem** head);
