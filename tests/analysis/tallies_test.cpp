// What a section shows of a list, and a list cut to it: each share of a
// list's keys cut to the rows its section can show, the shares' runs merged
// in the page's order, leads with the whole list's shown rows (sub-lists
// included), and the figures left behind make up the whole list's counts.
#include "analysis/tallies.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "analysis/logs.h"
#include "analysis/record_loop.h"
#include "analysis/tally_wire.h"
#include "base/settings.h"
#include "tally/counted_memory.h"
#include "tally/list.h"
#include "tally/smart_memory.h"

namespace {

using V = std::vector<std::string>;

// "key:count" and "  sub:count" lines of the rows display_list shows of a
// list in SortList's order: first places, counts of at least least.
V Shown(const TallyItem* head, const ShownPart& part) {
    V out;
    size_t rank = 0;
    for (const TallyItem* item = head; item != nullptr; item = item->next) {
        if (item->count < part.least || ++rank > part.first) break;
        out.push_back(std::string(item->name) + ":" + std::to_string(item->count));
        for (const TallyItem* sub = item->sublist; sub != nullptr; sub = sub->next)
            out.push_back("  " + std::string(sub->name) + ":" + std::to_string(sub->count));
    }
    return out;
}

int64_t SubEntries(const TallyItem* head) {
    int64_t n = 0;
    for (; head != nullptr; head = head->next) n += list_length(head->sublist);
    return n;
}

TEST(ShownPart, WhatTheLimitsLetASectionShow) {
    struct Case {
        SectionLimits limits;
        int64_t distinct;
        size_t first;
        int32_t least;
    };
    const Case cases[] = {
        {{1, 30, 0, 0}, 500, 30, 0},       {{1, 0, 2, 0}, 500, SIZE_MAX, 2},
        {{1, -1, 0, 0}, 500, SIZE_MAX, 0}, {{1, 10, 3, 1}, 500, 50, 3},
        {{1, 10, 0, 1}, -1, SIZE_MAX, 0},  {{1, 10, 0, 1}, 9, 0, 0},
        {{1, 100, 0, 1}, 7, 7, 0},
    };
    for (const Case& c : cases) {
        const ShownPart part = ListShownPart(c.limits, c.distinct);
        EXPECT_EQ(part.first, c.first) << c.limits.Top << " of " << c.distinct;
        EXPECT_EQ(part.least, c.least) << c.limits.Top << " of " << c.distinct;
    }
    // Phrases never take a percentage.
    EXPECT_EQ(PhrasesShownPart({1, 10, 2, 1}).first, 10u);
    EXPECT_EQ(PhrasesShownPart({1, 0, 2, 0}).first, SIZE_MAX);
    EXPECT_EQ(PhrasesShownPart({1, -3, 2, 0}).least, 2);
}

class CutShares : public ::testing::Test {
   protected:
    void SetUp() override { StartCountedMemory(); }
    void TearDown() override { destroyListInfo(); }
};

// Keys with many equal counts (the cut falls inside runs of ties, and ties
// cross the shares), both letter-case rules, sub-lists on some keys, one to
// eight shares, and limits from one row to more than a share holds, none,
// a percentage (no bound for a share), and counts of at least 3 or more
// than any key has.
TEST_F(CutShares, MergedCutSharesLeadWithTheWholeListsShownRows) {
    const SectionLimits limits[] = {{1, 1, 0, 0}, {1, 5, 0, 0},   {1, 25, 0, 0}, {1, 400, 0, 0},
                                    {1, 0, 0, 0}, {1, -1, 0, 0},  {1, 20, 0, 1}, {1, 0, 3, 0},
                                    {1, 8, 2, 0}, {1, 6, 1000, 0}};
    for (const int fold : {0, 1}) {
        std::mt19937 rng(static_cast<unsigned>(11 + fold));
        struct Occurrence {
            std::string key;
            std::string sub;
        };
        std::vector<Occurrence> occurrences;
        for (int k = 0; k < 120; ++k) {
            const std::string key = "/p" + std::to_string(rng() % 90) + (k % 4 == 0 ? "X" : "x");
            const int times = k % 17 == 0 ? 12 : static_cast<int>(1 + rng() % 4);
            for (int i = 0; i < times; ++i)
                occurrences.push_back(
                    {key, k % 5 == 0 ? "http://r" + std::to_string(rng() % 3) + ".example/" : ""});
        }
        for (const int parts : {1, 3, 8}) {
            for (const SectionLimits& l : limits) {
                SCOPED_TRACE(testing::Message()
                             << "fold " << fold << " parts " << parts << " top " << l.Top
                             << (l.TopIsPercent ? "%" : "") << " greater " << l.Greater);
                TallyList whole{};
                init_list(&whole.head, &whole.info, "Whole");
                std::vector<TallyList> shares(static_cast<size_t>(parts));
                for (TallyList& share : shares) init_list(&share.head, &share.info, "Share");
                for (const Occurrence& o : occurrences) {
                    const char* sub = o.sub.empty() ? nullptr : o.sub.c_str();
                    add_item(&whole.head, whole.info, o.key.c_str(), sub, nullptr, fold);
                    TallyList& share = shares[static_cast<size_t>(
                        WireShareOf(o.key.c_str(), o.key.size(), fold, parts))];
                    add_item(&share.head, share.info, o.key.c_str(), sub, nullptr, fold);
                }
                const int32_t distinct = list_length(whole.head);
                const int32_t hits = TotalList(whole.head);
                const int64_t subs = SubEntries(whole.head);
                whole.head = SortList(whole.head);
                for (TallyItem* item = whole.head; item != nullptr; item = item->next)
                    item->sublist = SortList(item->sublist);
                const ShownPart part = ListShownPart(l, distinct);

                std::vector<TallyItem*> chains;
                ListRest rest{0, 0, 0};
                for (TallyList& share : shares) {
                    const int32_t before = list_length(share.head);
                    destroy(KeepShownRows(share, ListShownPart(l, -1)));
                    EXPECT_EQ(list_length(share.head) + share.rest.entries, before);
                    EXPECT_EQ(share.head == nullptr, before == 0);
                    rest.entries += share.rest.entries;
                    rest.hits += share.rest.hits;
                    rest.subEntries += share.rest.subEntries;
                    chains.push_back(share.head);
                    share.head = nullptr;
                }
                TallyList merged{};
                init_list(&merged.head, &merged.info, "Merged");
                const TakenEntries taken = adopt_sorted_chains(
                    &merged.head, merged.info, chains.data(), static_cast<int>(chains.size()));
                merged.rest = rest;
                EXPECT_EQ(Shown(merged.head, part), Shown(whole.head, part));
                ASSERT_NE(merged.head, nullptr);  // not empty, as the whole list
                EXPECT_STREQ(merged.head->name, whole.head->name);
                EXPECT_EQ(ListDistinct(merged), distinct);
                EXPECT_EQ(ListHits(merged), hits);
                EXPECT_EQ(taken.top + rest.entries, distinct);
                EXPECT_EQ(taken.sub + rest.subEntries, subs);
                EXPECT_EQ(SortList(merged.head), merged.head);  // in the page's order
                destroy(merged.head);
                destroy(whole.head);
            }
        }
    }
}

// Merging records adds the figures of what their lists left behind.
TEST_F(CutShares, MergeTalliesAddsWhatWasLeftBehind) {
    AnalysisTallies into{};
    AnalysisTallies from{};
    RegisterTallyLists(into);
    add_item(&into.DomainList.head, into.DomainList.info, "example.com", nullptr, nullptr, 0);
    into.DomainList.rest = {2, 5, 0};
    from.DomainList.rest = {3, 4, 1};
    MergeTallies(into, from);
    EXPECT_EQ(ListDistinct(into.DomainList), 6);
    EXPECT_EQ(ListHits(into.DomainList), 10);
    EXPECT_EQ(into.DomainList.rest.subEntries, 1);
    EXPECT_EQ(from.DomainList.rest.entries, 0);
    ReleaseTallies(into);
}

}  // namespace
