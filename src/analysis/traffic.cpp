// The traffic tallies; see traffic.h.
#include "analysis/traffic.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/settings.h"
#include "logs/zidarire.h"
#include "tally/list.h"

namespace {

constexpr size_t KEY_BLOCK_SIZE = size_t{64} * 1024;
constexpr size_t FIRST_CAPACITY = 1024;

const char* const kMethods[METHOD_NAMES] = {
    "GET",   "HEAD",     "POST",  "PUT",  "DELETE", "OPTIONS", "PATCH",  "CONNECT",
    "TRACE", "PROPFIND", "MKCOL", "COPY", "MOVE",   "LOCK",    "UNLOCK", "PROPPATCH",
};
const char* const kProtocols[PROTOCOL_NAMES] = {
    "HTTP/0.9", "HTTP/1.0", "HTTP/1.1", "HTTP/2", "HTTP/2.0", "HTTP/3", "HTTP/3.0",
};

void Add(int32_t& into, int32_t from) {
    const int64_t sum = int64_t{into} + from;
    into = sum > INT32_MAX ? INT32_MAX : static_cast<int32_t>(sum);
}

void Bump(int32_t& counter) {
    if (counter < INT32_MAX) ++counter;
}

uint64_t Mix(uint64_t h) {
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    return h;
}

// The two halves of the 128-bit product, xored.
uint64_t Fold128(uint64_t a, uint64_t b) {
    const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
    return static_cast<uint64_t>(product) ^ static_cast<uint64_t>(product >> 64);
}

// Upper-case ASCII letters of w get their 0x20 bit; other bytes are kept.
uint64_t FoldCase(uint64_t w) {
    const uint64_t high = 0x8080808080808080ULL;
    const uint64_t ascii = ~w & high;
    const uint64_t aboveA = (w & ~high) + 0x3f3f3f3f3f3f3f3fULL;  // >= 'A'
    const uint64_t aboveZ = (w & ~high) + 0x2525252525252525ULL;  // > 'Z'
    return w | ((aboveA & ~aboveZ & ascii) >> 2);
}

template <bool Fold>
uint64_t Load8(const char* p) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    return Fold ? FoldCase(w) : w;
}

template <bool Fold>
uint64_t Load4(const char* p) {
    uint32_t w;
    std::memcpy(&w, p, 4);
    return Fold ? FoldCase(w) : w;
}

// Keys of up to sixteen bytes (most hosts and URLs) take one or two loads
// that may overlap; longer ones are taken sixteen bytes at a time, each
// pair of words folded by one 64 x 64 to 128-bit product, and their last
// sixteen bytes (overlapping the run before) close the hash.
template <bool Fold>
uint64_t HashOf(const char* p, size_t len) {
    constexpr uint64_t K1 = 0xa0761d6478bd642fULL, K2 = 0xe7037ed1a0b428dbULL;
    uint64_t seed = 0x9e3779b97f4a7c15ULL ^ (len * 0x2545f4914f6cdd1dULL);
    uint64_t a = 0, b = 0;
    if (len <= 16) {
        if (len >= 8) {
            a = Load8<Fold>(p);
            b = Load8<Fold>(p + len - 8);
        } else if (len >= 4) {
            a = Load4<Fold>(p);
            b = Load4<Fold>(p + len - 4);
        } else if (len > 0) {
            const uint64_t bytes = (uint64_t{static_cast<unsigned char>(p[0])} << 16) |
                                   (uint64_t{static_cast<unsigned char>(p[len >> 1])} << 8) |
                                   static_cast<unsigned char>(p[len - 1]);
            a = Fold ? FoldCase(bytes) : bytes;
        }
    } else {
        size_t left = len;
        for (; left > 16; left -= 16, p += 16)
            seed = Fold128(Load8<Fold>(p) ^ K1, Load8<Fold>(p + 8) ^ seed);
        a = Load8<Fold>(p + left - 16);
        b = Load8<Fold>(p + left - 8);
    }
    return Mix(Fold128(a ^ K1, b ^ seed ^ K2));
}

int FindWord(const char* word, const char* const* names, int n) {
    for (int i = 0; i < n; ++i)
        if (word[0] == names[i][0] && std::strcmp(word, names[i]) == 0) return i;
    return n;
}

// The protocol's slot: the common "HTTP/1.x" forms are told by their
// seventh and eighth bytes, the rest looked up by name.
int ProtocolSlot(const char* w) {
    if (w[0] == 'H' && w[1] == 'T' && w[2] == 'T' && w[3] == 'P' && w[4] == '/' && w[5] == '1' &&
        w[6] == '.' && w[7] != '\0' && w[8] == '\0') {
        if (w[7] == '1') return 2;
        if (w[7] == '0') return 1;
    }
    return FindWord(w, kProtocols, PROTOCOL_NAMES);
}

// The method's slot, GET told at once.
int MethodSlot(const char* w) {
    if (w[0] == 'G' && w[1] == 'E' && w[2] == 'T' && w[3] == '\0') return 0;
    return FindWord(w, kMethods, METHOD_NAMES);
}

// Doubles set's room; a set still without any takes first slots (a power
// of two).
void Grow(HashSet64& set, size_t first = FIRST_CAPACITY) {
    const size_t capacity = set.capacity == 0 ? first : set.capacity * 2;
    uint64_t* keys = static_cast<uint64_t*>(std::calloc(capacity, sizeof(uint64_t)));
    if (!keys) std::abort();
    for (size_t i = 0; i < set.capacity; ++i) {
        const uint64_t key = set.keys[i];
        if (key == 0) continue;
        size_t at = key & (capacity - 1);
        while (keys[at] != 0) at = (at + 1) & (capacity - 1);
        keys[at] = key;
    }
    std::free(set.keys);
    set.keys = keys;
    set.capacity = capacity;
}

inline bool Insert(HashSet64& set, uint64_t hash) {
    if (hash == 0) hash = 1;
    if ((set.size + 1) * 4 > set.capacity * 3) Grow(set);
    size_t at = hash & (set.capacity - 1);
    for (;;) {
        if (set.keys[at] == hash) return false;
        if (set.keys[at] == 0) {
            set.keys[at] = hash;
            ++set.size;
            return true;
        }
        at = (at + 1) & (set.capacity - 1);
    }
}

void FreeSet(HashSet64& set) {
    std::free(set.keys);
    set = HashSet64{};
}

// Copies len bytes into the table's key blocks.
const char* KeepKey(ByteTable& table, const char* key, size_t len) {
    if (table.blocks.empty() || table.blockUsed + len + 1 > KEY_BLOCK_SIZE) {
        char* block = static_cast<char*>(std::malloc(KEY_BLOCK_SIZE));
        if (!block) std::abort();
        table.blocks.push_back(block);
        table.blockUsed = 0;
    }
    char* at = table.blocks.back() + table.blockUsed;
    std::memcpy(at, key, len);
    at[len] = '\0';
    table.blockUsed += len + 1;
    return at;
}

// Doubles the table's room; an ordered table, or one given room for room
// entries, becomes a hash table of a power of two slots with room for one
// more entry than the larger of its entries and room.
void GrowTable(ByteTable& table, size_t room = 0) {
    size_t capacity = table.capacity == 0 ? FIRST_CAPACITY : table.capacity * 2;
    if (table.ordered != 0 || room != 0) {
        capacity = FIRST_CAPACITY;
        const size_t need = std::max(table.size, room);
        while ((need + 1) * 4 > capacity * 3) capacity *= 2;
        table.ordered = 0;
    }
    ByteCount* slots = static_cast<ByteCount*>(std::calloc(capacity, sizeof(ByteCount)));
    if (!slots) std::abort();
    for (size_t i = 0; i < table.capacity; ++i) {
        const ByteCount& entry = table.slots[i];
        if (entry.key == nullptr) continue;
        size_t at = entry.hash & (capacity - 1);
        while (slots[at].key != nullptr) at = (at + 1) & (capacity - 1);
        slots[at] = entry;
    }
    std::free(table.slots);
    table.slots = slots;
    table.capacity = capacity;
}

bool SameKey(const ByteTable& table, const ByteCount& entry, const char* key, size_t len) {
    if (entry.len != len) return false;
    // The spelling first seen is the common one, so the exact test comes
    // first even for a case-blind table.
    if (std::memcmp(entry.key, key, len) == 0) return true;
    return table.fold != 0 && strncasecmp(entry.key, key, len) == 0;
}

// Adds bytes and hits to key's entry, making it when it is new; a new entry
// takes a copy of the key, or with Kept the key itself (in the table's
// blocks already).
template <bool Kept = false>
void AddBytes(ByteTable& table, const char* key, size_t len, uint64_t hash, uint64_t bytes,
              int32_t hits) {
    if (len == 0) return;
    if (table.ordered != 0 || (table.size + 1) * 4 > table.capacity * 3) GrowTable(table);
    size_t at = hash & (table.capacity - 1);
    for (;;) {
        ByteCount& entry = table.slots[at];
        if (entry.key == nullptr) {
            entry.key = Kept ? key : KeepKey(table, key, len);
            entry.len = static_cast<uint32_t>(len);
            entry.hash = hash;
            entry.bytes = bytes;
            entry.hits = hits;
            ++table.size;
            return;
        }
        if (entry.hash == hash && SameKey(table, entry, key, len)) {
            entry.bytes += bytes;
            Add(entry.hits, hits);
            return;
        }
        at = (at + 1) & (table.capacity - 1);
    }
}

void FreeTable(ByteTable& table) {
    for (char* block : table.blocks) std::free(block);
    std::free(table.slots);
    table = ByteTable{};
}

// Asks for the slot where hash's search in set begins.
void Prefetch(const HashSet64& set, uint64_t hash) {
    if (set.capacity == 0) return;
    __builtin_prefetch(set.keys + ((hash == 0 ? 1 : hash) & (set.capacity - 1)));
}

// Puts the waiting visitor hashes into their day's sets.
void FlushVisit(TrafficTallies& t) {
    PendingVisit& p = t.Pending;
    if (!p.waiting) return;
    p.waiting = false;
    // A new day's sets start as large as the largest day's so far, so a
    // day of traffic like the last one does not grow them step by step.
    HashSet64& hosts = t.DayHosts[p.day];
    HashSet64& visits = t.Visits[p.day];
    if (hosts.capacity == 0) Grow(hosts, t.DayHostsRoom != 0 ? t.DayHostsRoom : FIRST_CAPACITY);
    if (visits.capacity == 0) Grow(visits, t.VisitsRoom != 0 ? t.VisitsRoom : FIRST_CAPACITY);
    // A visitor met before on the day has its host among the day's hosts
    // already (the visitor's hash is made from the host's).
    if (!Insert(visits, p.visit)) return;
    Bump(t.DailyVisitors[p.day]);
    ++t.VisitorCount;
    if (Insert(hosts, p.dayHost)) {
        Bump(t.DailyHosts[p.day]);
        t.HostsCurrent = false;
    }
    if (hosts.capacity > t.DayHostsRoom) t.DayHostsRoom = hosts.capacity;
    if (visits.capacity > t.VisitsRoom) t.VisitsRoom = visits.capacity;
}

// The Bandwidth section's order: bytes, most first, then the keys.
bool UrlBefore(const ByteCount& a, const ByteCount& b) {
    if (a.bytes != b.bytes) return a.bytes > b.bytes;
    return std::strcmp(a.key, b.key) < 0;
}

// The Robots section's order: requests, most first, then the keys.
bool RobotBefore(const ByteCount& a, const ByteCount& b) {
    if (a.hits != b.hits) return a.hits > b.hits;
    return std::strcmp(a.key, b.key) < 0;
}

// The table's entries, in its section's order when it keeps one, else in
// before's order.
std::vector<const ByteCount*> RowsOf(const ByteTable& table,
                                     bool (*before)(const ByteCount&, const ByteCount&)) {
    std::vector<const ByteCount*> rows;
    rows.reserve(table.size);
    for (size_t i = 0; i < table.capacity; ++i)
        if (table.slots[i].key != nullptr) rows.push_back(&table.slots[i]);
    if (table.ordered == 0)
        std::sort(rows.begin(), rows.end(),
                  [before](const ByteCount* a, const ByteCount* b) { return before(*a, *b); });
    return rows;
}

// Moves the entries to the front of the slots and sorts them by before.
void OrderTable(ByteTable& table, bool (*before)(const ByteCount&, const ByteCount&)) {
    size_t n = 0;
    for (size_t i = 0; i < table.capacity; ++i)
        if (table.slots[i].key != nullptr) table.slots[n++] = table.slots[i];
    std::sort(table.slots, table.slots + n, before);
    table.capacity = n;
    table.ordered = n > 0 ? 1 : 0;
}

// into (freed first, keeping its case rule) gets the entries of every
// share's table which, ordered by before, merge into one ordered run.
void MergeRuns(ByteTable& into, std::vector<TrafficTallies>& shares, ByteTable TrafficTallies::*of,
               bool (*before)(const ByteCount&, const ByteCount&)) {
    int fold = into.fold;
    FreeTable(into);
    // One ordered run is taken as it is; the entries the shares took off
    // count in any case.
    ByteTable* only = nullptr;
    size_t runs = 0;
    size_t rest = 0;
    for (TrafficTallies& share : shares) {
        rest += (share.*of).rest;
        if ((share.*of).size == 0) continue;
        only = &(share.*of);
        ++runs;
    }
    if (runs == 1 && only->ordered != 0) {
        std::swap(into, *only);
        into.rest = rest;
        return;
    }
    into.rest = rest;
    std::vector<const ByteCount*> at, end;
    size_t total = 0;
    for (TrafficTallies& share : shares) {
        ByteTable& run = share.*of;
        if (run.size == 0) continue;
        if (run.ordered == 0) OrderTable(run, before);
        if (total == 0) fold = run.fold;
        at.push_back(run.slots);
        end.push_back(run.slots + run.size);
        total += run.size;
    }
    into.fold = fold;
    if (total == 0) return;
    into.slots = static_cast<ByteCount*>(std::malloc(total * sizeof(ByteCount)));
    if (!into.slots) std::abort();
    runs = at.size();
    for (size_t n = 0; n < total; ++n) {
        size_t best = runs;
        for (size_t k = 0; k < runs; ++k)
            if (at[k] != end[k] && (best == runs || before(*at[k], *at[best]))) best = k;
        ByteCount entry = *at[best]++;
        entry.key = KeepKey(into, entry.key, entry.len);
        into.slots[n] = entry;
    }
    into.capacity = total;
    into.size = total;
    into.ordered = 1;
}

// Whether the record has day sets of hosts (counting made them; a finished
// share and a record adopted from shares have none).
bool HasDaySets(const TrafficTallies& t) {
    for (const HashSet64& day : t.DayHosts)
        if (day.capacity != 0) return true;
    return false;
}

// Adds the older record's URL bytes, when they wait, to the table.
void FlushOlderUrl(TrafficTallies& t) {
    PendingBytes& p = t.PendingUrl[t.PendingUrlOlder];
    if (!p.waiting) return;
    p.waiting = false;
    AddBytes(t.UrlBytes, p.key, p.len, p.hash, p.bytes, 1);
}

// Adds the rows counted through the URL list's entries to the table, in the
// order they were made (so a key met under two spellings keeps the first),
// and empties them. The keys are in the table's blocks already; each row's
// slot is asked for a few rows ahead.
void FlushUrlRows(TrafficTallies& t) {
    FinishUrlEntryBytes(t);
    const uint32_t n = t.UrlRowCount;
    if (n == 0) return;
    t.UrlRowCount = 0;
    ByteTable& table = t.UrlBytes;
    ReserveByteCounts(table, table.size + n);
    constexpr uint32_t AHEAD = 8;
    uint64_t hashes[AHEAD];
    const auto hashOf = [&](uint32_t i) {
        const UrlRow& row = t.UrlRows[i];
        const uint64_t hash = list_key_hash(row.key, row.len, table.fold);
        if (table.capacity != 0 && table.ordered == 0)
            __builtin_prefetch(table.slots + (hash & (table.capacity - 1)));
        hashes[i % AHEAD] = hash;
    };
    for (uint32_t i = 0; i < n && i < AHEAD; ++i) hashOf(i);
    for (uint32_t i = 0; i < n; ++i) {
        const UrlRow& row = t.UrlRows[i];
        const uint64_t hash = hashes[i % AHEAD];
        if (i + AHEAD < n) hashOf(i + AHEAD);
        AddBytes<true>(table, row.key, row.len, hash, row.bytes, row.hits);
    }
}

// Adds the URL bytes waiting to the table, the older record's first.
void FlushUrlBytes(TrafficTallies& t) {
    FlushUrlRows(t);
    FlushOlderUrl(t);
    t.PendingUrlOlder ^= 1;
    FlushOlderUrl(t);
}

int DayOf(const LogRecord& record) {
    return record.tm_yday >= 0 && record.tm_yday < TRAFFIC_DAYS ? record.tm_yday : 0;
}

}  // namespace

uint64_t Hash64(const char* text, size_t len, bool fold) {
    return fold ? HashOf<true>(text, len) : HashOf<false>(text, len);
}

bool InsertHash(HashSet64& set, uint64_t hash) { return Insert(set, hash); }

void ReserveHashes(HashSet64& set, size_t n) {
    if (set.capacity != 0 || n == 0) return;
    size_t capacity = FIRST_CAPACITY;
    while (capacity / 4 * 3 < n + 1) capacity *= 2;
    Grow(set, capacity);
}

void AddByteCount(ByteTable& table, const char* key, size_t len, uint64_t hash, uint64_t bytes,
                  int32_t hits) {
    AddBytes(table, key, len, hash, bytes, hits);
}

void ReserveByteCounts(ByteTable& table, size_t n) {
    if (table.ordered != 0 || n == 0) return;
    if ((std::max(table.size, n) + 1) * 4 > table.capacity * 3) GrowTable(table, n);
}

void PrefetchByteCount(const ByteTable& table, uint64_t hash, bool key) {
    if (table.capacity == 0 || table.ordered != 0) return;
    const ByteCount& slot = table.slots[hash & (table.capacity - 1)];
    if (!key) {
        __builtin_prefetch(&slot);
    } else if (slot.key != nullptr && slot.hash == hash) {
        __builtin_prefetch(slot.key);
    }
}

void PrefetchHash(const HashSet64& set, uint64_t hash) { Prefetch(set, hash); }

bool TrafficWanted(const ReportSettings& s) {
    return s.StatusCodes != 0 || s.Visitors != 0 || s.BandwidthUrls.Enabled != 0 || s.Methods != 0;
}

void CountTrafficTotals(const ReportSettings& settings, TrafficTallies& t,
                        const LogRecord& record) {
    if (settings.StatusCodes != 0) {
        if (record.status >= 0 && record.status < STATUS_CODE_LIMIT) {
            Bump(t.StatusHits[record.status]);
        } else {
            Bump(t.StatusOther);
        }
        Bump(t.StatusTotal);
    }

    if (settings.Methods != 0) {
        if (record.method == nullptr) {
            Bump(t.NoRequestLine);
        } else {
            Bump(t.MethodHits[MethodSlot(record.method)]);
            Bump(t.ProtocolHits[record.protocol == nullptr ? PROTOCOL_NONE
                                                           : ProtocolSlot(record.protocol)]);
            Bump(t.MethodTotal);
        }
    }
}

void CountVisitor(const ReportSettings& settings, TrafficTallies& t, const LogRecord& record,
                  const char* host, size_t agentLen, size_t hostLen, uint32_t agentHash,
                  bool hashed) {
    if (settings.Visitors == 0 || host == nullptr || host[0] == '\0') return;
    const int day = DayOf(record);
    Bump(t.DailyHits[day]);
    Bump(t.VisitorHits);
    hostLen = hostLen == LIST_KEY_MEASURE ? strnlen(host, LIST_KEY_MAX)
              : hostLen > LIST_KEY_MAX    ? LIST_KEY_MAX
                                          : hostLen;
    const uint64_t hostHash = HashOf<false>(host, hostLen);
    const char* agent = record.agent ? record.agent : "";
    if (agentLen > LIST_KEY_MAX) {
        agentLen = strnlen(agent, LIST_KEY_MAX);
        hashed = false;
    }
    // The agent is told by its length and the lists' hash of it, which the
    // record loop has worked out for the browser list already.
    if (!hashed) agentHash = list_key_hash(agent, agentLen, 0);
    const uint64_t agentKey = (uint64_t{agentLen} << 32) | agentHash;
    const uint64_t visitor = Mix(hostHash ^ Mix(agentKey + static_cast<uint64_t>(day)));
    const PendingVisit next{hostHash, hostHash, visitor, day, true};
    Prefetch(t.DayHosts[day], next.dayHost);
    Prefetch(t.Visits[day], next.visit);
    FlushVisit(t);
    t.Pending = next;
}

void CountUrlBytes(const ReportSettings& settings, TrafficTallies& t, const LogRecord& record,
                   size_t len, uint32_t hash, int fold) {
    if (settings.BandwidthUrls.Enabled == 0) return;
    t.UrlBytes.fold = settings.FindCaseSensitive == 0 ? 1 : 0;
    if (len > LIST_KEY_MAX || fold != t.UrlBytes.fold) {
        len = settings.ShowQuery == 0 ? strcspn(record.url, "?\"")
                                      : strnlen(record.url, LIST_KEY_MAX);
        if (len > LIST_KEY_MAX) len = LIST_KEY_MAX;
        hash = list_key_hash(record.url, len, t.UrlBytes.fold);
    }
    const uint64_t bytes = record.bytes > 0 ? static_cast<uint64_t>(record.bytes) : 0;
    t.UrlBytesTotal += bytes;
    if (len == 0) return;
    const ByteTable& table = t.UrlBytes;
    if (table.capacity != 0 && table.ordered == 0) {
        const size_t mask = table.capacity - 1;
        __builtin_prefetch(table.slots + (hash & mask));
        // The newer waiting URL's slot was asked for a record ago; the key
        // it holds, when it looks like the URL's, is asked for now.
        const PendingBytes& newer = t.PendingUrl[t.PendingUrlOlder ^ 1];
        if (newer.waiting) {
            const ByteCount& home = table.slots[newer.hash & mask];
            if (home.key != nullptr && home.hash == newer.hash) __builtin_prefetch(home.key);
        }
    }
    // The older URL goes to the table and its place takes this one, which
    // is the newer from now on.
    FlushOlderUrl(t);
    PendingBytes& p = t.PendingUrl[t.PendingUrlOlder];
    t.PendingUrlOlder ^= 1;
    std::memcpy(p.key, record.url, len);
    p.key[len] = '\0';
    p.len = static_cast<uint32_t>(len);
    p.hash = hash;
    p.bytes = bytes;
    p.waiting = true;
}

namespace {

// A row for entry's URL, which gets its number.
[[gnu::noinline]] UrlRow* NewUrlRow(TrafficTallies& t, TallyItem* entry) {
    if (t.UrlRowCount == t.UrlRowRoom) {
        const uint32_t room = t.UrlRowRoom == 0 ? 4096 : t.UrlRowRoom * 2;
        auto* rows = static_cast<UrlRow*>(std::realloc(t.UrlRows, room * sizeof(UrlRow)));
        if (!rows) std::abort();
        t.UrlRows = rows;
        t.UrlRowRoom = room;
    }
    UrlRow* row = t.UrlRows + t.UrlRowCount++;
    *row = UrlRow{entry, KeepKey(t.UrlBytes, entry->name, entry->length), 0, entry->length, 0};
    entry->byte_row = t.UrlRowCount;
    return row;
}

}  // namespace

uint64_t UrlEntryBytes(const ReportSettings& settings, TrafficTallies& t, const LogRecord& record) {
    t.UrlBytes.fold = settings.FindCaseSensitive == 0 ? 1 : 0;
    const uint64_t bytes = record.bytes > 0 ? static_cast<uint64_t>(record.bytes) : 0;
    t.UrlBytesTotal += bytes;
    return bytes;
}

void CountUrlEntryBytes(TrafficTallies& t, TallyItem* entry, const PendingAdd& add,
                        uint64_t bytes) {
    FinishUrlEntryBytes(t);
    if (entry == nullptr) [[unlikely]] {
        AddBytes(t.UrlBytes, add.key, add.len, add.hash, bytes, 1);
        return;
    }
    // The entry's number names its row; an entry new since the rows were
    // last flushed gets one now. A known row is asked for and counted into
    // a record later (FinishUrlEntryBytes), when it has come.
    const uint32_t at = entry->byte_row;
    if (at == 0 || at > t.UrlRowCount) [[unlikely]] {
        UrlRow* row = NewUrlRow(t, entry);
        row->bytes = bytes;
        row->hits = 1;
        return;
    }
    __builtin_prefetch(&t.UrlRows[at - 1]);
    t.PendingRow = PendingUrlRow{entry, bytes, at, true};
}

void FinishUrlEntryBytes(TrafficTallies& t) {
    PendingUrlRow& p = t.PendingRow;
    if (!p.waiting) return;
    p.waiting = false;
    // A number that is not the entry's row (the field is the mergers' too)
    // gets the entry a row of its own; rows of one key add up when flushed.
    UrlRow* row = &t.UrlRows[p.at - 1];
    if (row->entry != p.entry) [[unlikely]]
        row = NewUrlRow(t, p.entry);
    row->bytes += p.bytes;
    Bump(row->hits);
}

void CountTraffic(const ReportSettings& settings, TrafficTallies& t, const LogRecord& record) {
    CountTrafficTotals(settings, t, record);
    CountVisitor(settings, t, record, record.host, LIST_KEY_MEASURE, LIST_KEY_MEASURE);
    CountUrlBytes(settings, t, record, LIST_KEY_MEASURE, 0, 0);
}

void FlushPending(TrafficTallies& t) {
    FlushVisit(t);
    FlushUrlBytes(t);
}

void FlushTraffic(TrafficTallies& t) {
    FlushPending(t);
    // The hosts of the whole range are the union of the days' hosts; a
    // record without day sets keeps the count it carries.
    FreeSet(t.Hosts);
    // The range has at least as many hosts as its busiest day: room for
    // those at once spares the set most of its growing.
    size_t most = 0;
    for (const HashSet64& day : t.DayHosts) most = std::max(most, day.size);
    ReserveHashes(t.Hosts, most);
    bool sets = false;
    for (const HashSet64& day : t.DayHosts) {
        sets = sets || day.capacity != 0;
        for (size_t i = 0; i < day.capacity; ++i)
            if (day.keys[i] != 0) Insert(t.Hosts, day.keys[i]);
    }
    if (sets) t.HostCount = t.Hosts.size;
    t.HostsCurrent = true;
}

// Adds the number of keys of a day's set taken over whole to a day's count.
void AddSize(int32_t& counter, size_t size) {
    Add(counter, size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(size));
}

// Adds from's entries to into's; a table into has nothing in yet takes
// from's as it is (the same entries, keys and case rule).
void MergeTable(ByteTable& into, ByteTable& from) {
    const size_t rest = into.rest + from.rest;
    if (into.size == 0) {
        std::swap(into, from);
        into.rest = rest;
        return;
    }
    into.rest = rest;
    for (size_t i = 0; i < from.capacity; ++i) {
        const ByteCount& entry = from.slots[i];
        if (entry.key != nullptr)
            AddBytes(into, entry.key, entry.len, entry.hash, entry.bytes, entry.hits);
    }
}

void MergeTraffic(TrafficTallies& into, TrafficTallies& from) {
    // into's range hosts are made once; from's are not needed, as from's
    // days' hosts are added to into's one by one.
    if (!into.HostsCurrent || into.Pending.waiting) FlushTraffic(into);
    FlushUrlBytes(into);
    FlushPending(from);
    for (int code = 0; code < STATUS_CODE_LIMIT; ++code)
        Add(into.StatusHits[code], from.StatusHits[code]);
    Add(into.StatusOther, from.StatusOther);
    Add(into.StatusTotal, from.StatusTotal);

    // The workers' parts of a file cover days one after another, so most
    // of from's day sets are new to into and are taken over as they are.
    for (int day = 0; day < TRAFFIC_DAYS; ++day) {
        HashSet64& hosts = into.DayHosts[day];
        HashSet64& fromHosts = from.DayHosts[day];
        if (hosts.size == 0) {
            std::swap(hosts, fromHosts);
            AddSize(into.DailyHosts[day], hosts.size);
            for (size_t i = 0; i < hosts.capacity; ++i)
                if (hosts.keys[i] != 0) Insert(into.Hosts, hosts.keys[i]);
        } else {
            for (size_t i = 0; i < fromHosts.capacity; ++i) {
                const uint64_t key = fromHosts.keys[i];
                if (key != 0 && Insert(hosts, key)) {
                    Bump(into.DailyHosts[day]);
                    Insert(into.Hosts, key);
                }
            }
        }
        HashSet64& visits = into.Visits[day];
        HashSet64& fromVisits = from.Visits[day];
        if (visits.size == 0) {
            std::swap(visits, fromVisits);
            AddSize(into.DailyVisitors[day], visits.size);
            into.VisitorCount += static_cast<int64_t>(visits.size);
        } else {
            for (size_t i = 0; i < fromVisits.capacity; ++i) {
                if (fromVisits.keys[i] != 0 && Insert(visits, fromVisits.keys[i])) {
                    Bump(into.DailyVisitors[day]);
                    ++into.VisitorCount;
                }
            }
        }
    }
    for (int day = 0; day < TRAFFIC_DAYS; ++day) Add(into.DailyHits[day], from.DailyHits[day]);
    Add(into.VisitorHits, from.VisitorHits);

    MergeTable(into.UrlBytes, from.UrlBytes);
    into.UrlBytesTotal += from.UrlBytesTotal;

    MergeTable(into.RobotAgents, from.RobotAgents);
    Add(into.RobotHits, from.RobotHits);
    into.RobotBytes += from.RobotBytes;

    for (int i = 0; i < METHOD_SLOTS; ++i) Add(into.MethodHits[i], from.MethodHits[i]);
    for (int i = 0; i < PROTOCOL_SLOTS; ++i) Add(into.ProtocolHits[i], from.ProtocolHits[i]);
    Add(into.MethodTotal, from.MethodTotal);
    Add(into.NoRequestLine, from.NoRequestLine);
    if (HasDaySets(into)) into.HostCount = into.Hosts.size;
    ReleaseTraffic(from);
}

void ReleaseTraffic(TrafficTallies& t) {
    t.Pending.waiting = false;
    t.PendingUrl[0].waiting = false;
    t.PendingUrl[1].waiting = false;
    t.PendingRow.waiting = false;
    std::free(t.UrlRows);
    t.UrlRows = nullptr;
    t.UrlRowCount = 0;
    t.UrlRowRoom = 0;
    FreeSet(t.Hosts);
    for (HashSet64& set : t.DayHosts) FreeSet(set);
    for (HashSet64& set : t.Visits) FreeSet(set);
    FreeTable(t.UrlBytes);
    FreeTable(t.RobotAgents);
}

std::vector<const ByteCount*> UrlsByBytes(const TrafficTallies& t) {
    return RowsOf(t.UrlBytes, UrlBefore);
}

void CountRobotAgent(TrafficTallies& t, const char* agent, size_t len, uint64_t bytes) {
    if (len > LIST_KEY_MAX) len = LIST_KEY_MAX;
    Bump(t.RobotHits);
    t.RobotBytes += bytes;
    AddBytes(t.RobotAgents, agent, len, HashOf<false>(agent, len), bytes, 1);
}

std::vector<const ByteCount*> RobotsByRequests(const TrafficTallies& t) {
    return RowsOf(t.RobotAgents, RobotBefore);
}

void StartOrderedTable(ByteTable& table, size_t room) {
    const int fold = table.fold;
    FreeTable(table);
    table.fold = fold;
    if (room == 0) return;
    table.slots = static_cast<ByteCount*>(std::calloc(room, sizeof(ByteCount)));
    if (!table.slots) std::abort();
    table.capacity = room;
    table.ordered = 1;
}

bool AppendByteCount(ByteTable& table, const char* key, size_t len, uint64_t hash, uint64_t bytes,
                     int32_t hits) {
    if (table.ordered == 0 || table.size >= table.capacity || len == 0) return false;
    ByteCount& entry = table.slots[table.size++];
    entry.key = KeepKey(table, key, len);
    entry.len = static_cast<uint32_t>(len);
    entry.hash = hash;
    entry.bytes = bytes;
    entry.hits = hits;
    return true;
}

ByteCount* FindByteCount(ByteTable& table, const char* key, size_t len, uint64_t hash) {
    if (table.capacity == 0 || len == 0) return nullptr;
    if (table.ordered != 0) {
        for (size_t i = 0; i < table.size; ++i)
            if (table.slots[i].hash == hash && SameKey(table, table.slots[i], key, len))
                return &table.slots[i];
        return nullptr;
    }
    for (size_t at = hash & (table.capacity - 1);; at = (at + 1) & (table.capacity - 1)) {
        ByteCount& entry = table.slots[at];
        if (entry.key == nullptr) return nullptr;
        if (entry.hash == hash && SameKey(table, entry, key, len)) return &entry;
    }
}

void OrderUrlBytes(ByteTable& table) { OrderTable(table, UrlBefore); }

void OrderRobotAgents(ByteTable& table) { OrderTable(table, RobotBefore); }

int TrafficShareOf(uint64_t hash, int parts) {
    // Both halves count, so a 32-bit hash kept in 64 bits has the share a
    // list entry of the same hash has.
    const uint32_t h = static_cast<uint32_t>(hash ^ (hash >> 32));
    return parts > 1 ? static_cast<int>((uint64_t{h} * static_cast<uint32_t>(parts)) >> 32) : 0;
}

void MergeDayHost(TrafficTallies& t, int day, uint64_t hash) {
    if (day < 0 || day >= TRAFFIC_DAYS) return;
    if (Insert(t.DayHosts[day], hash)) {
        Bump(t.DailyHosts[day]);
        // The range's hosts, while they are the days' union, stay so.
        if (t.HostsCurrent) Insert(t.Hosts, hash);
    }
}

void StartRangeHosts(TrafficTallies& t) {
    if (!HasDaySets(t) && t.Hosts.size == 0) t.HostsCurrent = true;
}

void MergeDayVisit(TrafficTallies& t, int day, uint64_t hash) {
    if (day < 0 || day >= TRAFFIC_DAYS) return;
    if (Insert(t.Visits[day], hash)) {
        Bump(t.DailyVisitors[day]);
        ++t.VisitorCount;
    }
}

void FinishTrafficShare(TrafficTallies& t) {
    // Range hosts kept up as the days' hosts came need not be made again.
    FlushPending(t);
    if (t.HostsCurrent) {
        t.HostCount = t.Hosts.size;
    } else {
        FlushTraffic(t);
    }
    FreeSet(t.Hosts);
    for (HashSet64& set : t.DayHosts) FreeSet(set);
    for (HashSet64& set : t.Visits) FreeSet(set);
    OrderUrlBytes(t.UrlBytes);
    OrderRobotAgents(t.RobotAgents);
}

namespace {

// Keeps the first top entries of an ordered table; a top of 0 or below, or
// a percentage (of the distinct entries of all shares, not known here),
// keeps every one.
void KeepFirstRows(ByteTable& table, const SectionLimits& limits) {
    if (table.ordered == 0 || limits.Top <= 0 || limits.TopIsPercent != 0) return;
    const auto top = static_cast<size_t>(limits.Top);
    if (table.size <= top) return;
    table.rest += table.size - top;
    table.size = top;
    table.capacity = top;
}

}  // namespace

void KeepShownByteRows(const ReportSettings& settings, TrafficTallies& t) {
    KeepFirstRows(t.UrlBytes, settings.BandwidthUrls);
    KeepFirstRows(t.RobotAgents, settings.Robots);
}

void AdoptTrafficShares(TrafficTallies& counted, std::vector<TrafficTallies>& shares) {
    counted.Pending.waiting = false;
    counted.UrlRowCount = 0;
    counted.PendingRow.waiting = false;
    FreeSet(counted.Hosts);
    for (HashSet64& set : counted.DayHosts) FreeSet(set);
    for (HashSet64& set : counted.Visits) FreeSet(set);
    counted.HostsCurrent = true;
    counted.HostCount = 0;
    counted.VisitorCount = 0;
    for (int day = 0; day < TRAFFIC_DAYS; ++day) {
        counted.DailyHosts[day] = 0;
        counted.DailyVisitors[day] = 0;
    }
    for (const TrafficTallies& share : shares) {
        counted.HostCount += share.HostCount;
        counted.VisitorCount += share.VisitorCount;
        for (int day = 0; day < TRAFFIC_DAYS; ++day) {
            Add(counted.DailyHosts[day], share.DailyHosts[day]);
            Add(counted.DailyVisitors[day], share.DailyVisitors[day]);
        }
    }
    MergeRuns(counted.UrlBytes, shares, &TrafficTallies::UrlBytes, UrlBefore);
    MergeRuns(counted.RobotAgents, shares, &TrafficTallies::RobotAgents, RobotBefore);
    for (TrafficTallies& share : shares) ReleaseTraffic(share);
}

const char* MethodName(int slot) {
    if (slot >= 0 && slot < METHOD_NAMES) return kMethods[slot];
    return slot == METHOD_OTHER ? "Other" : "None";
}

const char* ProtocolName(int slot) {
    if (slot >= 0 && slot < PROTOCOL_NAMES) return kProtocols[slot];
    return slot == PROTOCOL_OTHER ? "Other" : "None";
}
