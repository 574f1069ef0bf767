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

constexpr size_t KEY_BLOCK_SIZE = 64 * 1024;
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

uint64_t Load8(const char* p, bool fold) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    // Upper-case ASCII letters get their 0x20 bit; other bytes are kept.
    if (fold) {
        const uint64_t high = 0x8080808080808080ULL;
        const uint64_t ascii = ~w & high;
        const uint64_t aboveA = (w & ~high) + 0x3f3f3f3f3f3f3f3fULL;  // >= 'A'
        const uint64_t aboveZ = (w & ~high) + 0x2525252525252525ULL;  // > 'Z'
        const uint64_t upper = aboveA & ~aboveZ & ascii;
        w |= upper >> 2;
    }
    return w;
}

int FindWord(const char* word, const char* const* names, int n) {
    for (int i = 0; i < n; ++i)
        if (std::strcmp(word, names[i]) == 0) return i;
    return n;
}

void Grow(HashSet64& set) {
    const size_t capacity = set.capacity == 0 ? FIRST_CAPACITY : set.capacity * 2;
    uint64_t* keys = static_cast<uint64_t*>(std::calloc(capacity, sizeof(uint64_t)));
    uint16_t* days = static_cast<uint16_t*>(std::calloc(capacity, sizeof(uint16_t)));
    if (!keys || !days) std::abort();
    for (size_t i = 0; i < set.capacity; ++i) {
        const uint64_t key = set.keys[i];
        if (key == 0) continue;
        size_t at = key & (capacity - 1);
        while (keys[at] != 0) at = (at + 1) & (capacity - 1);
        keys[at] = key;
        days[at] = set.days[i];
    }
    std::free(set.keys);
    std::free(set.days);
    set.keys = keys;
    set.days = days;
    set.capacity = capacity;
}

void FreeSet(HashSet64& set) {
    std::free(set.keys);
    std::free(set.days);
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

void GrowTable(ByteTable& table) {
    const size_t capacity = table.capacity == 0 ? FIRST_CAPACITY : table.capacity * 2;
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
    return table.fold != 0 ? strncasecmp(entry.key, key, len) == 0
                           : std::memcmp(entry.key, key, len) == 0;
}

// Adds bytes and hits to key's entry, making it when it is new.
void AddBytes(ByteTable& table, const char* key, size_t len, uint64_t bytes, int32_t hits) {
    if (len == 0) return;
    if ((table.size + 1) * 4 > table.capacity * 3) GrowTable(table);
    const uint64_t hash = Hash64(key, len, table.fold != 0);
    size_t at = hash & (table.capacity - 1);
    for (;;) {
        ByteCount& entry = table.slots[at];
        if (entry.key == nullptr) {
            entry.key = KeepKey(table, key, len);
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

int DayOf(const LogRecord& record) {
    return record.tm_yday >= 0 && record.tm_yday < TRAFFIC_DAYS ? record.tm_yday : 0;
}

}  // namespace

uint64_t Hash64(const char* text, size_t len, bool fold) {
    uint64_t h = 0x9e3779b97f4a7c15ULL ^ (len * 0x2545f4914f6cdd1dULL);
    size_t i = 0;
    for (; i + 8 <= len; i += 8) h = Mix(h ^ Load8(text + i, fold)) + i;
    if (i < len) {
        char tail[8] = {};
        std::memcpy(tail, text + i, len - i);
        h = Mix(h ^ Load8(tail, fold));
    }
    return Mix(h);
}

bool InsertHash(HashSet64& set, uint64_t hash, int day) {
    if (hash == 0) hash = 1;
    if ((set.size + 1) * 4 > set.capacity * 3) Grow(set);
    size_t at = hash & (set.capacity - 1);
    for (;;) {
        if (set.keys[at] == hash) return false;
        if (set.keys[at] == 0) {
            set.keys[at] = hash;
            set.days[at] = static_cast<uint16_t>(day);
            ++set.size;
            return true;
        }
        at = (at + 1) & (set.capacity - 1);
    }
}

bool TrafficWanted(const ReportSettings& s) {
    return s.StatusCodes != 0 || s.Visitors != 0 || s.BandwidthUrls.Enabled != 0 || s.Methods != 0;
}

void CountTraffic(const ReportSettings& settings, TrafficTallies& t, const LogRecord& record) {
    if (settings.StatusCodes != 0) {
        if (record.status >= 0 && record.status < STATUS_CODE_LIMIT) {
            Bump(t.StatusHits[record.status]);
        } else {
            Bump(t.StatusOther);
        }
        Bump(t.StatusTotal);
    }

    if (settings.Visitors != 0 && record.host != nullptr && record.host[0] != '\0') {
        const int day = DayOf(record);
        Bump(t.DailyHits[day]);
        Bump(t.VisitorHits);
        const uint64_t host = Hash64(record.host, strnlen(record.host, LIST_KEY_MAX));
        InsertHash(t.Hosts, host, 0);
        if (InsertHash(t.DayHosts, Mix(host + static_cast<uint64_t>(day) + 1), day))
            Bump(t.DailyHosts[day]);
        const char* agent = record.agent ? record.agent : "";
        const uint64_t visitor = Mix(
            host ^ Mix(Hash64(agent, strnlen(agent, LIST_KEY_MAX)) + static_cast<uint64_t>(day)));
        if (InsertHash(t.Visits, visitor, day)) Bump(t.DailyVisitors[day]);
    }

    if (settings.BandwidthUrls.Enabled != 0) {
        const size_t whole = strnlen(record.url, LIST_KEY_MAX);
        const size_t len = settings.ShowQuery == 0 ? strcspn(record.url, "?\"") : whole;
        t.UrlBytes.fold = settings.FindCaseSensitive == 0 ? 1 : 0;
        const uint64_t bytes = record.bytes > 0 ? static_cast<uint64_t>(record.bytes) : 0;
        AddBytes(t.UrlBytes, record.url, len < whole ? len : whole, bytes, 1);
        t.UrlBytesTotal += bytes;
    }

    if (settings.Methods != 0) {
        if (record.method == nullptr) {
            Bump(t.NoRequestLine);
        } else {
            Bump(t.MethodHits[FindWord(record.method, kMethods, METHOD_NAMES)]);
            Bump(t.ProtocolHits[record.protocol == nullptr
                                    ? PROTOCOL_NONE
                                    : FindWord(record.protocol, kProtocols, PROTOCOL_NAMES)]);
            Bump(t.MethodTotal);
        }
    }
}

void MergeTraffic(TrafficTallies& into, TrafficTallies& from) {
    for (int code = 0; code < STATUS_CODE_LIMIT; ++code)
        Add(into.StatusHits[code], from.StatusHits[code]);
    Add(into.StatusOther, from.StatusOther);
    Add(into.StatusTotal, from.StatusTotal);

    for (size_t i = 0; i < from.Hosts.capacity; ++i)
        if (from.Hosts.keys[i] != 0) InsertHash(into.Hosts, from.Hosts.keys[i], 0);
    for (size_t i = 0; i < from.DayHosts.capacity; ++i) {
        const uint64_t key = from.DayHosts.keys[i];
        const int day = from.DayHosts.days[i];
        if (key != 0 && InsertHash(into.DayHosts, key, day)) Bump(into.DailyHosts[day]);
    }
    for (size_t i = 0; i < from.Visits.capacity; ++i) {
        const uint64_t key = from.Visits.keys[i];
        const int day = from.Visits.days[i];
        if (key != 0 && InsertHash(into.Visits, key, day)) Bump(into.DailyVisitors[day]);
    }
    for (int day = 0; day < TRAFFIC_DAYS; ++day) Add(into.DailyHits[day], from.DailyHits[day]);
    Add(into.VisitorHits, from.VisitorHits);

    if (into.UrlBytes.size == 0) into.UrlBytes.fold = from.UrlBytes.fold;
    for (size_t i = 0; i < from.UrlBytes.capacity; ++i) {
        const ByteCount& entry = from.UrlBytes.slots[i];
        if (entry.key != nullptr)
            AddBytes(into.UrlBytes, entry.key, entry.len, entry.bytes, entry.hits);
    }
    into.UrlBytesTotal += from.UrlBytesTotal;

    for (int i = 0; i < METHOD_SLOTS; ++i) Add(into.MethodHits[i], from.MethodHits[i]);
    for (int i = 0; i < PROTOCOL_SLOTS; ++i) Add(into.ProtocolHits[i], from.ProtocolHits[i]);
    Add(into.MethodTotal, from.MethodTotal);
    Add(into.NoRequestLine, from.NoRequestLine);
    ReleaseTraffic(from);
}

void ReleaseTraffic(TrafficTallies& t) {
    FreeSet(t.Hosts);
    FreeSet(t.DayHosts);
    FreeSet(t.Visits);
    FreeTable(t.UrlBytes);
}

std::vector<const ByteCount*> UrlsByBytes(const TrafficTallies& t) {
    std::vector<const ByteCount*> rows;
    rows.reserve(t.UrlBytes.size);
    for (size_t i = 0; i < t.UrlBytes.capacity; ++i)
        if (t.UrlBytes.slots[i].key != nullptr) rows.push_back(&t.UrlBytes.slots[i]);
    std::sort(rows.begin(), rows.end(), [](const ByteCount* a, const ByteCount* b) {
        if (a->bytes != b->bytes) return a->bytes > b->bytes;
        return std::strcmp(a->key, b->key) < 0;
    });
    return rows;
}

const char* MethodName(int slot) {
    if (slot >= 0 && slot < METHOD_NAMES) return kMethods[slot];
    return slot == METHOD_OTHER ? "Other" : "None";
}

const char* ProtocolName(int slot) {
    if (slot >= 0 && slot < PROTOCOL_NAMES) return kProtocols[slot];
    return slot == PROTOCOL_OTHER ? "Other" : "None";
}
