// The find test with hostile and plain patterns.
//
// 100,000 URLs of 246 characters (seeded, so every machine reads the same
// bytes) go through the find test of a pass as the record loop makes it:
// PrepareFindTest once, PassesFindTest per URL (the work copy cut to 243
// characters, then the matcher). BM_FindTest/groups uses 48 "(*|*)" groups
// and a "#" no URL holds, so that no URL matches and every way of pairing
// the groups with the URL is a candidate; /groups_match the 48 groups
// alone, which match every URL; /plain uses "/a*", which the prefix
// shortcut decides without the matcher, for the floor. BM_ReplacedMatcher
// runs the memoised recursion the automaton replaced on the same work
// copies with the non-matching pattern, on the first 100 URLs only (it needs
// most of a millisecond an URL). ns_per_url compares them.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "analysis/find.h"
#include "analysis/truncate.h"
#include "base/settings.h"
#include "base/text.h"
#include "intake/cgi_lib.h"
#include "tally/pattern_reference.h"

namespace {

const std::vector<std::string>& Urls() {
    static const std::vector<std::string> urls = [] {
        std::mt19937 rng(246);
        const std::string chars = "abcdefghijklmnopqrstuvwxyz0123456789/._-";
        std::vector<std::string> out;
        for (int i = 0; i < 100000; ++i) {
            std::string url = "/";
            while (url.size() < 246) url += chars[rng() % chars.size()];
            out.push_back(url);
        }
        return out;
    }();
    return urls;
}

std::string Groups() {
    std::string p;
    for (int i = 0; i < 48; ++i) p += "(*|*)";
    return p;
}

void Prepare(ReportSettings& s, CgiEnvironment& env, const std::string& find) {
    initialize(s, env);
    CopyText(s.Find, find);
    s.FindPattern = 1;
    s.FindCaseSensitive = 1;
    s.ShowQuery = 1;
}

void BM_FindTest(benchmark::State& state, std::string find) {
    ReportSettings s;
    CgiEnvironment env;
    Prepare(s, env, find);
    const auto& urls = Urls();
    size_t passed = 0;
    for (auto _ : state) {
        const FindTest test = PrepareFindTest(s);
        for (const std::string& url : urls) passed += PassesFindTest(s, test, url.c_str());
    }
    benchmark::DoNotOptimize(passed);
    state.counters["ns_per_url"] =
        benchmark::Counter(static_cast<double>(state.iterations() * urls.size()) * 1e-9,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK_CAPTURE(BM_FindTest, groups, Groups() + "#")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FindTest, groups_match, Groups())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FindTest, plain, std::string("/a*"))->Unit(benchmark::kMillisecond);

void BM_ReplacedMatcher(benchmark::State& state) {
    const std::string find = Groups() + "#";
    const auto& urls = Urls();
    constexpr size_t COUNT = 100;
    size_t passed = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < COUNT; ++i) {
            char copy[TEXT_KEY];
            CopyText(copy, urls[i]);
            passed += reference::super_wildmat(find.c_str(), copy) == 0;
        }
    }
    benchmark::DoNotOptimize(passed);
    state.counters["ns_per_url"] =
        benchmark::Counter(static_cast<double>(state.iterations() * COUNT) * 1e-9,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ReplacedMatcher)->Unit(benchmark::kMillisecond);

}  // namespace
