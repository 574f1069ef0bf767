// Memory accounting of the tally lists: counted allocation and the reclaim.
//
// The reclaim walks the registry for the list with most entries (ties to the
// list chosen before, the first choice to the earliest registered), puts that
// list back into key order (the lists keep it lazily), then passes over it in
// key order dropping entries whose count is at or
// below a threshold that rises pass by pass. A pass that cannot drop anything
// is skipped by raising the threshold straight to the lowest count left,
// which gives the same drops as raising it one by one. Every list it touched
// gets its lookup index rebuilt before the reclaim returns, so a caller may
// search its list again right away.
#include "tally/smart_memory.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/settings.h"
#include "tally/entry_arena.h"
#include "tally/list_reclaim.h"

int64_t gSM_TotalBytesAllocated = 0;
int64_t gSM_CurrentBytesAllocated = 0;
int64_t gSM_MaximumBytesAllocated = 0;
int64_t gSM_TotalBytesFreed = 0;

namespace {

// The smallest SmartMemoryMaxMemoryToAllocate (in KB) that sets a maximum.
constexpr int32_t MAX_MEMORY_MIN_KB = 500;

bool mEnabled = false;
int32_t mKeepEntries = 100;
int32_t mReclaimSize = 1000;
int64_t mMaxBytes = 0;  // 0: no maximum
int32_t mRefusals = 0;  // test seam: allocations still to refuse

// Every heap allocation of the module goes through here, so a test can make
// the heap look exhausted.
void* RawAlloc(size_t size) {
    if (mRefusals != 0) {
        if (mRefusals > 0) --mRefusals;
        return nullptr;
    }
    return std::malloc(size);
}

void NoteMaximum() {
    if (gSM_CurrentBytesAllocated > gSM_MaximumBytesAllocated) {
        gSM_MaximumBytesAllocated = gSM_CurrentBytesAllocated;
    }
}

void Count(int64_t counted, ListInfo* info, TallyItem* parent) {
    if (parent == nullptr && info != nullptr) ++info->entries;
    gSM_TotalBytesAllocated += counted;
    gSM_CurrentBytesAllocated += counted;
}

// An entry's room: packed among its list's own (room that the reclaim's
// drops cannot give back, so not while a maximum is set), else a heap block.
void* EntryAlloc(size_t size, ListInfo* info) {
    if (mRefusals == 0 && !(mEnabled && mMaxBytes != 0)) {
        if (void* room = arena_take(info, size)) return room;
    }
    return RawAlloc(size);
}

void* CountedAlloc(size_t size, int64_t counted, ListInfo* info, TallyItem* parent,
                   void* (*alloc)(size_t, ListInfo*)) {
    if (!mEnabled) return alloc(size, info);
    void* block = nullptr;
    if (mMaxBytes == 0 || gSM_CurrentBytesAllocated < mMaxBytes) block = alloc(size, info);
    if (block == nullptr) {
        NoteMaximum();
        smart_free(parent);
        // Tried whatever the count is now: the maximum only starts reclaims.
        block = alloc(size, info);
    }
    if (block != nullptr) Count(counted, info, parent);
    return block;
}

// Drops one entry of info's list (its sub-list first); prev is the entry
// before it or null when it is the first. Returns the bytes given back.
int64_t DropEntry(ListInfo* info, TallyItem* prev, TallyItem* item) {
    int64_t freed = 0;
    TallyItem* sub = item->sublist;
    while (sub != nullptr) {
        TallyItem* next = sub->next;
        free_item(sub);
        freed += SM_RECORD_BYTES;
        sub = next;
    }
    item->sublist = nullptr;
    if (prev == nullptr) {
        *info->head = item->next;
    } else {
        prev->next = item->next;
    }
    free_item(item);
    freed += SM_RECORD_BYTES;
    gSM_CurrentBytesAllocated -= freed;
    --info->entries;
    ++info->reclaimed;
    return freed;
}

}  // namespace

void smart_memory_init(const ReportSettings& settings) {
    mEnabled = settings.SmartMemoryEnabled != 0;
    mKeepEntries = settings.SmartMemoryKeepEntries;
    mReclaimSize = settings.SmartMemoryReclaimSize;
    mMaxBytes = settings.SmartMemoryMaxMemoryToAllocate >= MAX_MEMORY_MIN_KB
                    ? static_cast<int64_t>(settings.SmartMemoryMaxMemoryToAllocate) * 1024
                    : 0;
    gSM_TotalBytesAllocated = 0;
    gSM_CurrentBytesAllocated = 0;
    gSM_MaximumBytesAllocated = 0;
    gSM_TotalBytesFreed = 0;
}

bool smart_memory_bounded() { return mEnabled && mMaxBytes != 0; }

void* smart_alloc(size_t size, ListInfo* info, TallyItem* parent) {
    return CountedAlloc(size, static_cast<int64_t>(size), info, parent,
                        [](size_t n, ListInfo*) { return RawAlloc(n); });
}

void* smart_alloc_record(size_t size, ListInfo* info, TallyItem* parent) {
    return CountedAlloc(size, SM_RECORD_BYTES, info, parent, EntryAlloc);
}

void smart_count_records(ListInfo* info, int64_t top, int64_t sub) {
    if (!mEnabled) return;
    if (info != nullptr && top > 0) {
        const int64_t sum = int64_t{info->entries} + top;
        info->entries = sum > INT32_MAX ? INT32_MAX : static_cast<int32_t>(sum);
    }
    gSM_TotalBytesAllocated += (top + sub) * SM_RECORD_BYTES;
    gSM_CurrentBytesAllocated += (top + sub) * SM_RECORD_BYTES;
}

char* smart_strdup(const char* text) {
    if (text == nullptr) return nullptr;
    size_t size = std::strlen(text) + 1;
    void* copy = RawAlloc(size);
    if (copy == nullptr && mEnabled) {
        NoteMaximum();
        smart_free(nullptr);
        copy = RawAlloc(size);
    }
    if (copy == nullptr) return nullptr;
    std::memcpy(copy, text, size);
    return static_cast<char*>(copy);
}

void smart_free(TallyItem* keep) {
    const int64_t target = static_cast<int64_t>(mReclaimSize) * 1024;
    int64_t freed = 0;
    ListInfo* choice = nullptr;
    while (target > 0) {
        // The choice survives from one round to the next: on a tie the list
        // chosen before stays chosen.
        for (ListInfo* info = gListInfo.first; info != nullptr; info = info->next) {
            if (choice == nullptr || info->entries > choice->entries) choice = info;
        }
        if (choice == nullptr || choice->entries <= mKeepEntries) break;
        order_list(choice->head);

        bool touched = false;
        bool stuck = false;
        int64_t threshold = 1;
        while (freed < target && choice->entries > mKeepEntries) {
            // lowest count left above the threshold, outside the kept entry
            int64_t lowest = INT64_MAX;
            TallyItem* prev = nullptr;
            TallyItem* item = *choice->head;
            while (item != nullptr && freed < target && choice->entries > mKeepEntries) {
                TallyItem* next = item->next;
                if (item->count > threshold || item == keep) {
                    if (item != keep && item->count < lowest) lowest = item->count;
                    prev = item;
                } else {
                    freed += DropEntry(choice, prev, item);
                    touched = true;
                }
                item = next;
            }
            if (freed >= target || choice->entries <= mKeepEntries) break;
            if (lowest == INT64_MAX) {
                // Only the kept entry (or nothing) is left, with the keep
                // setting at 0 or below: nothing more can be dropped.
                stuck = true;
                break;
            }
            threshold = lowest;
        }
        if (touched) reindex_list(choice);
        if (stuck || freed >= target) break;
    }
    gSM_TotalBytesFreed += freed;
}

void* smart_plain_alloc(size_t size) { return RawAlloc(size); }

void smart_memory_refuse(int32_t count) { mRefusals = count; }
