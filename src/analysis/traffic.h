// The traffic tallies: what the sections after the eleven count.
//
// Status codes (each code seen), distinct client hosts and visitors over the
// range and per day, bytes served per URL, and requests per method and per
// protocol version. Distinctness is by 64-bit hash: a host is one hash of its
// text, a visitor one hash of (host, agent) in the set of its day, the agent
// taken as its length and the hash the lists give it; two different values
// that share a hash count once, which over millions of values is vanishingly
// rare. The sets and the URL table grow by doubling and keep their keys in
// 64 KiB blocks, so counting one record allocates nothing in the common case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tally/list.h"

struct ReportSettings;
struct LogRecord;

/// Codes 0..999 are counted one by one; others in StatusOther.
constexpr int STATUS_CODE_LIMIT = 1000;
/// Days of the year as records carry them (tm_yday 0..365).
constexpr int TRAFFIC_DAYS = 366;

/// A set of 64-bit hashes.
struct HashSet64 {
    uint64_t* keys;   // 0 marks a free slot (a hash of 0 is stored as 1)
    size_t capacity;  // a power of two, or 0 before the first insert
    size_t size;
};

/// One URL of the bandwidth table.
struct ByteCount {
    const char* key;  // in the table's key blocks; null marks a free slot
    uint64_t bytes;
    uint64_t hash;
    uint32_t len;
    int32_t hits;
};

struct ByteTable {
    ByteCount* slots;
    size_t capacity;
    size_t size;
    std::vector<char*> blocks;  // 64 KiB each, the last one being filled
    size_t blockUsed;
    int fold;  // keys compared without regard to case (set by the first count)
    // 1: the first size slots hold the entries one after another in the
    // order of the table's section (OrderUrlBytes, OrderRobotAgents), the
    // rest are free; counting into the table makes it a hash table again.
    int ordered;
    // Entries taken off an ordered table (KeepShownByteRows), which count
    // among its distinct entries but are not kept: such a table is merged
    // only with tables holding none of its keys (other shares) and shown,
    // not counted into.
    size_t rest;
};

/// The table's distinct entries, those taken off included.
inline size_t ByteTableDistinct(const ByteTable& table) { return table.size + table.rest; }

/// The method and protocol words counted by name; anything else is
/// counted as other, a request line without the word as none.
constexpr int METHOD_NAMES = 16;
constexpr int METHOD_OTHER = METHOD_NAMES;
constexpr int METHOD_NONE = METHOD_NAMES + 1;
constexpr int METHOD_SLOTS = METHOD_NAMES + 2;
constexpr int PROTOCOL_NAMES = 7;
constexpr int PROTOCOL_OTHER = PROTOCOL_NAMES;
constexpr int PROTOCOL_NONE = PROTOCOL_NAMES + 1;
constexpr int PROTOCOL_SLOTS = PROTOCOL_NAMES + 2;

/// One record's visitor hashes, waiting to be put into the sets: their
/// slots are asked for when the record is counted and filled one record
/// later, so the sets' cache misses overlap with the next record's work.
struct PendingVisit {
    uint64_t host;
    uint64_t dayHost;  // the host's hash, for its day's set
    uint64_t visit;    // (host, agent), for its day's set
    int day;
    bool waiting;
};

/// One record's URL bytes, waiting to be added to the table: the slot where
/// its key's search begins is asked for when the record is counted, the key
/// that slot holds one record later, and the bytes are added two records
/// later, so that neither load waits for memory.
struct PendingBytes {
    uint64_t hash;
    uint64_t bytes;
    uint32_t len;
    bool waiting;
    char key[LIST_KEY_MAX + 1];  // a copy, as the next record overwrites the line
};

/// One URL's bytes counted through its URL-list entry (CountUrlEntryBytes):
/// the entry it belongs to, while that entry lives, and a copy of its key in
/// the URL table's key blocks.
struct UrlRow {
    const TallyItem* entry;
    const char* key;
    uint64_t bytes;
    uint32_t len;
    int32_t hits;
};

/// A record's bytes for a row it is known to have, waiting for the row.
struct PendingUrlRow {
    TallyItem* entry;
    uint64_t bytes;
    uint32_t at;  // the row's number
    bool waiting;
};

struct TrafficTallies {
    int32_t StatusHits[STATUS_CODE_LIMIT];
    int32_t StatusOther;  // codes below 0 or from 1000 up
    int32_t StatusTotal;

    // One set per day of hosts and of (host, agent): a day's sets stay
    // small enough for the cache while its records are read. The range's
    // hosts are their union, made by FlushTraffic.
    HashSet64 Hosts;                   // one hash per distinct client host
    HashSet64 DayHosts[TRAFFIC_DAYS];  // hosts of the day
    HashSet64 Visits[TRAFFIC_DAYS];    // (host, agent) of the day
    int64_t VisitorCount;              // distinct visitors, all days
    size_t DayHostsRoom;               // the largest day sets' capacities
    size_t VisitsRoom;
    int32_t DailyHits[TRAFFIC_DAYS];
    int32_t DailyHosts[TRAFFIC_DAYS];
    int32_t DailyVisitors[TRAFFIC_DAYS];
    int32_t VisitorHits;  // requests with a client host
    PendingVisit Pending;
    // Hosts is the union of DayHosts: set by FlushTraffic and kept by
    // MergeTraffic, cleared when a day gains a host while counting.
    bool HostsCurrent;
    // The range's distinct hosts as the page shows them: Hosts.size once
    // flushed or merged, the shares' sum once merged in shares.
    size_t HostCount;

    ByteTable UrlBytes;
    uint64_t UrlBytesTotal;
    PendingBytes PendingUrl[2];  // two records' URLs, the older one added first
    int PendingUrlOlder;         // which of them is the older
    // URLs counted through the URL list's entries, in the order they were
    // first met; they join UrlBytes when the pending counts are flushed.
    UrlRow* UrlRows;
    uint32_t UrlRowCount;
    uint32_t UrlRowRoom;
    PendingUrlRow PendingRow;

    ByteTable RobotAgents;  // robots' agents, with their requests and bytes
    int32_t RobotHits;
    uint64_t RobotBytes;

    int32_t MethodHits[METHOD_SLOTS];
    int32_t ProtocolHits[PROTOCOL_SLOTS];
    int32_t MethodTotal;  // requests with a request line
    int32_t NoRequestLine;
};

/// True when some section that reads the traffic tallies is asked for.
bool TrafficWanted(const ReportSettings& settings);

/// Counts one record that passed every filter into the sections asked for:
/// CountTrafficTotals, CountVisitor and CountUrlBytes with every key
/// measured here.
void CountTraffic(const ReportSettings& settings, TrafficTallies& t, const LogRecord& record);

/// The record loop's way of counting a record, in three steps, so that the
/// visitor and bandwidth counts take the lengths and hashes the lists
/// worked out for the same texts.
/// The status codes and the methods and protocols.
void CountTrafficTotals(const ReportSettings& settings, TrafficTallies& t, const LogRecord& record);
/// The record's visitor by host (the record's host as it arrived, before a
/// late lookup or the domain counts changed it) and the record's agent;
/// agentLen is the agent's length as the browser list measured it (at most
/// LIST_KEY_MAX), or LIST_KEY_MEASURE to measure it here; hostLen is host's
/// length as the caller measured it (a value above LIST_KEY_MAX stands for
/// a host at least that long), or LIST_KEY_MEASURE; agentHash, when
/// hashed is set, is list_key_hash of the agent's agentLen bytes (case kept)
/// as the browser list worked it out.
void CountVisitor(const ReportSettings& settings, TrafficTallies& t, const LogRecord& record,
                  const char* host, size_t agentLen, size_t hostLen, uint32_t agentHash = 0,
                  bool hashed = false);
/// The record's bytes for its URL; url's key is len bytes with the hash
/// list_key_hash gives it in a case-blind list when fold is set, or len is
/// LIST_KEY_MEASURE to measure and hash it here.
void CountUrlBytes(const ReportSettings& settings, TrafficTallies& t, const LogRecord& record,
                   size_t len, uint32_t hash, int fold);

/// The record loop's way of counting the URL bytes when the URL list counts
/// the record's URL (same key, length, hash and case rule as the table) and
/// keeps its entries: UrlEntryBytes counts the record in the total and
/// returns its bytes, which CountUrlEntryBytes adds once the list counted
/// the occurrence add, to a row reached from the entry that counted it
/// (add_items gives it), which joins the table when the pending counts are
/// flushed. An occurrence no entry counted goes to the table by its key.
/// The bytes of a URL with a row wait for it until FinishUrlEntryBytes
/// (called by the next CountUrlEntryBytes and the flushes), which is to
/// come before its entry can change: before the lists count again.
uint64_t UrlEntryBytes(const ReportSettings& settings, TrafficTallies& t, const LogRecord& record);
void CountUrlEntryBytes(TrafficTallies& t, TallyItem* entry, const PendingAdd& add, uint64_t bytes);
void FinishUrlEntryBytes(TrafficTallies& t);

/// Puts the visitor hashes and URL bytes still waiting into their sets and
/// table and makes the range's hosts; the record loop calls it once after
/// the last record. Merging and releasing do it too.
void FlushTraffic(TrafficTallies& t);

/// Puts the visitor hashes and URL bytes still waiting into their sets and
/// table, without making the range's hosts: for a record whose sets are
/// sent in shares, whose mergers count the range's hosts.
void FlushPending(TrafficTallies& t);

/// Adds from into into (from covers later lines) and frees from's tables.
/// A day's set or a table that into does not have yet is taken over whole;
/// into's range hosts gain from's new ones without being made again.
void MergeTraffic(TrafficTallies& into, TrafficTallies& from);

/// Frees the sets and the URL table.
void ReleaseTraffic(TrafficTallies& t);

/// Counting in shares: the hashes of the day sets and the entries of the
/// tables are cut into shares by their hash (TrafficShareOf), so that no
/// host, visitor, URL or agent is in two shares. One record merges a share
/// of every part of the range (MergeDayHost, MergeDayVisit, AddByteCount, in
/// the parts' order) and ends it with FinishTrafficShare; the distinct
/// counts of the shares add up to the whole's.
/// The share (0 to parts - 1) of a set's hash or a table entry's hash.
int TrafficShareOf(uint64_t hash, int parts);
/// Adds a host hash of day from a part of the range; a new one counts on
/// its day (and joins the range's hosts while those are current).
void MergeDayHost(TrafficTallies& t, int day, uint64_t hash);
/// Makes the range's hosts of a record without day hosts yet current (there
/// are none), so that MergeDayHost keeps them as the shares come and
/// FinishTrafficShare need not make them from the days' sets.
void StartRangeHosts(TrafficTallies& t);
/// Adds a visitor hash of day; a new one counts on its day and in all.
void MergeDayVisit(TrafficTallies& t, int day, uint64_t hash);
/// Ends a share: the range's hosts are counted, the sets freed (the counts
/// stay) and the tables put in their sections' order.
void FinishTrafficShare(TrafficTallies& t);
/// Keeps of a finished share's ordered tables only the entries their
/// sections can show whatever the other shares hold (the first Top when Top
/// is a number of rows); those taken off count in the table's rest.
void KeepShownByteRows(const ReportSettings& settings, TrafficTallies& t);
/// Takes the finished shares of the lines into counted (which holds the
/// counters of the same lines, without sets or tables): the distinct counts
/// are the shares' sums and the tables the shares' ordered tables merged
/// into one, in the sections' order. The shares' tables are freed.
void AdoptTrafficShares(TrafficTallies& counted, std::vector<TrafficTallies>& shares);

/// Empties table and makes it an ordered table with room for room entries,
/// which AppendByteCount puts one after another (in the order of the
/// table's section, which the caller keeps).
void StartOrderedTable(ByteTable& table, size_t room);
/// Puts an entry after the last of an ordered table; false when the table
/// is not ordered, its room is used up or the key is empty.
bool AppendByteCount(ByteTable& table, const char* key, size_t len, uint64_t hash, uint64_t bytes,
                     int32_t hits);
/// Puts a table's entries in the Bandwidth section's order (UrlsByBytes).
void OrderUrlBytes(ByteTable& table);
/// Puts a table's entries in the Robots section's order (RobotsByRequests).
void OrderRobotAgents(ByteTable& table);

/// The URLs by bytes served, most first; equal bytes in ascending key order.
std::vector<const ByteCount*> UrlsByBytes(const TrafficTallies& t);

/// Counts one robot request of agent (len bytes) with its bytes.
void CountRobotAgent(TrafficTallies& t, const char* agent, size_t len, uint64_t bytes);
/// The robots' agents by requests, most first; equal counts in ascending
/// key order.
std::vector<const ByteCount*> RobotsByRequests(const TrafficTallies& t);

/// Printable names: "GET", ...; "Other"; "None" for the extra slots.
const char* MethodName(int slot);
const char* ProtocolName(int slot);

/// Adds hits and bytes to the entry of key (len bytes, hash as the table's
/// counting gave it: list_key_hash for the URL table, Hash64 for the
/// robots' agents), making the entry when it is new.
void AddByteCount(ByteTable& table, const char* key, size_t len, uint64_t hash, uint64_t bytes,
                  int32_t hits);

/// The entry of key (len bytes, hash as for AddByteCount) in the table, or
/// null; it stays where it is until the table next changes.
ByteCount* FindByteCount(ByteTable& table, const char* key, size_t len, uint64_t hash);
/// Gives a hash table room for n entries in all at once, so that counting
/// them in does not grow it step by step (an ordered table, or n of 0, is
/// left as is).
void ReserveByteCounts(ByteTable& table, size_t n);
/// Asks for the slot where hash's search in table begins; with key set, for
/// the key that slot holds when its hash is hash (best once the slot came).
void PrefetchByteCount(const ByteTable& table, uint64_t hash, bool key);
/// Asks for the slot where hash's search in set begins.
void PrefetchHash(const HashSet64& set, uint64_t hash);

/// Gives an empty set room for n hashes at once, so that inserting them
/// does not grow it step by step.
void ReserveHashes(HashSet64& set, size_t n);

/// Inserts hash into set; true when it was not there.
bool InsertHash(HashSet64& set, uint64_t hash);

/// The 64-bit hash of len bytes (folded to lower case when fold is set).
uint64_t Hash64(const char* text, size_t len, bool fold = false);
