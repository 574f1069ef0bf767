// Tally lists: counted keys in ascending key order, with a lookup index.
//
// Each list (top level or sub-list) has a ListIndex: an open-addressing hash
// table of its entries, for finding a known key in O(1), and a height-
// balanced tree threaded through the entries' left/right members, for
// finding in O(log n) the entry a new key must follow in the next chain.
// The next chain is what every reader sees, so it is always in ascending key
// order. An entry is one block: the record followed by its key, counted by
// the accounting as one nominal record.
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

// Sign of name against the first len characters of key (strcmp order, or
// strcasecmp order when fold is set). key holds no NUL within len. The
// library's vectorised compares do the work; the case-blind one runs in the
// "C" locale, whose folding is exactly A-Z to a-z, whatever locale the
// process may have chosen.
locale_t CLocale() {
    static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return c;
}

int CompareKey(const char* name, const char* key, size_t len, int fold) {
    int c = fold ? strncasecmp_l(name, key, len, CLocale()) : std::strncmp(name, key, len);
    if (c != 0) return c < 0 ? -1 : 1;  // also when name ends first
    return name[len] != '\0' ? 1 : 0;
}

// Eight bytes at p as one word, with A-Z turned to a-z when fold is set.
inline uint64_t KeyWord(const char* p, int fold) {
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    if (fold) {
        // A byte below 0x80 is upper case when adding 0x3F sets its top bit
        // (it is at least 'A') and adding 0x25 does not (it is at most 'Z').
        const uint64_t low7 = w & 0x7F7F7F7F7F7F7F7Full;
        const uint64_t ascii = ~w & 0x8080808080808080ull;
        const uint64_t upper = ascii & ((low7 + 0x3F3F3F3F3F3F3F3Full) ^ (low7 + 0x2525252525252525ull));
        w |= upper >> 2;  // 0x80 >> 2 is the 0x20 of lower case
    }
    return w;
}

// Hash of the first len characters of key, eight at a time; keys equal under
// the list's comparison hash alike.
uint32_t HashKey(const char* key, size_t len, int fold) {
    uint64_t h = 0x9E3779B97F4A7C15ull ^ len;
    size_t i = 0;
    for (; i + 8 <= len; i += 8) {
        h = (h ^ KeyWord(key + i, fold)) * 0xFF51AFD7ED558CCDull;
        h ^= h >> 29;
    }
    uint64_t tail = 0;
    for (size_t k = 0; i + k < len; ++k) {
        unsigned char c = static_cast<unsigned char>(key[i + k]);
        if (fold) c = LowerAscii(c);
        tail |= static_cast<uint64_t>(c) << (8 * k);
    }
    h = (h ^ tail) * 0xC4CEB9FE1A85EC53ull;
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
        if (slot->hash == hash && CompareKey(slot->name, key, len, index->casefold) == 0) {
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
    node->height = 1 + (l > r ? l : r);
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
    if (CompareKey(node->name, item->name, len, fold) < 0) {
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
        if (CompareKey(node->name, item->name, len, fold) < 0) {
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

    // The allocation may have started a reclaim that dropped entries of this
    // very list and rebuilt its index, so the place is looked up only now.
    ListIndex* index = *where;
    TallyItem* before = nullptr;
    index->root = TreeInsert(index->root, item, len, fold, &before);
    AddToTable(index, item);
    if (before != nullptr) {
        item->next = before->next;
        before->next = item;
    } else {
        item->next = *head;
        *head = item;
    }
    if (subkey != nullptr) add_item(&item->sublist, info, subkey, nullptr, item, casefold);
}

TallyItem* SortList(TallyItem* head) {
    // Equal counts come out in descending key order, that is in the reverse
    // of the key-ordered chain. The entries' counts and places are sorted in
    // one array, away from the scattered entries; when there is no room for
    // the array, the chain is merge-sorted in place instead.
    size_t n = 0;
    for (TallyItem* p = head; p != nullptr; p = p->next) ++n;
    if (n < 2) return head;
    struct Place {
        int32_t count;
        uint32_t rank;  // place in the reversed chain: the tie-break
        TallyItem* item;
    };
    auto* places = static_cast<Place*>(std::malloc(n * sizeof(Place)));
    if (places == nullptr || n > UINT32_MAX) {
        std::free(places);
        TallyItem* reversed = nullptr;
        while (head != nullptr) {
            TallyItem* next = head->next;
            head->next = reversed;
            reversed = head;
            head = next;
        }
        return MergeSortByCount(reversed);
    }
    size_t i = n;
    for (TallyItem* p = head; p != nullptr; p = p->next) {
        --i;
        places[i] = Place{p->count, static_cast<uint32_t>(i), p};
    }
    std::sort(places, places + n, [](const Place& a, const Place& b) {
        return a.count != b.count ? a.count > b.count : a.rank < b.rank;
    });
    for (size_t k = 0; k + 1 < n; ++k) places[k].item->next = places[k + 1].item;
    places[n - 1].item->next = nullptr;
    TallyItem* first = places[0].item;
    std::free(places);
    return first;
}

int32_t list_length(const TallyItem* head) {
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
        ++count;
    }
    index->root = BuildTree(&first, count);
}
