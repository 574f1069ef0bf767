// The wire form of a tallies record. One visitor walks the record's fields
// in a fixed order; the writer, the reader and the field check each give it
// their own operation, so a field added to the record is added in one place.
#include "analysis/tally_wire.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "tally/list.h"

namespace {

static_assert(sizeof(bool) == 1, "a flag travels as one byte");

// Visits every field of the record, in the wire order.
template <typename Record, typename Visitor>
void VisitFields(Record& t, Visitor& v) {
    v.list(t.UrlList);
    v.list(t.ReferrerList);
    v.list(t.BrowserList);
    v.list(t.BadUrlList);
    v.list(t.BadReferrerList);
    v.list(t.DomainList);
    v.list(t.DomainTypeList);
    v.lists(t.SearchLists);
    v.pod(t.Hits);
    v.pod(t.Bytes);
    v.pod(t.UrlHits);
    v.pod(t.ReferralHits);
    v.pod(t.BrowserHits);
    v.pod(t.DomainHits);
    v.pod(t.DomainTypeHits);
    v.pod(t.SearchHits);
    v.pod(t.MsieCount);
    v.pod(t.NavCount);
    v.pod(t.DailyHits);
    v.pod(t.WeekdayHits);
    v.pod(t.HourlyHits);
    v.pod(t.DailyTotal);
    v.pod(t.WeekdayTotal);
    v.pod(t.HourlyTotal);
    v.pod(t.RangeStart);
    v.pod(t.RangeEnd);
    v.pod(t.DnsMode);
    v.pod(t.StartTime);
    v.pod(t.LogBytesRead);
    v.pod(t.LogsInRange);
    v.memory(t.Memory);
    v.files(t.Files);
    v.strings(t.UnopenableLogs);
    v.pod(t.SpecifiedFormat);
    v.pod(t.Families);
    v.pod(t.Lines);
    v.pod(t.NoLogReadable);
    v.pod(t.UnreadableLogCount);
    v.strings(t.UnreadableLogNames);
    v.traffic(t.Traffic);
}

// The traffic tallies' counters, in the wire order (the sets and tables go
// apart, and the range's hosts are made again from the days' sets).
template <typename Traffic, typename Visitor>
void VisitTrafficCounters(Traffic& x, Visitor& v) {
    v.pod(x.StatusHits);
    v.pod(x.StatusOther);
    v.pod(x.StatusTotal);
    v.pod(x.VisitorCount);
    v.pod(x.HostCount);
    v.pod(x.DailyHits);
    v.pod(x.DailyHosts);
    v.pod(x.DailyVisitors);
    v.pod(x.VisitorHits);
    v.pod(x.UrlBytesTotal);
    v.pod(x.RobotHits);
    v.pod(x.RobotBytes);
    v.pod(x.MethodHits);
    v.pod(x.ProtocolHits);
    v.pod(x.MethodTotal);
    v.pod(x.NoRequestLine);
}

void PutU32(std::string& out, uint32_t n) { WireBytes(out, &n, sizeof n); }

// A table's entry: length, hash, bytes, requests, then the key.
constexpr size_t ROW_HEAD = sizeof(uint32_t) + 2 * sizeof(uint64_t) + sizeof(int32_t);

// Writes the row as PutRow does, at at, and moves at past it.
void PutRowAt(char*& at, const ByteCount& entry) {
    std::memcpy(at, &entry.len, sizeof entry.len);
    at += sizeof entry.len;
    std::memcpy(at, &entry.hash, sizeof entry.hash);
    at += sizeof entry.hash;
    std::memcpy(at, &entry.bytes, sizeof entry.bytes);
    at += sizeof entry.bytes;
    std::memcpy(at, &entry.hits, sizeof entry.hits);
    at += sizeof entry.hits;
    std::memcpy(at, entry.key, entry.len);
    at += entry.len;
}

void PutRow(std::string& out, const ByteCount& entry) {
    WireBytes(out, &entry.len, sizeof entry.len);
    WireBytes(out, &entry.hash, sizeof entry.hash);
    WireBytes(out, &entry.bytes, sizeof entry.bytes);
    WireBytes(out, &entry.hits, sizeof entry.hits);
    WireBytes(out, entry.key, entry.len);
}

// A table: its case rule, whether its entries come in its section's order,
// their number, the number of entries taken off it, the entries.
void PutTableHead(std::string& out, const ByteTable& table, int ordered, uint64_t n,
                  uint64_t rest) {
    WireBytes(out, &table.fold, sizeof table.fold);
    WireBytes(out, &ordered, sizeof ordered);
    WireBytes(out, &n, sizeof n);
    WireBytes(out, &rest, sizeof rest);
}

// The bytes of a table's head.
constexpr size_t TABLE_HEAD = sizeof(ByteTable::fold) + sizeof(int) + 2 * sizeof(uint64_t);

// Writes the head of a hash table's share of n entries (none taken off) as
// PutTableHead does, at at, and moves at past it.
void PutTableHeadAt(char*& at, const ByteTable& table, uint64_t n) {
    const int ordered = 0;
    const uint64_t rest = 0;
    std::memcpy(at, &table.fold, sizeof table.fold);
    at += sizeof table.fold;
    std::memcpy(at, &ordered, sizeof ordered);
    at += sizeof ordered;
    std::memcpy(at, &n, sizeof n);
    at += sizeof n;
    std::memcpy(at, &rest, sizeof rest);
    at += sizeof rest;
}

// Counts the row of job merge.job into the case-blind table (as
// AddByteCount), where the jobs' shares come in any order: the entry keeps
// the spelling of the lowest job that brought its key, so that once every
// job is merged the table is the one merging in job order gives. A key the
// table holds matched the entry's length and its characters A-Z folded, so
// the spelling is swapped in place, in the table's own key block (which the
// table allocated, writable; the key's hash and its place stay, as they see
// the key folded).
void MergeFoldedRow(ByteTable& table, const ByteCount& row, const char* key, ShareMerge& merge) {
    if (ByteCount* had = FindByteCount(table, key, row.len, row.hash)) {
        uint32_t& from = merge.tableJobs[had->key];
        if (from > merge.job) {
            std::memcpy(const_cast<char*>(had->key), key, row.len);
            from = merge.job;
        }
        AddByteCount(table, key, row.len, row.hash, row.bytes, row.hits);
        return;
    }
    AddByteCount(table, key, row.len, row.hash, row.bytes, row.hits);
    if (const ByteCount* made = FindByteCount(table, key, row.len, row.hash))
        merge.tableJobs[made->key] = merge.job;
}

// How many rows ahead of the one in hand TakeTable asks for the slot of a
// row's hash; the key in that slot is asked for half as far ahead.
constexpr size_t ROWS_AHEAD = 8;
// A table or set of fewer bytes than this mostly stays in the cache, and
// its slots are not asked for ahead.
constexpr size_t CACHED_BYTES = size_t{256} * 1024;

// Reads a table written by PutTableHead and PutRow into table: an ordered
// table into an empty one is kept in its order, other entries are counted
// in (in the text's order), the table given room for them first, and the
// slots and keys of the rows further on asked for (in a table too large to
// stay in the cache) while a row is counted.
// in is a reader of the wire form (take, ok, data, len, pos); merge (null:
// not merging) is the merger's of the share.
template <typename In>
void TakeTable(In& in, ByteTable& table, ShareMerge* merge = nullptr) {
    int ordered = 0;
    uint64_t n = 0;
    uint64_t rest = 0;
    if (!in.take(&table.fold, sizeof table.fold) || !in.take(&ordered, sizeof ordered) ||
        !in.take(&n, sizeof n) || !in.take(&rest, sizeof rest))
        return;
    if (n > (in.len - in.pos) / ROW_HEAD) {
        in.ok = false;
        return;
    }
    const bool append = ordered != 0 && table.size == 0;
    if (append) {
        StartOrderedTable(table, n);
    } else {
        ReserveByteCounts(table, n);
    }
    table.rest += rest;
    // The hashes of the rows scouted ahead, row i at i % ROWS_AHEAD; the
    // scout only reads (the rows are checked when they are counted).
    uint64_t ahead[ROWS_AHEAD];
    uint64_t scouted = 0;
    size_t scoutAt = in.pos;
    const bool scout = !append && table.capacity * sizeof(ByteCount) >= CACHED_BYTES;
    for (uint64_t i = 0; i < n && in.ok; ++i) {
        if (scout) {
            for (; scouted < n && scouted < i + ROWS_AHEAD && scoutAt + ROW_HEAD <= in.len;
                 ++scouted) {
                uint32_t len = 0;
                uint64_t hash = 0;
                std::memcpy(&len, in.data + scoutAt, sizeof len);
                std::memcpy(&hash, in.data + scoutAt + sizeof len, sizeof hash);
                scoutAt += ROW_HEAD + len;
                ahead[scouted % ROWS_AHEAD] = hash;
                PrefetchByteCount(table, hash, false);
            }
            if (i + ROWS_AHEAD / 2 < scouted)
                PrefetchByteCount(table, ahead[(i + ROWS_AHEAD / 2) % ROWS_AHEAD], true);
        }
        ByteCount entry{};
        if (!in.take(&entry.len, sizeof entry.len) || !in.take(&entry.hash, sizeof entry.hash) ||
            !in.take(&entry.bytes, sizeof entry.bytes) || !in.take(&entry.hits, sizeof entry.hits))
            return;
        if (entry.len == 0 || entry.len > LIST_KEY_MAX || entry.len > in.len - in.pos) {
            in.ok = false;
            return;
        }
        const char* key = in.data + in.pos;
        if (append) {
            if (AppendByteCount(table, key, entry.len, entry.hash, entry.bytes, entry.hits) &&
                merge != nullptr && table.fold != 0)
                merge->tableJobs[table.slots[table.size - 1].key] = merge->job;
        } else if (merge != nullptr && table.fold != 0) {
            MergeFoldedRow(table, entry, key, *merge);
        } else {
            AddByteCount(table, key, entry.len, entry.hash, entry.bytes, entry.hits);
        }
        in.pos += entry.len;
    }
}

// How many hashes ahead of the one in hand a day's set is asked for the
// slot of a hash.
constexpr uint64_t HASHES_AHEAD = 16;

// Reads a share's part of the traffic tallies (PutTrafficShares) into
// x. Merging (merge set: a merger's record, over the share of every job, in
// any order), the hashes count as new hosts and visitors of their days (the
// days' sets and their counts are the same in any order: a set's size is
// that of the union), the tables' rows as MergeFoldedRow says; otherwise
// (the shares of one record read back) they go into x's sets, where a hash
// found twice is damage, as no hash is in two shares.
template <typename In>
void TakeTrafficShare(In& in, TrafficTallies& x, ShareMerge* merge) {
    if (merge != nullptr) StartRangeHosts(x);
    for (int kind = 0; kind < 2 && in.ok; ++kind) {
        uint32_t days = 0;
        if (!in.take(&days, sizeof days)) return;
        if (days > TRAFFIC_DAYS) {
            in.ok = false;
            return;
        }
        for (uint32_t i = 0; i < days && in.ok; ++i) {
            uint32_t day = 0;
            uint64_t n = 0;
            if (!in.take(&day, sizeof day) || !in.take(&n, sizeof n)) return;
            if (day >= TRAFFIC_DAYS || n > (in.len - in.pos) / sizeof(uint64_t)) {
                in.ok = false;
                return;
            }
            HashSet64& set = kind == 0 ? x.DayHosts[day] : x.Visits[day];
            // A merger meets a day in the parts that cross it, most days in
            // one or two: room for twice the first part's hashes is mostly
            // room enough.
            ReserveHashes(set, merge != nullptr ? 2 * n : n);
            const bool ahead = set.capacity * sizeof(uint64_t) >= CACHED_BYTES;
            for (uint64_t k = 0; k < n; ++k) {
                if (ahead && k + HASHES_AHEAD < n) {
                    uint64_t later = 0;
                    std::memcpy(&later, in.data + in.pos + HASHES_AHEAD * sizeof later,
                                sizeof later);
                    PrefetchHash(set, later);
                }
                uint64_t key = 0;
                std::memcpy(&key, in.data + in.pos, sizeof key);
                in.pos += sizeof key;
                if (key == 0) {
                    in.ok = false;
                    return;
                }
                if (merge != nullptr) {
                    if (kind == 0) {
                        MergeDayHost(x, static_cast<int>(day), key);
                    } else {
                        MergeDayVisit(x, static_cast<int>(day), key);
                    }
                } else if (!InsertHash(set, key)) {
                    in.ok = false;
                    return;
                }
            }
        }
    }
    if (merge == nullptr) x.HostsCurrent = false;
    TakeTable(in, x.UrlBytes, merge);
    TakeTable(in, x.RobotAgents, merge);
}

// The bytes of the entry and its sub-list in the wire form.
size_t EntryBytes(const TallyItem* item) {
    size_t bytes = sizeof item->count + sizeof item->casefold + sizeof item->length + item->length +
                   sizeof(uint32_t);
    for (const TallyItem* sub = item->sublist; sub != nullptr; sub = sub->next)
        bytes += EntryBytes(sub);
    return bytes;
}

// Writes the entry (count, case rule, key length, key), then its sub-list
// (its length and its entries), at at, and moves at past them.
void PutEntryAt(char*& at, const TallyItem* item) {
    std::memcpy(at, &item->count, sizeof item->count);
    at += sizeof item->count;
    std::memcpy(at, &item->casefold, sizeof item->casefold);
    at += sizeof item->casefold;
    std::memcpy(at, &item->length, sizeof item->length);
    at += sizeof item->length;
    std::memcpy(at, item->name, item->length);
    at += item->length;
    char* countAt = at;
    at += sizeof(uint32_t);
    uint32_t n = 0;
    for (const TallyItem* sub = item->sublist; sub != nullptr; sub = sub->next, ++n)
        PutEntryAt(at, sub);
    std::memcpy(countAt, &n, sizeof n);
}

// Appends the entry, then its sub-list.
void PutEntry(std::string& out, const TallyItem* item) {
    const size_t from = out.size();
    out.resize(from + EntryBytes(item));
    char* at = out.data() + from;
    PutEntryAt(at, item);
}

// Appends the chain's length and its entries. The chain is walked once (an
// entry is mostly a cache miss): its length goes in when its end is reached.
void PutChain(std::string& out, const TallyItem* head) {
    const size_t countAt = out.size();
    PutU32(out, 0);
    uint32_t n = 0;
    for (const TallyItem* item = head; item != nullptr; item = item->next, ++n) PutEntry(out, item);
    std::memcpy(out.data() + countAt, &n, sizeof n);
}

// The share of a key with the hash h (as the lists keep it): the hash's
// high bits, spread over the parts.
size_t ShareOfHash(uint32_t h, int parts) {
    return parts > 1 ? static_cast<size_t>((uint64_t{h} * static_cast<uint32_t>(parts)) >> 32) : 0;
}

// Gathers the record's lists in the wire order.
struct ListGatherer {
    std::vector<const TallyList*>& found;
    void list(const TallyList& l) { found.push_back(&l); }
    template <size_t N>
    void lists(const TallyList (&l)[N]) {
        for (const TallyList& one : l) list(one);
    }
    template <typename T>
    void pod(const T&) {}
    void memory(const MemoryState&) {}
    void files(const std::vector<LogFileNote>&) {}
    void strings(const std::vector<std::string>&) {}
    void traffic(const TrafficTallies&) {}
};

// A record's traffic tallies in the parts texts behind their lists (they
// come last in the wire order): each day set's hashes and each table's
// entries go to the share of their hash (TrafficShareOf). A share's part
// holds per kind of set the days that have hashes in the share, each with
// its hashes in slot order, then the share's part of each table. The sets
// and tables are measured first, so that the parts are written in place.
void MeasureTrafficShares(const TrafficTallies& x, int parts, SharePlan& plan) {
    const size_t shares = plan.trafficBytes.size();
    plan.traffic = &x;
    const HashSet64* kinds[2] = {x.DayHosts, x.Visits};
    for (int kind = 0; kind < 2; ++kind) {
        std::vector<uint32_t>& days = plan.days[kind];
        std::vector<uint64_t>& n = plan.dayHashes[kind];
        days.clear();
        n.clear();
        for (uint32_t day = 0; day < TRAFFIC_DAYS; ++day) {
            const HashSet64& set = kinds[kind][day];
            if (set.size == 0) continue;
            days.push_back(day);
            n.resize(n.size() + shares, 0);
            uint64_t* in = n.data() + n.size() - shares;
            const uint64_t* keys = set.keys;
            const size_t capacity = set.capacity;
            for (size_t i = 0; i < capacity; ++i)
                if (keys[i] != 0) ++in[TrafficShareOf(keys[i], parts)];
        }
        for (size_t p = 0; p < shares; ++p) {
            size_t bytes = sizeof(uint32_t);
            for (size_t d = 0; d < days.size(); ++d) {
                const uint64_t k = n[d * shares + p];
                if (k != 0) bytes += sizeof(uint32_t) + sizeof k + k * sizeof(uint64_t);
            }
            plan.trafficBytes[p] += bytes;
        }
    }
    const ByteTable* tables[2] = {&x.UrlBytes, &x.RobotAgents};
    for (int k = 0; k < 2; ++k) {
        const ByteTable& table = *tables[k];
        plan.rows[k].assign(shares, 0);
        plan.rowBytes[k].assign(shares, 0);
        for (size_t i = 0; i < table.capacity; ++i) {
            const ByteCount& entry = table.slots[i];
            if (entry.key == nullptr) continue;
            const auto p = static_cast<size_t>(TrafficShareOf(entry.hash, parts));
            plan.rowBytes[k][p] += ROW_HEAD + entry.len;
            ++plan.rows[k][p];
        }
        for (size_t p = 0; p < shares; ++p)
            plan.trafficBytes[p] += TABLE_HEAD + plan.rowBytes[k][p];
    }
}

// Writes the traffic part of each share p at at[p], as measured.
void PutTrafficShares(const SharePlan& plan, char* const* at) {
    const TrafficTallies& x = *plan.traffic;
    const size_t shares = plan.trafficBytes.size();
    const int parts = static_cast<int>(shares);
    std::vector<char*> next(at, at + shares);
    std::vector<char*> where;
    const HashSet64* kinds[2] = {x.DayHosts, x.Visits};
    for (int kind = 0; kind < 2; ++kind) {
        const std::vector<uint32_t>& days = plan.days[kind];
        const std::vector<uint64_t>& n = plan.dayHashes[kind];
        where.assign(days.size() * shares, nullptr);
        for (size_t p = 0; p < shares; ++p) {
            char*& to = next[p];
            char* countAt = to;
            to += sizeof(uint32_t);
            uint32_t used = 0;
            for (size_t d = 0; d < days.size(); ++d) {
                const uint64_t k = n[d * shares + p];
                if (k == 0) continue;
                ++used;
                std::memcpy(to, &days[d], sizeof days[d]);
                to += sizeof days[d];
                std::memcpy(to, &k, sizeof k);
                to += sizeof k;
                where[d * shares + p] = to;
                to += k * sizeof(uint64_t);
            }
            std::memcpy(countAt, &used, sizeof used);
        }
        for (size_t d = 0; d < days.size(); ++d) {
            const HashSet64& set = kinds[kind][days[d]];
            char** to = where.data() + d * shares;
            const uint64_t* keys = set.keys;
            const size_t capacity = set.capacity;
            for (size_t i = 0; i < capacity; ++i) {
                const uint64_t key = keys[i];
                if (key == 0) continue;
                char*& into = to[TrafficShareOf(key, parts)];
                std::memcpy(into, &key, sizeof key);
                into += sizeof key;
            }
        }
    }
    const ByteTable* tables[2] = {&x.UrlBytes, &x.RobotAgents};
    for (int k = 0; k < 2; ++k) {
        const ByteTable& table = *tables[k];
        for (size_t p = 0; p < shares; ++p) PutTableHeadAt(next[p], table, plan.rows[k][p]);
        for (size_t i = 0; i < table.capacity; ++i) {
            const ByteCount& entry = table.slots[i];
            if (entry.key != nullptr)
                PutRowAt(next[static_cast<size_t>(TrafficShareOf(entry.hash, parts))], entry);
        }
    }
}

// How far ahead of the entry in hand the walks over the entries ask for
// the next ones.
constexpr size_t ENTRIES_AHEAD = 16;

// Asks for the cache lines of the entry's record and key.
void PrefetchEntry(const TallyItem* item) {
    const char* from = reinterpret_cast<const char*>(item);
    const char* last = from + sizeof *item + item->length;
    for (const char* line = from; line <= last; line += 64) __builtin_prefetch(line);
    __builtin_prefetch(last);
}

// Measures the lists' parts of parts share texts, each entry in the share
// of the hash the list keeps of its key; each text holds every list, in the
// wire order, behind its length. A list's entries are taken from its index
// where it has one (the order of a share's entries does not change what
// merging them gives: a list's keys are distinct, and the lists are sorted
// after the merge), as a walk along the chain waits on every entry before
// it knows the next: with the entries known in advance, each is asked for
// well before it is read. This first pass measures each list's part of each
// share, so that each text is made at its size once and PutShareLists
// writes every entry in its place.
void MeasureShareLists(const std::vector<const TallyList*>& lists, int parts, SharePlan& plan) {
    const size_t shares = plan.trafficBytes.size();
    std::vector<const TallyItem*>& items = plan.items;
    std::vector<size_t>& first = plan.first;
    items.clear();
    first.assign(lists.size() + 1, 0);
    for (size_t l = 0; l < lists.size(); ++l) {
        first[l] = items.size();
        const TallyItem* head = lists[l]->head;
        const size_t length = static_cast<size_t>(list_length(head));
        items.resize(first[l] + length);
        const size_t taken =
            list_index_entries(lists[l]->info, head, items.data() + first[l], length);
        items.resize(first[l] + taken);
        if (taken == 0) {
            for (const TallyItem* item = head; item != nullptr; item = item->next)
                items.push_back(item);
        }
    }
    first[lists.size()] = items.size();

    plan.entries.assign(lists.size() * shares, 0);
    plan.bytes.assign(lists.size() * shares, 0);
    plan.shareOf.resize(items.size());
    for (size_t l = 0; l < lists.size(); ++l) {
        for (size_t i = first[l]; i < first[l + 1]; ++i) {
            if (i + ENTRIES_AHEAD < items.size()) __builtin_prefetch(items[i + ENTRIES_AHEAD]);
            const TallyItem* item = items[i];
            const size_t p = ShareOfHash(item->hash, parts);
            plan.shareOf[i] = static_cast<uint32_t>(p);
            ++plan.entries[l * shares + p];
            plan.bytes[l * shares + p] += EntryBytes(item);
        }
    }
}

// The bytes of the lists' part of share p.
size_t ShareListBytes(const SharePlan& plan, size_t p) {
    const size_t shares = plan.trafficBytes.size();
    const size_t lists = plan.first.size() - 1;
    size_t size = 0;
    for (size_t l = 0; l < lists; ++l) size += sizeof(uint32_t) + plan.bytes[l * shares + p];
    return size;
}

// Writes the lists' part of each share p at at[p].
void PutShareLists(const SharePlan& plan, char* const* at) {
    const size_t shares = plan.trafficBytes.size();
    const size_t lists = plan.first.size() - 1;
    const std::vector<const TallyItem*>& items = plan.items;
    // Where each list's part of each share goes.
    std::vector<char*> to(lists * shares, nullptr);
    for (size_t p = 0; p < shares; ++p) {
        char* next = at[p];
        for (size_t l = 0; l < lists; ++l) {
            std::memcpy(next, &plan.entries[l * shares + p], sizeof(uint32_t));
            next += sizeof(uint32_t);
            to[l * shares + p] = next;
            next += plan.bytes[l * shares + p];
        }
    }
    for (size_t l = 0; l < lists; ++l) {
        for (size_t i = plan.first[l]; i < plan.first[l + 1]; ++i) {
            // The record of an entry further on is asked for first; once it
            // has had time to come, its key too.
            if (i + 2 * ENTRIES_AHEAD < items.size())
                __builtin_prefetch(items[i + 2 * ENTRIES_AHEAD]);
            if (i + ENTRIES_AHEAD < items.size()) PrefetchEntry(items[i + ENTRIES_AHEAD]);
            PutEntryAt(to[l * shares + plan.shareOf[i]], items[i]);
        }
    }
}

struct Writer {
    std::string& out;
    bool entries;
    // The chain, then the figures of the entries left off it.
    void list(const TallyList& l) {
        if (entries) {
            PutChain(out, l.head);
            pod(l.rest);
        } else {
            PutU32(out, 0);
            pod(ListRest{0, 0, 0});
        }
    }
    template <size_t N>
    void lists(const TallyList (&l)[N]) {
        for (const TallyList& one : l) list(one);
    }
    template <typename T>
    void pod(const T& value) {
        static_assert(std::is_trivially_copyable_v<T>);
        WireBytes(out, &value, sizeof value);
    }
    void text(const std::string& s) {
        PutU32(out, static_cast<uint32_t>(s.size()));
        WireBytes(out, s.data(), s.size());
    }
    void memory(const MemoryState& m) {
        pod(m.CurrentBytes);
        pod(m.TotalBytes);
        pod(m.MaximumBytes);
        pod(m.FreedBytes);
        PutU32(out, static_cast<uint32_t>(m.ReclaimedLists.size()));
        for (const char* title : m.ReclaimedLists) text(title ? title : "");
    }
    void files(const std::vector<LogFileNote>& notes) {
        PutU32(out, static_cast<uint32_t>(notes.size()));
        for (const LogFileNote& note : notes) {
            pod(note.name);
            pod(note.size);
            pod(note.first);
            pod(note.last);
            pod(note.verdict);
            PutU32(out, static_cast<uint32_t>(note.labels.size()));
            for (const FormatLabelRun& run : note.labels) pod(run);
        }
    }
    void strings(const std::vector<std::string>& v) {
        PutU32(out, static_cast<uint32_t>(v.size()));
        for (const std::string& s : v) text(s);
    }
    // A set's keys and a table's entries go in ascending order, so that the
    // text does not depend on how the set or table grew.
    void set(const HashSet64& set) {
        std::vector<uint64_t> keys;
        keys.reserve(set.size);
        for (size_t i = 0; i < set.capacity; ++i)
            if (set.keys[i] != 0) keys.push_back(set.keys[i]);
        std::sort(keys.begin(), keys.end());
        pod(static_cast<uint64_t>(keys.size()));
        for (uint64_t key : keys) pod(key);
    }
    // An ordered table's entries go in its order, the others by key.
    void table(const ByteTable& table) {
        std::vector<const ByteCount*> rows;
        rows.reserve(table.size);
        for (size_t i = 0; i < table.capacity; ++i)
            if (table.slots[i].key != nullptr) rows.push_back(&table.slots[i]);
        if (table.ordered == 0)
            std::sort(rows.begin(), rows.end(), [](const ByteCount* a, const ByteCount* b) {
                const int order = std::memcmp(a->key, b->key, std::min(a->len, b->len));
                return order != 0 ? order < 0 : a->len < b->len;
            });
        PutTableHead(out, table, table.ordered != 0 ? 1 : 0, rows.size(), table.rest);
        for (const ByteCount* at : rows) PutRow(out, *at);
    }
    // Without entries the sets and tables go empty (a worker sends them in
    // the shares).
    void traffic(const TrafficTallies& x) {
        VisitTrafficCounters(x, *this);
        if (!entries) {
            for (int i = 0; i < 2 * TRAFFIC_DAYS; ++i) pod(uint64_t{0});
            PutTableHead(out, x.UrlBytes, 0, 0, 0);
            PutTableHead(out, x.RobotAgents, 0, 0, 0);
            return;
        }
        for (const HashSet64& day : x.DayHosts) set(day);
        for (const HashSet64& day : x.Visits) set(day);
        table(x.UrlBytes);
        table(x.RobotAgents);
    }
};

// A chain read back is built in its order; its entries are laid out as the
// list module lays them out (the key right behind the record).
TallyItem* NewDetached(const char* key, uint16_t len, int32_t count, uint8_t fold) {
    auto* item = static_cast<TallyItem*>(std::malloc(sizeof(TallyItem) + len + 1));
    if (item == nullptr) std::exit(1);
    item->name = reinterpret_cast<char*>(item + 1);
    std::memcpy(item->name, key, len);
    item->name[len] = '\0';
    item->next = nullptr;
    item->sublist = nullptr;
    item->subindex = nullptr;
    item->chain_length = -1;
    item->unordered = -1;
    item->hash = 0;
    item->length = len;
    item->casefold = fold;
    item->count_ordered = 0;
    item->count = count;
    item->merged_from = 0;
    return item;
}

struct Reader {
    const char* data;
    size_t len;
    size_t& pos;
    bool listsOnly = false;  // a share's text: the lists, added to those read before
    bool ok = true;

    bool take(void* to, size_t size) {
        if (ok && !WireTake(data, len, pos, to, size)) ok = false;
        return ok;
    }
    bool count(uint32_t& n) {
        // Every element takes at least one byte, so a count beyond what is
        // left is damage, not a reason to reserve memory.
        return take(&n, sizeof n) && (n <= len - pos || (ok = false));
    }
    bool chain(TallyItem** head, int depth) {
        uint32_t n = 0;
        if (!count(n)) return false;
        if (n > 0 && depth > 1) return ok = false;  // sub-lists have no sub-lists
        TallyItem** tail = head;
        for (uint32_t i = 0; i < n; ++i) {
            int32_t c = 0;
            uint8_t fold = 0;
            uint16_t keyLen = 0;
            if (!take(&c, sizeof c) || !take(&fold, sizeof fold) || !take(&keyLen, sizeof keyLen))
                return false;
            if (keyLen > LIST_KEY_MAX || keyLen > len - pos) return ok = false;
            TallyItem* item = NewDetached(data + pos, keyLen, c, fold);
            pos += keyLen;
            *tail = item;
            tail = &item->next;
            if (!chain(&item->sublist, depth + 1)) return false;
        }
        return true;
    }
    // A share's text carries every entry of its lists, and no figures of
    // entries left off.
    void list(TallyList& l) {
        TallyItem** tail = &l.head;
        if (listsOnly) {
            while (*tail != nullptr) tail = &(*tail)->next;
        } else {
            l.info = nullptr;
            l.head = nullptr;
        }
        if (!chain(tail, 0) || listsOnly) return;
        if (take(&l.rest, sizeof l.rest) &&
            (l.rest.entries < 0 || l.rest.hits < 0 || l.rest.subEntries < 0))
            ok = false;
    }
    template <size_t N>
    void lists(TallyList (&l)[N]) {
        for (TallyList& one : l) list(one);
    }
    template <typename T>
    void pod(T& value) {
        if (listsOnly) return;
        if constexpr (std::is_same_v<T, bool>) {
            uint8_t byte = 0;  // any byte but 0 is true, never an invalid bool
            if (take(&byte, sizeof byte)) value = byte != 0;
        } else {
            take(&value, sizeof value);
        }
    }
    void text(std::string& s) {
        uint32_t n = 0;
        if (!count(n)) return;
        s.assign(data + pos, n);
        pos += n;
    }
    void memory(MemoryState& m) {
        if (listsOnly) return;
        pod(m.CurrentBytes);
        pod(m.TotalBytes);
        pod(m.MaximumBytes);
        pod(m.FreedBytes);
        uint32_t n = 0;
        if (!count(n)) return;
        for (uint32_t i = 0; i < n && ok; ++i) {
            std::string title;
            text(title);
            const char* known = nullptr;
            for (const ListInfo* info = gListInfo.first; info && !known; info = info->next) {
                if (info->title && title == info->title) known = info->title;
            }
            if (known == nullptr) ok = false;
            m.ReclaimedLists.push_back(known);
        }
    }
    void files(std::vector<LogFileNote>& notes) {
        if (listsOnly) return;
        uint32_t n = 0;
        if (!count(n)) return;
        for (uint32_t i = 0; i < n && ok; ++i) {
            LogFileNote& note = notes.emplace_back();
            pod(note.name);
            note.name[sizeof note.name - 1] = '\0';
            pod(note.size);
            pod(note.first);
            pod(note.last);
            pod(note.verdict);
            uint32_t runs = 0;
            if (!count(runs)) return;
            for (uint32_t r = 0; r < runs && ok; ++r) pod(note.labels.emplace_back());
        }
    }
    void strings(std::vector<std::string>& v) {
        if (listsOnly) return;
        uint32_t n = 0;
        if (!count(n)) return;
        for (uint32_t i = 0; i < n && ok; ++i) text(v.emplace_back());
    }
    // A count of elements of at least size bytes each.
    bool elements(uint64_t& n, size_t size) {
        return take(&n, sizeof n) && (n <= (len - pos) / size || (ok = false));
    }
    void set(HashSet64& set) {
        uint64_t n = 0;
        if (!elements(n, sizeof(uint64_t))) return;
        ReserveHashes(set, n);
        for (uint64_t i = 0; i < n && ok; ++i) {
            uint64_t key = 0;
            if (take(&key, sizeof key) && (key == 0 || !InsertHash(set, key))) ok = false;
        }
    }
    // A share's text holds the share's part of the sets and tables.
    void traffic(TrafficTallies& x) {
        if (listsOnly) {
            TakeTrafficShare(*this, x, nullptr);
            return;
        }
        VisitTrafficCounters(x, *this);
        for (HashSet64& day : x.DayHosts) set(day);
        for (HashSet64& day : x.Visits) set(day);
        TakeTable(*this, x.UrlBytes);
        TakeTable(*this, x.RobotAgents);
        if (ok) FlushTraffic(x);
    }
};

// Counts a share's entries straight from the text into the lists of a
// counted record, entry by entry in the text's order, as reading the share
// and merging it would (without making the entries in between).
struct ShareMerger {
    const char* data;
    size_t len;
    size_t& pos;
    ShareMerge& merge;
    bool ok = true;

    bool take(void* to, size_t size) {
        if (ok && !WireTake(data, len, pos, to, size)) ok = false;
        return ok;
    }
    // The chain at pos into *head (parent: its owning entry; null for the
    // top level or for a chain that is only passed over, with skip set).
    void chain(TallyItem** head, ListInfo* info, TallyItem* parent, int depth, bool skip) {
        uint32_t n = 0;
        if (!take(&n, sizeof n)) return;
        if (n > len - pos || (n > 0 && depth > 1)) {
            ok = false;
            return;
        }
        for (uint32_t i = 0; i < n && ok; ++i) {
            int32_t c = 0;
            uint8_t fold = 0;
            uint16_t keyLen = 0;
            if (!take(&c, sizeof c) || !take(&fold, sizeof fold) || !take(&keyLen, sizeof keyLen))
                return;
            if (keyLen > LIST_KEY_MAX || keyLen > len - pos) {
                ok = false;
                return;
            }
            TallyItem* counted =
                skip ? nullptr
                     : merge_entry_from(head, info, data + pos, keyLen, c, fold, parent, merge.job);
            pos += keyLen;
            chain(counted != nullptr ? &counted->sublist : nullptr, info, counted, depth + 1,
                  counted == nullptr);
        }
    }
    void list(TallyList& l) { chain(&l.head, l.info, nullptr, 0, l.info == nullptr); }
    template <size_t N>
    void lists(TallyList (&l)[N]) {
        for (TallyList& one : l) list(one);
    }
    template <typename T>
    void pod(T&) {}
    void memory(MemoryState&) {}
    void files(std::vector<LogFileNote>&) {}
    void strings(std::vector<std::string>&) {}
    void traffic(TrafficTallies& x) { TakeTrafficShare(*this, x, &merge); }
};

struct Spans {
    const AnalysisTallies& base;
    std::vector<TallyFieldSpan> spans;
    template <typename T>
    void add(const T& field) {
        const auto at =
            reinterpret_cast<const char*>(&field) - reinterpret_cast<const char*>(&base);
        spans.push_back(TallyFieldSpan{static_cast<size_t>(at), sizeof(T), alignof(T)});
    }
    void list(const TallyList& l) { add(l); }
    template <size_t N>
    void lists(const TallyList (&l)[N]) {
        add(l);
    }
    template <typename T>
    void pod(const T& value) {
        add(value);
    }
    void memory(const MemoryState& m) { add(m); }
    void files(const std::vector<LogFileNote>& v) { add(v); }
    void strings(const std::vector<std::string>& v) { add(v); }
    void traffic(const TrafficTallies& x) { add(x); }
};

struct TrafficSpans {
    const TrafficTallies& base;
    std::vector<TallyFieldSpan> spans;
    template <typename T>
    void pod(const T& field) {
        const auto at =
            reinterpret_cast<const char*>(&field) - reinterpret_cast<const char*>(&base);
        // The field's own size: a pointer's for a pointer field.
        const size_t size = sizeof field;  // NOLINT(bugprone-sizeof-expression)
        spans.push_back(TallyFieldSpan{static_cast<size_t>(at), size, alignof(T)});
    }
};

}  // namespace

void WireBytes(std::string& out, const void* data, size_t size) {
    out.append(static_cast<const char*>(data), size);
}

bool WireTake(const char* data, size_t len, size_t& pos, void* to, size_t size) {
    if (pos > len || len - pos < size) return false;
    std::memcpy(to, data + pos, size);
    pos += size;
    return true;
}

void WriteTallies(const AnalysisTallies& t, std::string& out, bool entries) {
    Writer w{out, entries};
    VisitFields(t, w);
}

void PlanShares(const AnalysisTallies& t, int parts, SharePlan& plan) {
    plan.trafficBytes.assign(static_cast<size_t>(parts > 0 ? parts : 1), 0);
    std::vector<const TallyList*> lists;
    ListGatherer g{lists};
    VisitFields(t, g);
    MeasureShareLists(lists, parts, plan);
    MeasureTrafficShares(t.Traffic, parts, plan);
}

size_t ShareBytes(const SharePlan& plan, int part) {
    const auto p = static_cast<size_t>(part);
    return ShareListBytes(plan, p) + plan.trafficBytes[p];
}

void PutShares(const SharePlan& plan, char* const* at) {
    PutShareLists(plan, at);
    std::vector<char*> traffic(plan.trafficBytes.size());
    for (size_t p = 0; p < traffic.size(); ++p) traffic[p] = at[p] + ShareListBytes(plan, p);
    PutTrafficShares(plan, traffic.data());
}

void WriteShares(const AnalysisTallies& t, int parts, std::vector<std::string>& out) {
    SharePlan plan;
    PlanShares(t, parts, plan);
    out.assign(plan.trafficBytes.size(), std::string());
    std::vector<char*> at(out.size());
    for (size_t p = 0; p < out.size(); ++p) {
        out[p].resize(ShareBytes(plan, static_cast<int>(p)));
        at[p] = out[p].data();
    }
    PutShares(plan, at.data());
}

bool ReadShare(const char* data, size_t len, size_t& pos, AnalysisTallies& t) {
    Reader r{data, len, pos};
    r.listsOnly = true;
    VisitFields(t, r);
    return r.ok;
}

bool MergeShare(const char* data, size_t len, size_t& pos, AnalysisTallies& into,
                ShareMerge& merge) {
    ShareMerger m{data, len, pos, merge};
    VisitFields(into, m);
    return m.ok;
}

int WireShareOf(const char* key, size_t len, int fold, int parts) {
    const size_t kept = len < LIST_KEY_MAX ? len : LIST_KEY_MAX;
    return static_cast<int>(ShareOfHash(list_key_hash(key, kept, fold), parts));
}

bool ReadTallies(const char* data, size_t len, size_t& pos, AnalysisTallies& t) {
    Reader r{data, len, pos};
    VisitFields(t, r);
    return r.ok;
}

void FreeDetachedLists(AnalysisTallies& t) {
    auto drop = [](TallyList& l) {
        destroy(l.head);
        l.head = nullptr;
    };
    drop(t.UrlList);
    drop(t.ReferrerList);
    drop(t.BrowserList);
    drop(t.BadUrlList);
    drop(t.BadReferrerList);
    drop(t.DomainList);
    drop(t.DomainTypeList);
    for (TallyList& l : t.SearchLists) drop(l);
    ReleaseTraffic(t.Traffic);
}

std::vector<TallyFieldSpan> TrafficWireFields() {
    static const TrafficTallies sample{};
    TrafficSpans s{sample, {}};
    VisitTrafficCounters(sample, s);
    // The sets and tables, which Writer::traffic and Reader::traffic write
    // and read after the counters.
    s.pod(sample.DayHosts);
    s.pod(sample.Visits);
    s.pod(sample.UrlBytes);
    s.pod(sample.RobotAgents);
    // Left out on purpose.
    s.pod(sample.Hosts);
    s.pod(sample.DayHostsRoom);
    s.pod(sample.VisitsRoom);
    s.pod(sample.Pending);
    s.pod(sample.HostsCurrent);
    s.pod(sample.PendingUrl);
    s.pod(sample.PendingUrlOlder);
    s.pod(sample.UrlRows);
    s.pod(sample.UrlRowCount);
    s.pod(sample.UrlRowRoom);
    s.pod(sample.PendingRow);
    return s.spans;
}

std::vector<TallyFieldSpan> TallyWireFields() {
    static const AnalysisTallies sample{};
    Spans s{sample, {}};
    VisitFields(sample, s);
    return s.spans;
}
