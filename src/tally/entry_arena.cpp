// Room for tally entries: chunks carved from one reservation, bumped within.
#include "tally/entry_arena.h"

#include <sys/mman.h>

#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// Address space only: pages are given as they are first written. Lists
// that need more take heap blocks past it.
constexpr size_t RESERVE_BYTES = size_t{512} << 20;
// A list's first chunk, and the largest: lists of a few entries take a page
// or two, long lists grow to chunks of 2 MiB.
constexpr size_t CHUNK_FIRST = size_t{16} << 10;
constexpr size_t CHUNK_MAX = size_t{2} << 20;
constexpr size_t ALIGN = 8;

// The reservation once made (read by arena_holds without making it).
std::atomic<char*> mBase{nullptr};
std::atomic<size_t> mUsed{0};

char* Base() {
    static char* const base = [] {
        void* at = mmap(nullptr, RESERVE_BYTES, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        char* made = at == MAP_FAILED ? nullptr : static_cast<char*>(at);
        mBase.store(made, std::memory_order_release);
        return made;
    }();
    return base;
}

// The leak checker looks for pointers in the heap, the stacks and the
// program's globals, not in memory mapped by hand: in a build with it, each
// chunk is shown to it while it is in use, so that what the entries point
// to (their sub-lists' indexes) counts as reachable.
#if defined(__SANITIZE_ADDRESS__)
std::mutex mShownLock;
std::vector<std::pair<size_t, size_t>> mShown;  // offset and size of each chunk shown
#endif

void ShowChunk([[maybe_unused]] char* base, [[maybe_unused]] size_t at,
               [[maybe_unused]] size_t size) {
#if defined(__SANITIZE_ADDRESS__)
    const std::lock_guard<std::mutex> hold(mShownLock);
    __lsan_register_root_region(base + at, size);
    mShown.emplace_back(at, size);
#endif
}

// The chunks from mark on are no longer in use.
void HideChunksFrom([[maybe_unused]] size_t mark) {
#if defined(__SANITIZE_ADDRESS__)
    char* const base = mBase.load(std::memory_order_acquire);
    const std::lock_guard<std::mutex> hold(mShownLock);
    std::vector<std::pair<size_t, size_t>> kept;
    for (const auto& [at, size] : mShown) {
        if (at < mark) {
            kept.emplace_back(at, size);
        } else {
            __lsan_unregister_root_region(base + at, size);
        }
    }
    mShown.swap(kept);
#endif
}

}  // namespace

void* arena_take(ListInfo* info, size_t size) {
    if (info == nullptr) return nullptr;
    size = (size + ALIGN - 1) & ~(ALIGN - 1);
    if (info->arena_left < size) {
        char* const base = Base();
        if (base == nullptr || size > CHUNK_MAX) return nullptr;
        size_t chunk = info->arena_chunk == 0 ? CHUNK_FIRST : info->arena_chunk * 2;
        if (chunk > CHUNK_MAX) chunk = CHUNK_MAX;
        while (chunk < size) chunk *= 2;
        const size_t at = mUsed.fetch_add(chunk, std::memory_order_relaxed);
        if (at > RESERVE_BYTES - chunk) {
            mUsed.fetch_sub(chunk, std::memory_order_relaxed);
            return nullptr;
        }
        ShowChunk(base, at, chunk);
        info->arena_at = base + at;
        info->arena_left = chunk;
        info->arena_chunk = chunk;
    }
    void* room = info->arena_at;
    info->arena_at += size;
    info->arena_left -= size;
    return room;
}

bool arena_holds(const void* p) {
    const char* const base = mBase.load(std::memory_order_acquire);
    const auto* c = static_cast<const char*>(p);
    return base != nullptr && c >= base && c < base + RESERVE_BYTES;
}

size_t arena_mark() { return mUsed.load(std::memory_order_relaxed); }

void arena_rewind(size_t mark) {
    HideChunksFrom(mark);
    mUsed.store(mark, std::memory_order_relaxed);
}
