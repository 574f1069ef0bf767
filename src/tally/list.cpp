// Tally lists: counted keys in ascending key order, with a lookup index.
//
// Each list (top level or sub-list) has a ListIndex: an open-addressing hash
// table of its entries, for finding a known key in O(1), and a height-
// balanced tree threaded through the entries' left/right members, for
// finding in O(log n) the entry a new key must follow in the next chain.
// The next chain is what every reader sees, so it is always in ascending key
// order. An entry is one block: the record followed by its key, counted by
// the accounting as one nominal record. Counts saturate at the int32 limit.
//
// The first entry of a chain also records the chain's length, so counting a
// list costs nothing; a length that is not known (-1) is counted by walking.
//
// The accounting may drop entries while add_item waits for a new record; it
// rebuilds the index of every list it touched, so add_item places the new
// entry only after the record has been obtained.
#include "tally/list.h"

#include <strings.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>

#include "intake/text.h"
#include "tally/smart_memory.h"

struct ListIndex {
    TallyItem* root;    // the ordered tree
    TallyItem** slots;  // hash table, linear probing; null marks a free slot
    uint32_t mask;      // slot count - 1; the slot count is a power of two
    uint32_t used;
    int casefold;  // the comparison of the list, fixed by its first call
};

ListRegistry gListInfo = {nullptr, nullptr};

namespace {

constexpr uint32_t INDEX_FIRST_SLOTS = 8;

// Allocation failure has one outcome: the run ends at once with status 1.
[[noreturn]] void OutOfMemory() { std::exit(1); }

void* ZeroedOrExit(size_t count, size_t size) {
    void* block = std::calloc(count, size);
    if (block == nullptr) OutOfMemory();
    return block;
}

// Difference of the first unequal bytes of a and b under A-Z folding, over
// n bytes; 0 when they are equal.
int FoldedCompare(const char* a, const char* b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (a[i] == b[i]) continue;
        const unsigned char la = LowerAscii(static_cast<unsigned char>(a[i]));
        const unsigned char lb = LowerAscii(static_cast<unsigned char>(b[i]));
        if (la != lb) return la < lb ? -1 : 1;
    }
    return 0;
}

// Sign of the key a (alen characters) against the key b (blen), in strcmp
// order, or in strcasecmp order when fold is set.
int CompareKey(const char* a, size_t alen, const char* b, size_t blen, int fold) {
    const size_t common = alen < blen ? alen : blen;
    if (!fold) {
        const int c = std::memcmp(a, b, common);
        if (c != 0) return c < 0 ? -1 : 1;
    } else {
        // Neither key holds a NUL within common, so the library's vectorised
        // case-blind compare sees all of it; in the "C" locale it folds
        // exactly A-Z, whatever locale the process may have chosen.
        static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
        const int c = c_locale != static_cast<locale_t>(0) ? strncasecmp_l(a, b, common, c_locale)
                                                           : FoldedCompare(a, b, common);
        if (c != 0) return c < 0 ? -1 : 1;
    }
    if (alen == blen) return 0;
    return alen < blen ? -1 : 1;
}

// Lower-cases the ASCII capitals among eight bytes at once.
uint64_t FoldWord(uint64_t x) {
    constexpr uint64_t ONES = 0x0101010101010101ull;
    const uint64_t low7 = x & (0x7f * ONES);
    const uint64_t from_a = low7 + (0x80 - 'A') * ONES;      // top bit: at least 'A'
    const uint64_t past_z = low7 + (0x80 - 'Z' - 1) * ONES;  // top bit: above 'Z'
    const uint64_t capital = (from_a ^ past_z) & ~x & (0x80 * ONES);
    return x | (capital >> 2);
}

uint64_t MixWord(uint64_t h, uint64_t w) {
    h = (h ^ w) * 0x9E3779B97F4A7C15ull;
    return h ^ (h >> 29);
}

// Hash of the key's len characters, equal for keys that differ only in
// letter case when fold is set.
uint32_t HashKey(const char* key, size_t len, int fold) {
    uint64_t h = 0x243F6A8885A308D3ull ^ len;
    size_t i = 0;
    for (; i + 8 <= len; i += 8) {
        uint64_t w;
        std::memcpy(&w, key + i, 8);
        h = MixWord(h, fold ? FoldWord(w) : w);
    }
    uint64_t w = 0;
    std::memcpy(&w, key + i, len - i);
    h = MixWord(h, fold ? FoldWord(w) : w);
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    return static_cast<uint32_t>(h);
}

ListIndex* NewIndex(int fold) {
    auto* index = static_cast<ListIndex*>(ZeroedOrExit(1, sizeof(ListIndex)));
    index->slots = static_cast<TallyItem**>(ZeroedOrExit(INDEX_FIRST_SLOTS, sizeof(TallyItem*)));
    index->mask = INDEX_FIRST_SLOTS - 1;
    index->casefold = fold;
    return index;
}

void FreeIndex(ListIndex* index) {
    if (index == nullptr) return;
    std::free(index->slots);
    std::free(index);
}

TallyItem* Find(const ListIndex* index, const char* key, size_t len, uint32_t hash) {
    for (uint32_t i = hash & index->mask;; i = (i + 1) & index->mask) {
        TallyItem* slot = index->slots[i];
        if (slot == nullptr) return nullptr;
        if (slot->hash == hash && slot->length == len &&
            CompareKey(slot->name, len, key, len, index->casefold) == 0) {
            return slot;
        }
    }
}

void PutSlot(ListIndex* index, TallyItem* item) {
    uint32_t i = item->hash & index->mask;
    while (index->slots[i] != nullptr) i = (i + 1) & index->mask;
    index->slots[i] = item;
    ++index->used;
}

void AddToTable(ListIndex* index, TallyItem* item) {
    uint64_t slots = static_cast<uint64_t>(index->mask) + 1;
    if ((static_cast<uint64_t>(index->used) + 1) * 4 > slots * 3) {
        if (slots >= (1ull << 31)) OutOfMemory();
        TallyItem** old = index->slots;
        uint32_t old_slots = static_cast<uint32_t>(slots);
        index->slots = static_cast<TallyItem**>(ZeroedOrExit(slots * 2, sizeof(TallyItem*)));
        index->mask = static_cast<uint32_t>(slots * 2 - 1);
        index->used = 0;
        for (uint32_t i = 0; i < old_slots; ++i) {
            if (old[i] != nullptr) PutSlot(index, old[i]);
        }
        std::free(old);
    }
    PutSlot(index, item);
}

int32_t Height(const TallyItem* node) { return node != nullptr ? node->height : 0; }

void FixHeight(TallyItem* node) {
    int32_t l = Height(node->left), r = Height(node->right);
    node->height = static_cast<int16_t>(1 + (l > r ? l : r));
}

TallyItem* RotateRight(TallyItem* node) {
    TallyItem* top = node->left;
    node->left = top->right;
    top->right = node;
    FixHeight(node);
    FixHeight(top);
    return top;
}

TallyItem* RotateLeft(TallyItem* node) {
    TallyItem* top = node->right;
    node->right = top->left;
    top->left = node;
    FixHeight(node);
    FixHeight(top);
    return top;
}

TallyItem* Rebalance(TallyItem* node) {
    FixHeight(node);
    int32_t balance = Height(node->left) - Height(node->right);
    if (balance > 1) {
        if (Height(node->left->left) < Height(node->left->right)) {
            node->left = RotateLeft(node->left);
        }
        return RotateRight(node);
    }
    if (balance < -1) {
        if (Height(node->right->right) < Height(node->right->left)) {
            node->right = RotateRight(node->right);
        }
        return RotateLeft(node);
    }
    return node;
}

// Puts item (whose key is not in the tree) into the tree under node; *before
// receives the greatest entry below it, or stays null when there is none.
TallyItem* TreeInsertRecursive(TallyItem* node, TallyItem* item, size_t len, int fold,
                               TallyItem** before) {
    if (node == nullptr) {
        item->left = nullptr;
        item->right = nullptr;
        item->height = 1;
        return item;
    }
    if (CompareKey(node->name, node->length, item->name, len, fold) < 0) {
        *before = node;
        node->right = TreeInsertRecursive(node->right, item, len, fold, before);
    } else {
        node->left = TreeInsertRecursive(node->left, item, len, fold, before);
    }
    return Rebalance(node);
}

// The same insertion without recursion: down the tree remembering the path,
// then back up it only while subtree heights change (above a subtree that
// kept its height nothing changes, so the tree is the one the recursive
// form builds).
TallyItem* TreeInsert(TallyItem* root, TallyItem* item, size_t len, int fold, TallyItem** before) {
    constexpr int MAX_PATH = 96;  // a balanced tree of 2^31 entries is under 48 deep
    TallyItem** path[MAX_PATH];
    int depth = 0;
    TallyItem** link = &root;
    while (*link != nullptr) {
        if (depth == MAX_PATH) {
            *before = nullptr;
            return TreeInsertRecursive(root, item, len, fold, before);
        }
        TallyItem* node = *link;
        path[depth++] = link;
        if (CompareKey(node->name, node->length, item->name, len, fold) < 0) {
            *before = node;
            link = &node->right;
        } else {
            link = &node->left;
        }
    }
    item->left = nullptr;
    item->right = nullptr;
    item->height = 1;
    *link = item;
    while (depth > 0) {
        TallyItem** up = path[--depth];
        const int32_t height = (*up)->height;
        *up = Rebalance(*up);
        if ((*up)->height == height) break;
    }
    return root;
}

// Builds a balanced tree of the count entries starting at *cursor (in key
// order) and moves *cursor past them.
TallyItem* BuildTree(TallyItem** cursor, int64_t count) {
    if (count <= 0) return nullptr;
    TallyItem* left = BuildTree(cursor, count / 2);
    TallyItem* root = *cursor;
    *cursor = root->next;
    root->left = left;
    root->right = BuildTree(cursor, count - count / 2 - 1);
    FixHeight(root);
    return root;
}

// Merges two lists already in descending count order; on equal counts the
// entry of first comes first, which keeps the sort stable.
TallyItem* MergeByCount(TallyItem* first, TallyItem* second) {
    TallyItem* head = nullptr;
    TallyItem** tail = &head;
    while (first != nullptr && second != nullptr) {
        TallyItem** from = first->count >= second->count ? &first : &second;
        *tail = *from;
        tail = &(*from)->next;
        *from = (*from)->next;
    }
    *tail = first != nullptr ? first : second;
    return head;
}

TallyItem* MergeSortByCount(TallyItem* head) {
    if (head == nullptr || head->next == nullptr) return head;
    TallyItem* slow = head;
    TallyItem* fast = head->next;
    while (fast != nullptr && fast->next != nullptr) {
        slow = slow->next;
        fast = fast->next->next;
    }
    TallyItem* second = slow->next;
    slow->next = nullptr;
    return MergeByCount(MergeSortByCount(head), MergeSortByCount(second));
}

struct SortSlot {
    int32_t count;
    uint32_t place;  // place in key order
    TallyItem* item;
};

}  // namespace

void init_list(TallyItem** head, ListInfo** info_out, const char* title) {
    if (head != nullptr) *head = nullptr;
    auto* info = static_cast<ListInfo*>(ZeroedOrExit(1, sizeof(ListInfo)));
    info->head = head;
    info->title = title;
    if (gListInfo.last != nullptr) {
        gListInfo.last->next = info;
    } else {
        gListInfo.first = info;
    }
    gListInfo.last = info;
    if (info_out != nullptr) *info_out = info;
}

void add_item(TallyItem** head, ListInfo* info, const char* key, const char* subkey,
              TallyItem* parent, int casefold) {
    if (head == nullptr || key == nullptr || key[0] == '\0') return;
    if (parent == nullptr && info == nullptr) return;  // a top-level list needs its record
    if (subkey != nullptr && subkey[0] == '\0') subkey = nullptr;
    ListIndex** where = parent != nullptr ? &parent->subindex : &info->index;
    if (*where == nullptr) *where = NewIndex(casefold != 0 ? 1 : 0);
    const int fold = (*where)->casefold;
    const size_t len = strnlen(key, LIST_KEY_MAX);
    const uint32_t hash = HashKey(key, len, fold);

    if (TallyItem* found = Find(*where, key, len, hash)) {
        if (found->count < INT32_MAX) ++found->count;
        if (subkey != nullptr) add_item(&found->sublist, info, subkey, nullptr, found, casefold);
        return;
    }

    auto* item =
        static_cast<TallyItem*>(smart_alloc_record(sizeof(TallyItem) + len + 1, info, parent));
    if (item == nullptr) OutOfMemory();
    item->name = reinterpret_cast<char*>(item + 1);
    std::memcpy(item->name, key, len);
    item->name[len] = '\0';
    item->count = 1;
    item->sublist = nullptr;
    item->subindex = nullptr;
    item->hash = hash;
    item->length = static_cast<uint16_t>(len);
    item->chain_length = -1;

    // The allocation may have started a reclaim that dropped entries of this
    // very list and rebuilt its index, so the place is looked up only now.
    ListIndex* index = *where;
    TallyItem* before = nullptr;
    index->root = TreeInsert(index->root, item, len, fold, &before);
    AddToTable(index, item);
    if (before != nullptr) {
        item->next = before->next;
        before->next = item;
        if ((*head)->chain_length >= 0 && (*head)->chain_length < INT32_MAX) ++(*head)->chain_length;
    } else {
        TallyItem* old = *head;
        item->next = old;
        *head = item;
        if (old == nullptr) {
            item->chain_length = 1;
        } else if (old->chain_length >= 0 && old->chain_length < INT32_MAX) {
            item->chain_length = old->chain_length + 1;
            old->chain_length = -1;
        } else {
            old->chain_length = -1;
        }
    }
    if (subkey != nullptr) add_item(&item->sublist, info, subkey, nullptr, item, casefold);
}

TallyItem* SortList(TallyItem* head) {
    // Equal counts come out in descending key order, which is the reverse
    // of the chain's order. The chain is sorted through an array of (count,
    // place) pairs, which reads each scattered entry once instead of once
    // per merge level; without memory for the array it is merge-sorted in
    // place with the same result.
    if (head == nullptr || head->next == nullptr) return head;
    size_t length = 0;
    if (head->chain_length >= 0 && head->chain_length < INT32_MAX) {
        length = static_cast<size_t>(head->chain_length);
    } else {
        for (const TallyItem* item = head; item != nullptr; item = item->next) ++length;
    }
    head->chain_length = -1;
    auto* order = static_cast<SortSlot*>(smart_plain_alloc(length * sizeof(SortSlot)));
    if (order == nullptr) {
        TallyItem* reversed = nullptr;
        while (head != nullptr) {
            TallyItem* next = head->next;
            head->next = reversed;
            reversed = head;
            head = next;
        }
        head = MergeSortByCount(reversed);
        head->chain_length = length < INT32_MAX ? static_cast<int32_t>(length) : -1;
        return head;
    }
    size_t place = 0;
    for (TallyItem* item = head; item != nullptr; item = item->next, ++place) {
        if (place == length) {
            // a recorded length that fell behind the chain: count it anew
            std::free(order);
            return SortList(head);
        }
        order[place] = SortSlot{item->count, static_cast<uint32_t>(place), item};
    }
    length = place;
    std::sort(order, order + length, [](const SortSlot& a, const SortSlot& b) {
        if (a.count != b.count) return a.count > b.count;
        return a.place > b.place;
    });
    for (size_t i = 0; i + 1 < length; ++i) order[i].item->next = order[i + 1].item;
    order[length - 1].item->next = nullptr;
    head = order[0].item;
    head->chain_length = length < INT32_MAX ? static_cast<int32_t>(length) : -1;
    std::free(order);
    return head;
}

int32_t list_length(const TallyItem* head) {
    if (head != nullptr && head->chain_length >= 0) return head->chain_length;
    int32_t length = 0;
    for (; head != nullptr; head = head->next) {
        if (length < INT32_MAX) ++length;
    }
    return length;
}

int32_t TotalList(const TallyItem* head) {
    int64_t total = 0;
    for (; head != nullptr; head = head->next) total += head->count;
    return total > INT32_MAX ? INT32_MAX : static_cast<int32_t>(total);
}

void destroy(TallyItem* head) {
    while (head != nullptr) {
        TallyItem* next = head->next;
        destroy(head->sublist);
        free_item(head);
        head = next;
    }
}

void destroyListInfo() {
    ListInfo* info = gListInfo.first;
    while (info != nullptr) {
        ListInfo* next = info->next;
        FreeIndex(info->index);
        std::free(info);
        info = next;
    }
    gListInfo.first = nullptr;
    gListInfo.last = nullptr;
}

void free_item(TallyItem* item) {
    if (item == nullptr) return;
    FreeIndex(item->subindex);
    std::free(item);
}

void reindex_list(ListInfo* info) {
    if (info == nullptr || info->index == nullptr) return;
    ListIndex* index = info->index;
    std::memset(index->slots, 0, (static_cast<size_t>(index->mask) + 1) * sizeof(TallyItem*));
    index->used = 0;
    int64_t count = 0;
    TallyItem* first = info->head != nullptr ? *info->head : nullptr;
    for (TallyItem* item = first; item != nullptr; item = item->next) {
        AddToTable(index, item);
        item->chain_length = -1;
        ++count;
    }
    if (first != nullptr) first->chain_length = count < INT32_MAX ? static_cast<int32_t>(count) : -1;
    index->root = BuildTree(&first, count);
}
