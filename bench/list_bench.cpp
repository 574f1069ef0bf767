// Tally list growth: the indexed lists against a plain linear list.
//
// Each run adds n keys drawn with a Zipf-like skew (exponent 0.9) from n/5
// distinct URL-like keys, then sorts the list by count; the largest run adds
// 5 million keys drawn from 1 million. BM_IndexedList times the adds and the
// sort together, BM_IndexedSort the sort alone (of a list as add_item leaves
// it, new entries at the front, or of one put in key order first), both on
// a byte-wise list and on a case-blind one. The plain list below is the
// simple design the indexed one replaced: a sorted singly linked list of
// 256-byte records searched linearly from the head, and a selection sort.
// It runs on the smaller sizes only, where its quadratic cost can still be
// waited for, and its sorted result is checked against the indexed list's.
// s_per_add shows the growth of both, plain_to_indexed how many times longer
// the plain list takes on the same draws; heap_B_per_entry is the real heap
// memory per entry of the indexed list (the accounting counts 256).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "base/settings.h"
#include "intake/cgi_lib.h"
#include "tally/list.h"
#include "tally/smart_memory.h"

namespace {

// The n keys of a run (pointers into a shared pool of distinct keys).
struct Draws {
    std::vector<std::string> pool;
    std::vector<const char*> keys;
};

const Draws& DrawsFor(int64_t n) {
    static std::map<int64_t, Draws> cache;
    auto it = cache.find(n);
    if (it != cache.end()) return it->second;
    Draws& d = cache[n];
    const int64_t distinct = n / 5;
    d.pool.reserve(static_cast<size_t>(distinct));
    for (int64_t r = 0; r < distinct; ++r) {
        // Spread the popular ranks over the key space.
        uint64_t h = static_cast<uint64_t>(r) * 0x9E3779B97F4A7C15ull;
        char buf[96];
        std::snprintf(buf, sizeof buf, "/section%02u/archive/%08llx/item%lld.html",
                      static_cast<unsigned>(h >> 58), static_cast<unsigned long long>(h >> 20),
                      static_cast<long long>(r));
        d.pool.emplace_back(buf);
    }
    std::vector<double> cdf(static_cast<size_t>(distinct));
    double sum = 0;
    for (int64_t r = 0; r < distinct; ++r) {
        sum += 1.0 / std::pow(static_cast<double>(r + 1), 0.9);
        cdf[static_cast<size_t>(r)] = sum;
    }
    std::mt19937_64 rng(12345);
    std::uniform_real_distribution<double> u(0.0, sum);
    d.keys.reserve(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i) {
        size_t r =
            static_cast<size_t>(std::lower_bound(cdf.begin(), cdf.end(), u(rng)) - cdf.begin());
        if (r >= cdf.size()) r = cdf.size() - 1;
        d.keys.push_back(d.pool[r].c_str());
    }
    return d;
}

// ---- the plain linear list ----

struct PlainItem {
    char name[244];
    int32_t count;
    PlainItem* next;
    PlainItem* sublist;
};

void PlainAdd(PlainItem** head, const char* key) {
    PlainItem** at = head;
    while (*at != nullptr) {
        int c = std::strcmp((*at)->name, key);
        if (c == 0) {
            ++(*at)->count;
            return;
        }
        if (c > 0) break;
        at = &(*at)->next;
    }
    auto* item = static_cast<PlainItem*>(std::malloc(sizeof(PlainItem)));
    if (item == nullptr) std::abort();
    std::snprintf(item->name, sizeof item->name, "%s", key);
    item->count = 1;
    item->sublist = nullptr;
    item->next = *at;
    *at = item;
}

// Selection sort: each pass moves the highest count (the last one among
// equals) right behind the entries already placed.
PlainItem* PlainSort(PlainItem* head) {
    PlainItem* placed = nullptr;
    for (;;) {
        PlainItem* start = placed != nullptr ? placed->next : head;
        PlainItem* best = nullptr;
        PlainItem* best_prev = nullptr;
        PlainItem* prev = placed;
        for (PlainItem* p = start; p != nullptr; prev = p, p = p->next) {
            if (best == nullptr || p->count >= best->count) {
                best = p;
                best_prev = prev;
            }
        }
        if (best == nullptr) return head;
        if (best != start) {
            best_prev->next = best->next;
            if (placed != nullptr) {
                best->next = placed->next;
                placed->next = best;
            } else {
                best->next = head;
                head = best;
            }
        }
        placed = best;
    }
}

void PlainDestroy(PlainItem* head) {
    while (head != nullptr) {
        PlainItem* next = head->next;
        std::free(head);
        head = next;
    }
}

// ---- runs ----

// The list of d's keys as add_item leaves it (not sorted).
TallyItem* IndexedAdds(const Draws& d, int fold) {
    static ReportSettings settings;
    static CgiEnvironment env;
    initialize(settings, env);
    gListInfo.first = gListInfo.last = nullptr;
    smart_memory_init(settings);
    TallyItem* head = nullptr;
    ListInfo* info = nullptr;
    init_list(&head, &info, "Top URLs");
    for (const char* key : d.keys) add_item(&head, info, key, nullptr, nullptr, fold);
    return head;
}

TallyItem* IndexedRun(const Draws& d, int fold = 0) { return SortList(IndexedAdds(d, fold)); }

// Both lists give the same sorted result (checked once per size).
bool SameResult(const Draws& d) {
    TallyItem* a = IndexedRun(d);
    PlainItem* b = nullptr;
    for (const char* key : d.keys) PlainAdd(&b, key);
    b = PlainSort(b);
    bool same = true;
    const TallyItem* x = a;
    const PlainItem* y = b;
    for (; x != nullptr && y != nullptr; x = x->next, y = y->next) {
        if (x->count != y->count || std::strcmp(x->name, y->name) != 0) same = false;
    }
    if (x != nullptr || y != nullptr) same = false;
    destroyListInfo();
    destroy(a);
    PlainDestroy(b);
    return same;
}

// Arguments: number of keys added; 1 for a case-blind list.
void BM_IndexedList(benchmark::State& state) {
    const Draws& d = DrawsFor(state.range(0));
    const int fold = static_cast<int>(state.range(1));
    int64_t entries = 0;
    double heap_per_entry = 0;
    for (auto _ : state) {
        const size_t heap_before = mallinfo2().uordblks;
        TallyItem* head = IndexedRun(d, fold);
        benchmark::DoNotOptimize(head);
        state.PauseTiming();
        entries = list_length(head);
        heap_per_entry =
            static_cast<double>(mallinfo2().uordblks - heap_before) / static_cast<double>(entries);
        destroyListInfo();
        destroy(head);
        state.ResumeTiming();
    }
    state.counters["entries"] = static_cast<double>(entries);
    state.counters["heap_B_per_entry"] = heap_per_entry;
    state.counters["s_per_add"] = benchmark::Counter(
        static_cast<double>(state.range(0)),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Arguments: number of keys added; 1 for a case-blind list; 1 to put the
// list in key order before it is sorted; rows wanted in order (0: all,
// SortList; else SortListFirst, as a page section of that many rows).
void BM_IndexedSort(benchmark::State& state) {
    const Draws& d = DrawsFor(state.range(0));
    const int fold = static_cast<int>(state.range(1));
    int64_t entries = 0;
    for (auto _ : state) {
        state.PauseTiming();
        TallyItem* head = IndexedAdds(d, fold);
        if (state.range(2) != 0) order_list(&head);
        state.ResumeTiming();
        head = state.range(3) == 0 ? SortList(head)
                                   : SortListFirst(head, static_cast<size_t>(state.range(3)), 1);
        benchmark::DoNotOptimize(head);
        state.PauseTiming();
        entries = list_length(head);
        destroyListInfo();
        destroy(head);
        state.ResumeTiming();
    }
    state.counters["entries"] = static_cast<double>(entries);
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void BM_PlainList(benchmark::State& state) {
    const Draws& d = DrawsFor(state.range(0));
    if (!SameResult(d)) {
        state.SkipWithError("the two lists disagree");
        return;
    }
    // The indexed list on the same draws, best of three, for the ratio.
    double indexed = 1e30;
    for (int i = 0; i < 3; ++i) {
        auto start = std::chrono::steady_clock::now();
        TallyItem* head = IndexedRun(d);
        indexed = std::min(indexed, Seconds(start));
        destroyListInfo();
        destroy(head);
    }
    int64_t entries = 0;
    double plain = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        PlainItem* head = nullptr;
        for (const char* key : d.keys) PlainAdd(&head, key);
        head = PlainSort(head);
        benchmark::DoNotOptimize(head);
        plain += Seconds(start);
        state.PauseTiming();
        entries = 0;
        for (const PlainItem* p = head; p != nullptr; p = p->next) ++entries;
        PlainDestroy(head);
        state.ResumeTiming();
    }
    state.counters["entries"] = static_cast<double>(entries);
    state.counters["s_per_add"] = benchmark::Counter(
        static_cast<double>(state.range(0)),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["plain_to_indexed"] = plain / static_cast<double>(state.iterations()) / indexed;
}

BENCHMARK(BM_IndexedList)
    ->ArgsProduct({{12500, 25000, 50000, 100000, 5000000}, {0, 1}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IndexedSort)
    ->ArgsProduct({{100000, 5000000}, {0, 1}, {0, 1}, {0, 30}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainList)
    ->Arg(12500)
    ->Arg(25000)
    ->Arg(50000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);

}  // namespace
