// The tally lists' hooks for the memory accounting's reclaim, which unlinks
// rarely seen entries itself and then asks the list module to release them
// and to rebuild the list's index. Nothing else calls these.
#pragma once

#include "tally/list.h"

/// For the memory accounting: releases one entry's own storage and the index
/// of its sub-list, not the entries of its sub-list. The entry must already
/// be unlinked.
void free_item(TallyItem* item);
/// For the memory accounting: rebuilds the lookup index of info's list from
/// *info->head after entries were unlinked from it (the list must be in key
/// order, as order_list leaves it).
void reindex_list(ListInfo* info);
