// The wire form of a tallies record: how a worker process hands what it
// counted to the process that merges the records.
//
// Every field of the record is written in one fixed order (the lists entry
// by entry in chain order, each entry with its count, letter-case rule and
// sub-list, then the figures of the entries left off the chain), so a
// record read back merges exactly like the one written. A record read back
// holds detached lists: their entries are plain heap blocks outside the
// memory accounting and the list registry, to be merged into a counted
// record with MergeTallies (which frees them) or freed with
// FreeDetachedLists.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "analysis/tallies.h"

/// Appends t in the wire form to out; without entries its lists, and the
/// traffic tallies' day sets and tables, go empty. The traffic tallies are
/// to be flushed (FlushTraffic) first.
void WriteTallies(const AnalysisTallies& t, std::string& out, bool entries = true);

/// The entries of t's lists in parts shares (by WireShareOf, from the hash
/// each entry keeps, so the entries are to have been counted by the list
/// module), each share a text of the lists alone, in the lists' order, and
/// then of the traffic tallies' day sets and tables (by TrafficShareOf of
/// each hash); out gets parts texts.
void WriteShares(const AnalysisTallies& t, int parts, std::vector<std::string>& out);
/// WriteShares in two steps, for a caller that puts the texts in place
/// itself: PlanShares measures each share's text into plan (and makes the
/// parts that are not written in place), PutShares then writes share p at
/// at[p], which has room for ShareBytes(plan, p) bytes. t is not to change
/// in between. The plan's fields are the steps' own.
struct SharePlan {
    std::vector<const TallyItem*> items;  // every list's entries, list after list
    std::vector<size_t> first;            // where each list's entries begin in items
    std::vector<uint32_t> shareOf;        // each entry's share
    std::vector<uint32_t> entries;        // each list's entries in each share
    std::vector<size_t> bytes;            // and their bytes
    // The traffic tallies' part: per kind of day set the days with hashes
    // and each one's hashes in each share, then per table its entries and
    // their bytes in each share, and each share's bytes of the part.
    const TrafficTallies* traffic = nullptr;
    std::vector<uint32_t> days[2];
    std::vector<uint64_t> dayHashes[2];
    std::vector<uint64_t> rows[2];
    std::vector<size_t> rowBytes[2];
    std::vector<size_t> trafficBytes;
};
void PlanShares(const AnalysisTallies& t, int parts, SharePlan& plan);
size_t ShareBytes(const SharePlan& plan, int part);
void PutShares(const SharePlan& plan, char* const* at);
/// Reads a share written by WriteShares into t's lists (detached), after
/// the entries they already hold, and into its traffic sets and tables; the
/// other fields are left alone.
bool ReadShare(const char* data, size_t len, size_t& pos, AnalysisTallies& t);

/// What a merger keeps beside the record it merges one share of every job
/// into, so that it may take the jobs' shares in any order: job is the
/// number of the job whose share is merged next (jobs are numbered in the
/// order of the lines they counted), and for the entries of the case-blind
/// traffic tables, keyed by where the table keeps their key, the lowest job
/// that brought each. (The lists' entries keep theirs in the entry itself,
/// TallyItem::merged_from.)
struct ShareMerge {
    uint32_t job = 0;
    std::unordered_map<const char*, uint32_t> tableJobs;
};
/// Counts a share written by WriteShares, the share of job merge.job, into
/// the registered lists of into (after what they hold), entry by entry as
/// merging it read back would, and its traffic hashes and entries into
/// into's traffic tallies (new hashes counting on their days: MergeDayHost,
/// MergeDayVisit); false for a short or damaged text (into then holds what
/// came before). The shares of the jobs may come in any order (each job
/// once, with the same merge): once all are merged, into is what merging
/// them in job order gives, down to each key's spelling, as every entry
/// keeps the spelling of the lowest job that brought its key. into's lists
/// and tables are to hold nothing but shares merged so.
bool MergeShare(const char* data, size_t len, size_t& pos, AnalysisTallies& into,
                ShareMerge& merge);
/// Reads a record written by WriteTallies from data, from pos on, into t
/// (value-initialised); pos moves past it. Titles of reclaimed lists are
/// matched against the registered lists. False for a short or damaged text
/// (t then holds what was read, to be freed with FreeDetachedLists).
bool ReadTallies(const char* data, size_t len, size_t& pos, AnalysisTallies& t);
/// The share (0 to parts - 1) of a key of len characters, the same for keys
/// that differ only in letter case when fold is set.
int WireShareOf(const char* key, size_t len, int fold, int parts);

/// Frees the entries of t's lists read by ReadTallies, and its traffic
/// tallies.
void FreeDetachedLists(AnalysisTallies& t);

/// One field of the record as the wire form carries it: where it lies in
/// the record. Lets a check see that no field of the record is left out.
struct TallyFieldSpan {
    size_t offset;
    size_t size;
    size_t align;
};
std::vector<TallyFieldSpan> TallyWireFields();
/// The same for the traffic tallies: the fields their wire form carries
/// (the counters, the day sets, the tables) and those it leaves out on
/// purpose (the range's hosts, made again from the day sets; the sets' room
/// and what waits while counting, flushed before writing).
std::vector<TallyFieldSpan> TrafficWireFields();

/// Little helpers of the wire form, shared with the worker results.
void WireBytes(std::string& out, const void* data, size_t size);
bool WireTake(const char* data, size_t len, size_t& pos, void* to, size_t size);
