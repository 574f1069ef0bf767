// Tally lists: counted keys with a hash index, key order restored on demand.
//
// Each list (top level or sub-list) has a ListIndex: an open-addressing hash
// table of its entries, for finding a known key in O(1). A new entry goes to
// the front of the next chain; the first entry of the chain records how many
// entries at the front are not yet in key order, so order_list only has to
// sort those few and merge them into the ordered rest. An entry is one block:
// the record followed by its key, counted by the accounting as one nominal
// record. Counts saturate at the int32 limit.
//
// The first entry of a chain also records the chain's length, so counting a
// list costs nothing; a length that is not known (-1) is counted by walking.
//
// The accounting may drop entries while add_item waits for a new record; it
// orders the list it cuts and rebuilds its index, so add_item links the new
// entry only after the record has been obtained.
#include "tally/list.h"

#include <strings.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "base/text.h"
#include "tally/entry_arena.h"
#include "tally/list_reclaim.h"
#include "tally/smart_memory.h"

// A slot holds the entry's hash and key length beside its pointer, so a
// probe that meets another key does not have to reach that entry.
struct IndexSlot {
    TallyItem* item;  // null marks a free slot
    uint32_t hash;
    uint32_t length;
};

struct ListIndex {
    IndexSlot* slots;  // hash table, linear probing
    uint32_t mask;     // slot count - 1; the slot count is a power of two
    uint32_t used;
    int casefold;  // the comparison of the list, fixed by its first call
};

ListRegistry gListInfo = {nullptr, nullptr};

static_assert(sizeof(void*) != 8 || sizeof(TallyItem) == 56,
              "an entry's merging field fills the record's padding");

namespace {

constexpr uint32_t INDEX_FIRST_SLOTS = 8;
// Index tables below this many slots are of lists small enough to stay in
// the cache while they are counted.
constexpr uint32_t SMALL_INDEX_SLOTS = 1024;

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

// The two halves of the 128-bit product of a and b, folded into one word.
uint64_t MultiplyFold(uint64_t a, uint64_t b) {
    const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
    return static_cast<uint64_t>(product) ^ static_cast<uint64_t>(product >> 64);
}

uint64_t Load8(const char* p) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}

uint64_t Load4(const char* p) {
    uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
}

// Hash of the key's len characters, equal for keys that differ only in
// letter case when fold is set. Sixteen characters per step, one multiply
// each, so the steps' dependency chain stays short. The last characters are
// read with loads that end at the key's end (overlapping characters already
// taken are shifted out), so nothing past the key is read and no byte-wise
// copy is needed.
[[gnu::always_inline]] inline uint32_t HashKey(const char* key, size_t len, int fold) {
    constexpr uint64_t K1 = 0xA0761D6478BD642Full, K2 = 0xE7037ED1A0B428DBull;
    uint64_t h = 0x243F6A8885A308D3ull ^ len;
    size_t i = 0;
    for (; i + 16 <= len; i += 16) {
        uint64_t a, b;
#if defined(__SSE2__)
        if (fold) {
            // FoldWord of both words at once.
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(key + i));
            const __m128i capital = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('A' - 1)),
                                                  _mm_cmpgt_epi8(_mm_set1_epi8('Z' + 1), v));
            v = _mm_or_si128(v, _mm_and_si128(capital, _mm_set1_epi8(0x20)));
            a = static_cast<uint64_t>(_mm_cvtsi128_si64(v));
            b = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(v, v)));
        } else {
            a = Load8(key + i), b = Load8(key + i + 8);
        }
#else
        a = Load8(key + i), b = Load8(key + i + 8);
        if (fold) a = FoldWord(a), b = FoldWord(b);
#endif
        h = MultiplyFold(a ^ K1, b ^ h);
    }
    const size_t rest = len - i;  // 0 to 15 characters from key + i
    uint64_t a = 0, b = 0;
    if (len >= 8) {
        if (rest >= 8) {
            a = Load8(key + i);
            if (rest > 8) b = Load8(key + len - 8) >> (8 * (16 - rest));
        } else if (rest > 0) {
            a = Load8(key + len - 8) >> (8 * (8 - rest));
        }
    } else if (len >= 4) {
        a = Load4(key) | Load4(key + len - 4) << 32;
    } else if (len > 0) {
        a = static_cast<unsigned char>(key[0]) |
            static_cast<uint64_t>(static_cast<unsigned char>(key[len / 2])) << 8 |
            static_cast<uint64_t>(static_cast<unsigned char>(key[len - 1])) << 16;
    }
    if (fold) a = FoldWord(a), b = FoldWord(b);
    h = MultiplyFold(a ^ K1, b ^ h);
    return static_cast<uint32_t>(MultiplyFold(h ^ K2, K1 ^ len));
}

// Asks the processor for the cache line at p. __builtin_prefetch has no
// effect the compiler must keep: with the builtin alone, the link-time
// optimised record loop held no call of prefetch_entries and none of its
// prefetches (a function that does nothing else may go whole). An asm
// statement marked volatile is always kept; bench/check_prefetch.sh looks
// for it in a built program.
[[gnu::always_inline]] inline void Prefetch(const void* p) {
#if defined(__x86_64__) && defined(__GNUC__)
    asm volatile("prefetcht0 %0" : : "m"(*static_cast<const char*>(p)));
#else
    __builtin_prefetch(p);
#endif
}

ListIndex* NewIndex(int fold) {
    auto* index = static_cast<ListIndex*>(ZeroedOrExit(1, sizeof(ListIndex)));
    index->slots = static_cast<IndexSlot*>(ZeroedOrExit(INDEX_FIRST_SLOTS, sizeof(IndexSlot)));
    index->mask = INDEX_FIRST_SLOTS - 1;
    index->casefold = fold;
    return index;
}

void FreeIndex(ListIndex* index) {
    if (index == nullptr) return;
    std::free(index->slots);
    std::free(index);
}

// Whether the len characters at a and b are the same. Compared sixteen (or
// eight) at a time inline, the last step ending at the keys' end, so nothing
// past the len characters is read.
[[gnu::always_inline]] inline bool SameKey(const char* a, const char* b, size_t len) {
#if defined(__SSE2__)
    if (len >= 16) {
        const auto same16 = [a, b](size_t at) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + at));
            const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + at));
            return _mm_movemask_epi8(_mm_cmpeq_epi8(x, y)) == 0xFFFF;
        };
        for (size_t i = 0; i + 16 < len; i += 16) {
            if (!same16(i)) return false;
        }
        return same16(len - 16);
    }
#endif
    if (len >= 8) {
        for (size_t i = 0; i + 8 < len; i += 8) {
            if (Load8(a + i) != Load8(b + i)) return false;
        }
        return Load8(a + len - 8) == Load8(b + len - 8);
    }
    if (len >= 4) return Load4(a) == Load4(b) && Load4(a + len - 4) == Load4(b + len - 4);
    for (size_t i = 0; i < len; ++i) {
        if (a[i] != b[i]) return false;
    }
    return true;
}

[[gnu::always_inline]] inline TallyItem* Find(const ListIndex* index, const char* key, size_t len,
                                              uint32_t hash) {
    for (uint32_t i = hash & index->mask;; i = (i + 1) & index->mask) {
        const IndexSlot& slot = index->slots[i];
        if (slot.item == nullptr) return nullptr;
        // The key is read where add_item stored it, right behind the record
        // and its count, rather than through name. Most occurrences of a key
        // repeat the case first seen, so the exact bytes are compared before
        // the case-blind comparison.
        const char* stored = reinterpret_cast<const char*>(slot.item + 1);
        if (slot.hash == hash && slot.length == len &&
            (SameKey(stored, key, len) ||
             (index->casefold && CompareKey(stored, len, key, len, 1) == 0))) {
            return slot.item;
        }
    }
}

void PutSlot(ListIndex* index, const IndexSlot& slot) {
    uint32_t i = slot.hash & index->mask;
    while (index->slots[i].item != nullptr) i = (i + 1) & index->mask;
    index->slots[i] = slot;
    ++index->used;
}

void AddToTable(ListIndex* index, TallyItem* item) {
    uint64_t slots = static_cast<uint64_t>(index->mask) + 1;
    if ((static_cast<uint64_t>(index->used) + 1) * 4 > slots * 3) {
        if (slots >= (1ull << 31)) OutOfMemory();
        IndexSlot* old = index->slots;
        uint32_t old_slots = static_cast<uint32_t>(slots);
        index->slots = static_cast<IndexSlot*>(ZeroedOrExit(slots * 2, sizeof(IndexSlot)));
        index->mask = static_cast<uint32_t>(slots * 2 - 1);
        index->used = 0;
        for (uint32_t i = 0; i < old_slots; ++i) {
            if (old[i].item != nullptr) PutSlot(index, old[i]);
        }
        std::free(old);
    }
    PutSlot(index, IndexSlot{item, item->hash, item->length});
}

// The index of a list (or sub-list) whose chain starts at head, made when
// the list has none yet: empty for an empty list, else of every entry of a
// chain that was taken in whole (adopt_sorted_chains), under the comparison
// its entries were counted with.
ListIndex* IndexOf(TallyItem* head, int casefold) {
    ListIndex* index = NewIndex(head != nullptr ? head->casefold : (casefold != 0 ? 1 : 0));
    for (TallyItem* item = head; item != nullptr; item = item->next) {
        item->hash = HashKey(item->name, item->length, index->casefold);
        AddToTable(index, item);
    }
    return index;
}

// Sign of entry a against entry b in their list's key order.
int CompareItems(const TallyItem* a, const TallyItem* b) {
    return CompareKey(a->name, a->length, b->name, b->length, a->casefold);
}

// Whether a goes before b in SortList's order: higher count first, equal
// counts in descending key order.
bool CountsBefore(const TallyItem* a, const TallyItem* b) {
    if (a->count != b->count) return a->count > b->count;
    return CompareItems(a, b) > 0;
}

// Merges two chains, each already in the order that before(x, y) defines
// (x before y), into one.
template <typename Before>
TallyItem* Merge(TallyItem* first, TallyItem* second, Before before) {
    TallyItem* head = nullptr;
    TallyItem** tail = &head;
    while (first != nullptr && second != nullptr) {
        TallyItem** from = before(second, first) ? &second : &first;
        *tail = *from;
        tail = &(*from)->next;
        *from = (*from)->next;
    }
    *tail = first != nullptr ? first : second;
    return head;
}

// Merge-sorts the count entries starting at *cursor into the order that
// before defines, and moves *cursor past them; the entries' chain is cut
// after them. Allocates nothing; the recursion is log2(count) deep.
template <typename Before>
TallyItem* SortRun(TallyItem** cursor, size_t count, Before before) {
    if (count == 0) return nullptr;
    if (count == 1) {
        TallyItem* item = *cursor;
        *cursor = item->next;
        item->next = nullptr;
        return item;
    }
    TallyItem* left = SortRun(cursor, count / 2, before);
    TallyItem* right = SortRun(cursor, count - count / 2, before);
    return Merge(left, right, before);
}

bool KeyBefore(const TallyItem* a, const TallyItem* b) { return CompareItems(a, b) < 0; }

size_t ChainLength(const TallyItem* head) {
    size_t length = 0;
    for (; head != nullptr; head = head->next) ++length;
    return length;
}

// Records the chain figures in its new first entry (the old first entry,
// now somewhere inside, forgets them).
void SetHead(TallyItem* old_first, TallyItem* first, size_t length, size_t unordered) {
    old_first->chain_length = -1;
    old_first->unordered = -1;
    old_first->count_ordered = 0;
    first->count_ordered = 0;
    first->chain_length = length < INT32_MAX ? static_cast<int32_t>(length) : -1;
    first->unordered = length < INT32_MAX ? static_cast<int32_t>(unordered) : -1;
}

// Copies len characters of src to dst in the form the list compares them
// in: as they are, or with the letters A-Z lowered in a case-blind list, so
// that memcmp on the copies gives the list's key order.
void CopyComparable(char* dst, const char* src, size_t len, int fold) {
    if (!fold) {
        std::memcpy(dst, src, len);
        return;
    }
    size_t i = 0;
    for (; i + 8 <= len; i += 8) {
        uint64_t w;
        std::memcpy(&w, src + i, 8);
        w = FoldWord(w);
        std::memcpy(dst + i, &w, 8);
    }
    for (; i < len; ++i) {
        dst[i] = static_cast<char>(LowerAscii(static_cast<unsigned char>(src[i])));
    }
}

// One entry in SortList's working array: its count, its key's first eight
// characters (in comparable form) as a number that compares like them, and
// the comparable copy of its key.
struct SortSlot {
    int32_t count;
    uint32_t length;
    uint64_t prefix;
    const char* key;
    TallyItem* item;
};

// SortList's working text: blocks of TEXT_BLOCK bytes, each starting with a
// link to the block filled before it, so it grows by what the keys need.
constexpr size_t TEXT_BLOCK = size_t{64} * 1024;

struct TextBlocks {
    char* last = nullptr;
    size_t used = 0;
};

// Room for len (at most LIST_KEY_MAX) bytes, or null without memory.
char* TakeText(TextBlocks& blocks, size_t len) {
    if (blocks.last == nullptr || TEXT_BLOCK - blocks.used < len) {
        char* block = static_cast<char*>(smart_plain_alloc(TEXT_BLOCK));
        if (block == nullptr) return nullptr;
        std::memcpy(block, &blocks.last, sizeof(char*));
        blocks.last = block;
        blocks.used = sizeof(char*);
    }
    char* room = blocks.last + blocks.used;
    blocks.used += len;
    return room;
}

void FreeText(TextBlocks& blocks) {
    while (blocks.last != nullptr) {
        char* before;
        std::memcpy(&before, blocks.last, sizeof(char*));
        std::free(blocks.last);
        blocks.last = before;
    }
}

// Whether the chain is in SortList's order already (a chain that was sorted
// before, or merged from sorted chains); stops at the first pair that is not.
bool InCountOrder(const TallyItem* head) {
    for (const TallyItem* item = head; item->next != nullptr; item = item->next) {
        if (!CountsBefore(item, item->next)) return false;
    }
    return true;
}

// Sorts the chain of length entries at head into SortList's order and
// returns its new first entry (the chain figures of its first entry are
// left to the caller); length is the chain's recorded length, and becomes
// the number of its entries. The chain is read once into an array of counts
// and key prefixes, with comparable copies of the keys packed together, and
// the array is sorted; so the sort reads no scattered entry again. Without
// memory for the array it is merge-sorted in place with the same result.
TallyItem* SortChain(TallyItem* head, size_t& length) {
    if (head == nullptr || head->next == nullptr) return head;
    auto* order = static_cast<SortSlot*>(smart_plain_alloc(length * sizeof(SortSlot)));
    TextBlocks text;
    bool complete = order != nullptr;
    size_t place = 0;
    for (TallyItem* item = head; complete && item != nullptr; item = item->next, ++place) {
        if (place == length) {
            // a recorded length that fell behind the chain: count it anew
            std::free(order);
            FreeText(text);
            length = ChainLength(head);
            return SortChain(head, length);
        }
        const size_t len = item->length;
        char* copy = TakeText(text, len);
        if (copy == nullptr) {
            complete = false;
            break;
        }
        CopyComparable(copy, item->name, len, item->casefold);
        uint64_t prefix = 0;
        std::memcpy(&prefix, copy, len < 8 ? len : 8);
        order[place] = SortSlot{item->count, static_cast<uint32_t>(len), __builtin_bswap64(prefix),
                                copy, item};
    }
    if (complete) {
        length = place;
        std::sort(order, order + length, [](const SortSlot& a, const SortSlot& b) {
            if (a.count != b.count) return a.count > b.count;
            if (a.prefix != b.prefix) return a.prefix > b.prefix;
            const int c = std::memcmp(a.key, b.key, a.length < b.length ? a.length : b.length);
            if (c != 0) return c > 0;
            return a.length > b.length;
        });
        for (size_t i = 0; i + 1 < length; ++i) order[i].item->next = order[i + 1].item;
        order[length - 1].item->next = nullptr;
        head = order[0].item;
    } else {
        TallyItem* cursor = head;
        length = ChainLength(head);
        head = SortRun(&cursor, length, CountsBefore);
    }
    std::free(order);
    FreeText(text);
    return head;
}

// Makes a detached entry one of the list's, with its sub-list; returns the
// entries of its sub-list. It gets no index: IndexOf makes it when a key is
// first looked up.
int64_t TakeEntry(TallyItem* item) {
    item->chain_length = -1;
    item->unordered = -1;
    item->count_ordered = 0;
    FreeIndex(item->subindex);
    item->subindex = nullptr;
    if (item->sublist == nullptr) return 0;
    size_t subLength = 0;
    for (TallyItem* sub = item->sublist; sub != nullptr; sub = sub->next) {
        TakeEntry(sub);
        ++subLength;
    }
    SetHead(item->sublist, item->sublist, subLength, subLength);
    return static_cast<int64_t>(subLength);
}

// Whether chain a's first entry goes before chain b's in SortList's order;
// an emptied chain goes after every other.
bool HeadBefore(TallyItem* const* chains, int a, int b) {
    if (chains[a] == nullptr) return false;
    if (chains[b] == nullptr) return true;
    return CountsBefore(chains[a], chains[b]);
}

// Plays the tournament below node of the n chains' heads (the chains are
// the leaves n..2n-1 of a tree numbered from 1, each node's children at 2i
// and 2i+1): records in losers[] the chain that lost at each inner node and
// returns the one that won.
int Tournament(TallyItem* const* chains, int n, int* losers, int node) {
    if (node >= n) return node - n;
    const int left = Tournament(chains, n, losers, 2 * node);
    const int right = Tournament(chains, n, losers, 2 * node + 1);
    const bool left_wins = !HeadBefore(chains, right, left);
    losers[node] = left_wins ? right : left;
    return left_wins ? left : right;
}

}  // namespace

bool list_keys_equal(const char* a, const char* b, size_t len) { return SameKey(a, b, len); }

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

namespace {

// add_item's work once the list's index exists and the key is measured and
// hashed under the index's comparison.
// Counts n occurrences (at least 1) and returns the entry that holds them.
// Counts n more occurrences of a found entry of the list at head.
[[gnu::always_inline]] inline void CountFound(TallyItem** head, TallyItem* found, int32_t n) {
    found->count = found->count > INT32_MAX - n ? INT32_MAX : found->count + n;
    (*head)->count_ordered = 0;  // a count changed: the order is not known
}

// AddMeasured's work for a key its list does not hold yet.
TallyItem* AddNew(TallyItem** head, ListInfo* info, ListIndex** where, const char* key, size_t len,
                  uint32_t hash, const char* subkey, TallyItem* parent, int casefold, int32_t n,
                  uint32_t from);

TallyItem* AddMeasured(TallyItem** head, ListInfo* info, ListIndex** where, const char* key,
                       size_t len, uint32_t hash, const char* subkey, TallyItem* parent,
                       int casefold, int32_t n = 1, uint32_t from = 0) {
    if (TallyItem* found = Find(*where, key, len, hash)) {
        CountFound(head, found, n);
        if (subkey != nullptr) add_item(&found->sublist, info, subkey, nullptr, found, casefold);
        return found;
    }
    return AddNew(head, info, where, key, len, hash, subkey, parent, casefold, n, from);
}

TallyItem* AddNew(TallyItem** head, ListInfo* info, ListIndex** where, const char* key, size_t len,
                  uint32_t hash, const char* subkey, TallyItem* parent, int casefold, int32_t n,
                  uint32_t from) {
    const int fold = (*where)->casefold;
    auto* item =
        static_cast<TallyItem*>(smart_alloc_record(sizeof(TallyItem) + len + 1, info, parent));
    if (item == nullptr) OutOfMemory();
    item->name = reinterpret_cast<char*>(item + 1);
    std::memcpy(item->name, key, len);
    item->name[len] = '\0';
    item->count = n;
    item->sublist = nullptr;
    item->subindex = nullptr;
    item->hash = hash;
    item->length = static_cast<uint16_t>(len);
    item->casefold = static_cast<uint8_t>(fold);
    item->count_ordered = 0;
    item->merged_from = from;

    // The allocation may have started a reclaim that dropped entries of this
    // very list (the first one too) and rebuilt its index, so the chain and
    // the index are read only now. The new entry goes to the front, counted
    // among the entries not yet in key order.
    AddToTable(*where, item);
    TallyItem* old = *head;
    item->next = old;
    *head = item;
    if (old == nullptr) {
        item->chain_length = 1;
        item->unordered = 0;
    } else {
        const bool known =
            old->chain_length >= 0 && old->chain_length < INT32_MAX && old->unordered >= 0;
        item->chain_length = known ? old->chain_length + 1 : -1;
        item->unordered = known ? old->unordered + 1 : -1;
        old->chain_length = -1;
        old->unordered = -1;
        old->count_ordered = 0;
    }
    if (subkey != nullptr) add_item(&item->sublist, info, subkey, nullptr, item, casefold);
    return item;
}

}  // namespace

void add_item(TallyItem** head, ListInfo* info, const char* key, const char* subkey,
              TallyItem* parent, int casefold) {
    if (head == nullptr || key == nullptr || key[0] == '\0') return;
    if (parent == nullptr && info == nullptr) return;  // a top-level list needs its record
    if (subkey != nullptr && subkey[0] == '\0') subkey = nullptr;
    ListIndex** where = parent != nullptr ? &parent->subindex : &info->index;
    if (*where == nullptr) *where = IndexOf(*head, casefold);
    const size_t len = strnlen(key, LIST_KEY_MAX);
    const uint32_t hash = HashKey(key, len, (*where)->casefold);
    AddMeasured(head, info, where, key, len, hash, subkey, parent, casefold);
}

void prepare_add(PendingAdd& a) {
    if (a.head == nullptr || a.info == nullptr || a.key == nullptr) {
        a.len = 0;
        return;
    }
    if (a.len == LIST_KEY_MEASURE) {
        a.len = strnlen(a.key, LIST_KEY_MAX);
    } else if (a.len > LIST_KEY_MAX) {
        a.len = LIST_KEY_MAX;
    }
    if (a.len == 0) return;
    if (a.info->index == nullptr) a.info->index = IndexOf(*a.head, a.casefold);
    const ListIndex* index = a.info->index;
    a.hash = HashKey(a.key, a.len, index->casefold);
    Prefetch(&index->slots[a.hash & index->mask]);
}

uint32_t list_key_hash(const char* key, size_t len, int casefold) {
    return HashKey(key, len, casefold != 0 ? 1 : 0);
}

void prepare_add_hashed(PendingAdd& a) {
    if (a.head == nullptr || a.info == nullptr || a.key == nullptr || a.len == 0) {
        a.len = 0;
        return;
    }
    if (a.info->index == nullptr) a.info->index = IndexOf(*a.head, a.casefold);
    const ListIndex* index = a.info->index;
    // A list keeps the comparison of its first call: a later call of the
    // other comparison is hashed under the list's own.
    if (index->casefold != (a.casefold != 0 ? 1 : 0))
        a.hash = HashKey(a.key, a.len, index->casefold);
    Prefetch(&index->slots[a.hash & index->mask]);
}

void prefetch_entries(const PendingAdd* adds, int n) {
    for (int i = 0; i < n; ++i) {
        const PendingAdd& a = adds[i];
        if (a.len == 0) continue;
        const ListIndex* index = a.info->index;
        // A list of a few hundred entries at most (the browsers, the domain
        // types) is counted into on nearly every record: its entries stay
        // in the cache.
        if (index->mask < SMALL_INDEX_SLOTS) continue;
        // The slot whose hash matches among the first few of the probe (the
        // key's own slot nearly always); none for a key not counted yet.
        uint32_t at = a.hash & index->mask;
        for (int probe = 1; probe < 4; ++probe) {
            const IndexSlot& seen = index->slots[at];
            if (seen.item == nullptr || seen.hash == a.hash) break;
            at = (at + 1) & index->mask;
        }
        const IndexSlot& slot = index->slots[at];
        if (slot.item != nullptr && slot.hash == a.hash) {
            // The count, and every cache line of the key the comparison reads.
            Prefetch(&slot.item->count);
            const char* key = reinterpret_cast<const char*>(slot.item + 1);
            const uintptr_t last = reinterpret_cast<uintptr_t>(key) + slot.length;
            for (uintptr_t line = reinterpret_cast<uintptr_t>(key) & ~uintptr_t{63}; line <= last;
                 line += 64) {
                Prefetch(reinterpret_cast<const void*>(line));
            }
        }
    }
}

namespace {

// Counts one prepared occurrence; returns the entry that counted it.
[[gnu::always_inline]] inline TallyItem* AddPending(const PendingAdd& a) {
    if (a.len == 0) return nullptr;
    const char* subkey = a.subkey != nullptr && a.subkey[0] != '\0' ? a.subkey : nullptr;
    // A key counted before (most occurrences) is counted in place.
    ListIndex** where = &a.info->index;
    TallyItem* found = Find(*where, a.key, a.len, a.hash);
    if (found != nullptr) [[likely]] {
        CountFound(a.head, found, 1);
        if (subkey != nullptr)
            add_item(&found->sublist, a.info, subkey, nullptr, found, a.casefold);
        return found;
    }
    return AddNew(a.head, a.info, where, a.key, a.len, a.hash, subkey, nullptr, a.casefold, 1, 0);
}

}  // namespace

void add_items(PendingAdd* adds, int n) {
    // In the given order, so a reclaim that one of them starts happens where
    // add_item would have started it. The hash stays valid whatever happened
    // to the list since prepare_add: it depends on the key and the list's
    // comparison only.
    for (int i = 0; i < n; ++i) AddPending(adds[i]);
}

TallyItem* add_items_last(PendingAdd* adds, int n) {
    if (n <= 0) return nullptr;
    for (int i = 0; i < n - 1; ++i) AddPending(adds[i]);
    return AddPending(adds[n - 1]);
}

namespace {

// Where merging count occurrences of key into the list at *head looks
// (its index, made when missing) and the key's hash there, len cut to the
// key limit; false when nothing is to be counted.
bool MergeTarget(TallyItem** head, ListInfo* info, const char* key, size_t& len, int32_t count,
                 int fold, TallyItem* parent, ListIndex**& where, uint32_t& hash) {
    if (head == nullptr || (parent == nullptr && info == nullptr)) return false;
    if (len == 0 || count <= 0) return false;
    if (len > LIST_KEY_MAX) len = LIST_KEY_MAX;
    where = parent != nullptr ? &parent->subindex : &info->index;
    if (*where == nullptr) *where = IndexOf(*head, fold);
    hash = HashKey(key, len, (*where)->casefold);
    return true;
}

}  // namespace

TallyItem* merge_entry_from(TallyItem** head, ListInfo* info, const char* key, size_t len,
                            int32_t count, int fold, TallyItem* parent, uint32_t from) {
    ListIndex** where = nullptr;
    uint32_t hash = 0;
    if (!MergeTarget(head, info, key, len, count, fold, parent, where, hash)) return nullptr;
    TallyItem* item =
        AddMeasured(head, info, where, key, len, hash, nullptr, parent, fold, count, from);
    // Found, having been merged from later parts only: the key is one of
    // the entry's (Find matched its hash, its length and its characters
    // under the list's comparison, which folds A-Z alone and so keeps the
    // length), and this part's spelling is the one a merge in part order
    // would have kept. The hash, the index slot and every comparison with
    // other keys stay as they were, as they see the key folded or, in a
    // list that compares exact bytes, the very same bytes.
    if (item != nullptr && item->merged_from > from) {
        std::memcpy(item->name, key, len);
        item->merged_from = from;
    }
    return item;
}

// Outside a merger an entry keeps the spelling it has: its merging field is
// no part number there, but may hold the record loop's number for the entry
// (byte_row), so it is neither read nor changed.
TallyItem* merge_entry(TallyItem** head, ListInfo* info, const char* key, size_t len, int32_t count,
                       int fold, TallyItem* parent) {
    ListIndex** where = nullptr;
    uint32_t hash = 0;
    if (!MergeTarget(head, info, key, len, count, fold, parent, where, hash)) return nullptr;
    return AddMeasured(head, info, where, key, len, hash, nullptr, parent, fold, count);
}

void merge_list(TallyItem** head, ListInfo* info, const TallyItem* from, TallyItem* parent) {
    if (head == nullptr || (parent == nullptr && info == nullptr)) return;
    for (const TallyItem* entry = from; entry != nullptr; entry = entry->next) {
        TallyItem* counted = merge_entry(head, info, entry->name, entry->length, entry->count,
                                         entry->casefold, parent);
        if (counted != nullptr && entry->sublist != nullptr)
            merge_list(&counted->sublist, info, entry->sublist, counted);
    }
}

TakenEntries adopt_sorted_chains(TallyItem** head, ListInfo* info, TallyItem** chains, int n) {
    TakenEntries taken{0, 0};
    if (head == nullptr || info == nullptr || n <= 0) return taken;
    if (*head != nullptr) {
        // Not empty after all: counted entry by entry.
        for (int i = 0; i < n; ++i) {
            merge_list(head, info, chains[i], nullptr);
            destroy(chains[i]);
            chains[i] = nullptr;
        }
        return taken;
    }
    // One pass: each step links the first of the chains' heads, so every
    // entry is visited once; the entry is made one of the list's as it is
    // linked. The heads play a knock-out tournament (each inner node keeps
    // the chain that lost there), so a step compares the next head of the
    // chain that won against about log2(n) others instead of all n.
    std::vector<int> losers(static_cast<size_t>(n));
    const int best = Tournament(chains, n, losers.data(), 1);
    TallyItem* first = nullptr;
    TallyItem** tail = &first;
    for (int winner = best; chains[winner] != nullptr;) {
        TallyItem* item = chains[winner];
        chains[winner] = item->next;
        *tail = item;
        tail = &item->next;
        ++taken.top;
        taken.sub += TakeEntry(item);
        for (int node = (winner + n) / 2; node >= 1; node /= 2) {
            if (HeadBefore(chains, losers[node], winner)) std::swap(losers[node], winner);
        }
    }
    *tail = nullptr;
    if (first == nullptr) return taken;
    const auto length = static_cast<size_t>(taken.top);
    SetHead(first, first, length, length);
    first->count_ordered = 1;
    *head = first;
    return taken;
}

void order_list(TallyItem** head) {
    if (head == nullptr || *head == nullptr) return;
    TallyItem* first = *head;
    if (first->unordered == 0) return;
    TallyItem* cursor = first;
    TallyItem* ordered;
    size_t length;
    if (first->unordered > 0 && first->chain_length >= first->unordered) {
        // Sort the new entries at the front, then merge them into the rest.
        length = static_cast<size_t>(first->chain_length);
        TallyItem* fresh = SortRun(&cursor, static_cast<size_t>(first->unordered), KeyBefore);
        ordered = Merge(fresh, cursor, KeyBefore);
    } else {
        length = ChainLength(first);
        ordered = SortRun(&cursor, length, KeyBefore);
    }
    SetHead(first, ordered, length, 0);
    *head = ordered;
}

TallyItem* SortList(TallyItem* head) {
    if (head == nullptr || head->next == nullptr) return head;
    if (head->count_ordered != 0) return head;
    if (InCountOrder(head)) {
        head->count_ordered = 1;
        return head;
    }
    TallyItem* first = head;
    size_t length = head->chain_length >= 0 && head->chain_length < INT32_MAX
                        ? static_cast<size_t>(head->chain_length)
                        : ChainLength(head);
    head = SortChain(head, length);
    // No part of the chain is in key order any more.
    SetHead(first, head, length, length);
    head->count_ordered = 1;
    return head;
}

namespace {

// A candidate for the leading entries of SortListFirst, by count.
struct Pick {
    int32_t count;
    TallyItem* item;
};

// The end of SortListFirst once the chain's walked entries are split into
// the candidates picks[0, n) and the chain rest (restTail points at its
// last link, which may be rest itself): the first `first` candidates in
// SortList's order lead, in that order, and the others join the rest
// behind them. Frees picks.
TallyItem* LeadWithPicks(TallyItem* oldFirst, Pick* picks, size_t n, TallyItem*& rest,
                         TallyItem** restTail, size_t walked, size_t first, size_t* sorted) {
    if (n > first) {
        // The first entries in SortList's order: all those counting more than
        // the count at place first, then the ones counting just that, by
        // descending key, as many as are left to take.
        auto byCount = [](const Pick& a, const Pick& b) { return a.count > b.count; };
        std::nth_element(picks, picks + (first - 1), picks + n, byCount);
        const int32_t edge = picks[first - 1].count;
        Pick* const above =
            std::partition(picks, picks + n, [edge](const Pick& p) { return p.count > edge; });
        Pick* const tied =
            std::partition(above, picks + n, [edge](const Pick& p) { return p.count == edge; });
        const size_t wanted = first - static_cast<size_t>(above - picks);
        if (static_cast<size_t>(tied - above) > wanted) {
            std::nth_element(above, above + (wanted - 1), tied, [](const Pick& a, const Pick& b) {
                return CompareItems(a.item, b.item) > 0;
            });
        }
        for (size_t i = first; i < n; ++i) {
            *restTail = picks[i].item;
            restTail = &picks[i].item->next;
        }
        n = first;
        *restTail = nullptr;
    }
    TallyItem* chosen = nullptr;
    for (size_t i = n; i > 0; --i) {
        picks[i - 1].item->next = chosen;
        chosen = picks[i - 1].item;
    }
    std::free(picks);
    chosen = SortChain(chosen, n);
    TallyItem* newHead = chosen != nullptr ? chosen : rest;
    if (chosen != nullptr) {
        TallyItem* last = chosen;
        while (last->next != nullptr) last = last->next;
        last->next = rest;
    }
    SetHead(oldFirst, newHead, walked, walked);
    newHead->count_ordered = rest == nullptr ? 1 : 0;
    *sorted = n;
    return newHead;
}

}  // namespace

TallyItem* SortListFirst(TallyItem* head, size_t first, int32_t least, size_t* sorted) {
    size_t leading = 0;
    if (sorted == nullptr) sorted = &leading;
    *sorted = 0;
    if (head == nullptr || first == 0) return head;
    // A chain in SortList's order already leads with what is asked for.
    auto leadingOfOrdered = [&](TallyItem* ordered) {
        for (const TallyItem* item = ordered; item != nullptr && *sorted < first;
             item = item->next) {
            if (item->count < least) break;
            ++*sorted;
        }
        return ordered;
    };
    if (head->next == nullptr || head->count_ordered != 0) return leadingOfOrdered(head);
    TallyItem* const oldFirst = head;
    const size_t length = head->chain_length >= 0 && head->chain_length < INT32_MAX
                              ? static_cast<size_t>(head->chain_length)
                              : ChainLength(head);
    if (least <= 1 && first >= length) return leadingOfOrdered(SortList(head));
    // The candidates (entries counting at least least) by count; the others
    // go to the rest as they come.
    auto* picks = static_cast<Pick*>(smart_plain_alloc(length * sizeof(Pick)));
    if (picks == nullptr) return leadingOfOrdered(SortList(head));
    TallyItem* rest = nullptr;
    TallyItem** restTail = &rest;
    size_t n = 0;
    size_t walked = 0;
    bool overflow = false;  // a recorded length that fell behind the chain
    for (TallyItem* item = head; item != nullptr; item = item->next, ++walked) {
        if (item->count >= least && n < length) {
            picks[n++] = Pick{item->count, item};
        } else {
            overflow = overflow || item->count >= least;
            *restTail = item;
            restTail = &item->next;
        }
    }
    *restTail = nullptr;
    if (overflow) {
        // Linked again in any order, and sorted whole.
        for (size_t i = n; i > 0; --i) {
            picks[i - 1].item->next = rest;
            rest = picks[i - 1].item;
        }
        std::free(picks);
        SetHead(oldFirst, rest, SIZE_MAX, SIZE_MAX);
        return leadingOfOrdered(SortList(rest));
    }
    return LeadWithPicks(oldFirst, picks, n, rest, restTail, walked, first, sorted);
}

TallyItem* SortListFirstByIndex(const ListInfo* info, TallyItem* head, size_t first, int32_t least,
                                size_t* sorted) {
    const ListIndex* index = info != nullptr ? info->index : nullptr;
    // The index holds the chain's entries when it holds as many as the
    // chain's recorded length (as list_index_entries takes it); a chain that
    // is short, ordered, or to be sorted whole gains nothing from it.
    if (head == nullptr || first == 0 || head->next == nullptr || head->count_ordered != 0 ||
        index == nullptr || head->chain_length < 0 ||
        index->used != static_cast<uint32_t>(head->chain_length) ||
        (least <= 1 && first >= static_cast<size_t>(head->chain_length)))
        return SortListFirst(head, first, least, sorted);
    size_t leading = 0;
    if (sorted == nullptr) sorted = &leading;
    *sorted = 0;
    const auto length = static_cast<size_t>(head->chain_length);
    auto* picks = static_cast<Pick*>(smart_plain_alloc(length * sizeof(Pick)));
    if (picks == nullptr) return SortListFirst(head, first, least, sorted);
    // The slots are read straight through and each entry is fetched a few
    // slots ahead, where the chain would be walked one entry after the
    // other, each waiting for the one before.
    constexpr size_t AHEAD = 16;
    TallyItem* rest = nullptr;
    TallyItem** restTail = &rest;
    size_t n = 0;
    const size_t slots = static_cast<size_t>(index->mask) + 1;
    for (size_t i = 0; i < slots; ++i) {
        if (i + AHEAD < slots) __builtin_prefetch(index->slots[i + AHEAD].item);
        TallyItem* item = index->slots[i].item;
        if (item == nullptr) continue;
        if (item->count >= least && n < length) {
            picks[n++] = Pick{item->count, item};
        } else {
            *restTail = item;
            restTail = &item->next;
        }
    }
    *restTail = nullptr;
    return LeadWithPicks(head, picks, n, rest, restTail, length, first, sorted);
}

TallyItem* cut_list(TallyItem* head, size_t keep) {
    if (head == nullptr) return nullptr;
    if (keep == 0) {
        SetHead(head, head, SIZE_MAX, SIZE_MAX);
        return head;
    }
    TallyItem* last = head;
    size_t kept = 1;
    for (; kept < keep && last->next != nullptr; ++kept) last = last->next;
    TallyItem* left = last->next;
    last->next = nullptr;
    if (left != nullptr) SetHead(left, left, SIZE_MAX, SIZE_MAX);
    SetHead(head, head, kept, kept);
    head->count_ordered = 1;
    return left;
}

int32_t list_length(const TallyItem* head) {
    if (head != nullptr && head->chain_length >= 0) return head->chain_length;
    int32_t length = 0;
    for (; head != nullptr; head = head->next) {
        if (length < INT32_MAX) ++length;
    }
    return length;
}

size_t list_index_entries(const ListInfo* info, const TallyItem* head, const TallyItem** out,
                          size_t room) {
    if (head == nullptr || info == nullptr || info->index == nullptr) return 0;
    const ListIndex* index = info->index;
    // The chain's length is known and is the number of entries the index
    // holds: they are the same entries.
    if (head->chain_length < 0 || index->used != static_cast<uint32_t>(head->chain_length) ||
        index->used > room)
        return 0;
    size_t n = 0;
    const size_t slots = static_cast<size_t>(index->mask) + 1;
    for (size_t i = 0; i < slots; ++i) {
        if (index->slots[i].item == nullptr) continue;
        if (n == room) return 0;
        out[n++] = index->slots[i].item;
    }
    return n;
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
    // An entry packed among its list's own leaves its room unused.
    if (!arena_holds(item)) std::free(item);
}

void reindex_list(ListInfo* info) {
    if (info == nullptr || info->index == nullptr) return;
    ListIndex* index = info->index;
    std::memset(index->slots, 0, (static_cast<size_t>(index->mask) + 1) * sizeof(IndexSlot));
    index->used = 0;
    int64_t count = 0;
    TallyItem* first = info->head != nullptr ? *info->head : nullptr;
    for (TallyItem* item = first; item != nullptr; item = item->next) {
        AddToTable(index, item);
        item->chain_length = -1;
        item->unordered = -1;
        item->count_ordered = 0;
        ++count;
    }
    if (first != nullptr) {
        first->chain_length = count < INT32_MAX ? static_cast<int32_t>(count) : -1;
        first->unordered = count < INT32_MAX ? 0 : -1;
    }
}
