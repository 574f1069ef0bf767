/*
 * Exercises how the memory accounting behind the tally lists drops rare entries when memory runs
 * short, and whether the lists stay usable afterwards. A test changes settings_, calls Start to
 * pass them to the accounting and register lists, fills the lists with Add, then causes a reclaim
 * by calling smart_free, by making allocations fail through smart_memory_refuse, or by passing the
 * configured maximum. The list registry, the gSM_ totals and the refusal state are global, so
 * SetUp, Start and TearDown reset them between tests. The last test sends one sequence through
 * both add_item and add_items and compares the results as text.
 */
#include "tally/smart_memory.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/settings.h"
#include "intake/cgi_lib.h"
#include "tally/list.h"

namespace {

// Pads to at least three digits, so from 0 to 999 text order matches number order: u002 sorts
// before u010. From 1000 on it does not: n1000 sorts between n100 and n101.
std::string Key(const char* prefix, int i) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%03d", i);
    return std::string(prefix) + buf;
}

// heads_[i], infos_[i] and kTitles[i] describe the same list. The fixture owns the entries through
// heads_, while the ListInfo records go back through destroyListInfo.
class SmartMemoryTest : public ::testing::Test {
   protected:
    void SetUp() override {
        CgiEnvironment env;
        initialize(settings_, env);
        gListInfo.first = gListInfo.last = nullptr;
    }
    void TearDown() override {
        // Refusal is global and some tests leave it at -1, which would make the next test's
        // allocations fail.
        smart_memory_refuse(0);
        destroyListInfo();
        for (TallyItem* head : heads_) destroy(head);
    }
    // Sets the accounting up and registers count lists.
    void Start(int lists = 2) {
        smart_memory_init(settings_);
        // Both vectors get their full size before init_list takes addresses into them. A reclaim
        // reaches the heads through that registration (smart_free(nullptr) can set heads_[0] to
        // null), so the vectors must not reallocate while lists are registered. Earlier heads are
        // overwritten here, so a test that calls Start twice destroys its lists first. At most
        // three lists fit, one per title.
        heads_.assign(static_cast<size_t>(lists), nullptr);
        infos_.assign(static_cast<size_t>(lists), nullptr);
        for (int i = 0; i < lists; ++i) init_list(&heads_[i], &infos_[i], kTitles[i]);
    }
    void Add(int list, const std::string& key, int times = 1, const char* subkey = nullptr) {
        for (int i = 0; i < times; ++i) {
            add_item(&heads_[list], infos_[list], key.c_str(), subkey, nullptr, 0);
        }
    }
    // The keys of a list in ascending key order.
    std::vector<std::string> Keys(int list) {
        // Sorting also moves the smallest key to heads_[list]. Tests that read heads_[0] or its
        // next pointer rely on a Keys call just before.
        order_list(&heads_[list]);
        std::vector<std::string> out;
        for (const TallyItem* e = heads_[list]; e != nullptr; e = e->next) out.push_back(e->name);
        return out;
    }

    static constexpr const char* kTitles[] = {"Top URLs", "Top Referrers", "Browsers"};
    ReportSettings settings_;
    std::vector<TallyItem*> heads_;
    std::vector<ListInfo*> infos_;
};

TEST_F(SmartMemoryTest, LongestListLosesItsRarestEntriesFirstInKeyOrder) {
    settings_.SmartMemoryKeepEntries = 100;
    settings_.SmartMemoryReclaimSize = 15;  // 15 KB: 60 records
    Start();
    for (int i = 0; i < 150; ++i) Add(0, Key("u", i), i % 2 == 0 ? 2 : 1);
    for (int i = 0; i < 120; ++i) Add(1, Key("r", i));
    // Null means that no entry is protected from the reclaim.
    smart_free(nullptr);

    // 50 count-1 entries of the 150-entry list (the smallest odd keys), then
    // 10 of the 120-entry list.
    EXPECT_EQ(infos_[0]->entries, 100);
    // The 75 odd keys have count 1. The list stops at the 100 entries to keep, so u001 to u099 go
    // and u101 to u149 stay. The remaining 10 of the 60 records come from the second list, r000 to
    // r009.
    EXPECT_EQ(infos_[0]->reclaimed, 50);
    EXPECT_EQ(infos_[1]->entries, 110);
    EXPECT_EQ(infos_[1]->reclaimed, 10);
    std::vector<std::string> urls = Keys(0);
    EXPECT_EQ(urls[0], "u000");
    EXPECT_EQ(urls[1], "u002");
    // The even keys u000 to u098 fill indexes 0 to 49. From u100 on no key is missing, so u101
    // follows at index 51.
    EXPECT_EQ(urls[49], "u098");
    EXPECT_EQ(urls[50], "u100");
    EXPECT_EQ(urls[51], "u101");  // the first count-1 entry left
    EXPECT_EQ(Keys(1).front(), "r010");
    EXPECT_EQ(gSM_TotalBytesFreed, 60 * SM_RECORD_BYTES);
    EXPECT_EQ(gSM_CurrentBytesAllocated, (100 + 110) * SM_RECORD_BYTES);
    EXPECT_EQ(gSM_TotalBytesAllocated, 270 * SM_RECORD_BYTES);

    // The summary names the lists that lost entries, in registration order.
    std::vector<std::string> warned;
    for (const ListInfo* l = gListInfo.first; l != nullptr; l = l->next) {
        if (l->reclaimed != 0) warned.push_back(l->title);
    }
    EXPECT_EQ(warned, (std::vector<std::string>{"Top URLs", "Top Referrers"}));

    // The lists still work after the reclaim: known keys count on, dropped
    // keys come back as new entries in their place.
    Add(0, "u000");
    Add(0, "u001");
    urls = Keys(0);
    EXPECT_EQ(urls[0], "u000");
    EXPECT_EQ(urls[1], "u001");
    // u000 had count 2 and gains 1. u001 was dropped, so it starts again at 1.
    EXPECT_EQ(heads_[0]->count, 3);
    EXPECT_EQ(heads_[0]->next->count, 1);
}

TEST_F(SmartMemoryTest, ThresholdRisesUntilEnoughIsDropped) {
    settings_.SmartMemoryKeepEntries = 2;
    Start(1);
    const int counts[] = {7, 5, 9, 5, 6};
    for (int i = 0; i < 5; ++i) Add(0, Key("k", i), counts[i]);
    smart_free(nullptr);
    // Threshold 5 takes k001 and k003, and 6 takes k004. That leaves two entries, the number to
    // keep, so 7 is not reached.
    EXPECT_EQ(Keys(0), (std::vector<std::string>{"k000", "k002"}));
    EXPECT_EQ(infos_[0]->reclaimed, 3);
}

TEST_F(SmartMemoryTest, TiesGoToTheEarliestRegisteredList) {
    settings_.SmartMemoryKeepEntries = 1;
    settings_.SmartMemoryReclaimSize = 1;  // 4 records
    Start(3);
    for (int list = 0; list < 3; ++list) {
        for (int i = 0; i < 6; ++i) Add(list, Key("k", i));
    }
    smart_free(nullptr);
    // All four records come from the first list, which shrinks from 6 to 2 although the others are
    // longer after the first drop. The longest list is therefore not chosen again after each
    // entry.
    EXPECT_EQ(infos_[0]->reclaimed, 4);
    EXPECT_EQ(infos_[1]->reclaimed, 0);
    EXPECT_EQ(infos_[2]->reclaimed, 0);
}

TEST_F(SmartMemoryTest, DroppedEntryGivesBackItsSubList) {
    settings_.SmartMemoryKeepEntries = 1;
    settings_.SmartMemoryReclaimSize = 1;
    Start(1);
    for (const char* ref : {"http://a/", "http://b/", "http://c/"}) Add(0, "/bad", 1, ref);
    Add(0, "/zzz");
    Add(0, "/zzz");
    const int64_t before = gSM_CurrentBytesAllocated;
    // Two entries plus the three referrers under "/bad" make five records.
    EXPECT_EQ(before, 5 * SM_RECORD_BYTES);
    // "/bad" has count 3: the threshold climbs past "/zzz" (2) first.
    smart_free(nullptr);
    EXPECT_EQ(Keys(0), (std::vector<std::string>{"/bad"}));
    EXPECT_EQ(gSM_TotalBytesFreed, SM_RECORD_BYTES);

    settings_.SmartMemoryKeepEntries = 0;
    // Initialising again clears the totals, so the one record freed above is not part of the 4
    // expected below. The current amount is set by hand to what the list still holds: "/bad" and
    // its three referrers.
    smart_memory_init(settings_);
    gSM_CurrentBytesAllocated = 4 * SM_RECORD_BYTES;
    smart_free(nullptr);
    EXPECT_EQ(heads_[0], nullptr);
    EXPECT_EQ(gSM_TotalBytesFreed, 4 * SM_RECORD_BYTES);  // the entry and its 3 referrers
    EXPECT_EQ(gSM_CurrentBytesAllocated, 0);
    // This count lives in the list's ListInfo and outlasts the new initialisation: "/zzz" from the
    // first reclaim and "/bad" from the second. Sub-list entries do not add to it.
    EXPECT_EQ(infos_[0]->reclaimed, 2);
}

TEST_F(SmartMemoryTest, ExtendedParentSurvivesTheReclaimItCauses) {
    settings_.SmartMemoryKeepEntries = 0;
    Start(1);
    for (int i = 0; i < 10; ++i) Add(0, Key("k", i));
    smart_memory_refuse(1);  // the sub-list entry's first attempt fails
    // k000 exists already, so the one refused allocation hits its new sub-list entry. The reclaim
    // that follows may drop all other entries, but not the parent about to receive the referrer.
    Add(0, "k000", 1, "http://ref/");
    EXPECT_EQ(Keys(0), (std::vector<std::string>{"k000"}));
    ASSERT_NE(heads_[0]->sublist, nullptr);
    EXPECT_STREQ(heads_[0]->sublist->name, "http://ref/");
    EXPECT_EQ(heads_[0]->count, 2);
    EXPECT_EQ(infos_[0]->reclaimed, 9);

    // With only the protected entry left and nothing to keep, the reclaim
    // stops instead of passing over the list for ever.
    smart_free(heads_[0]);
    EXPECT_EQ(Keys(0), (std::vector<std::string>{"k000"}));
}

TEST_F(SmartMemoryTest, NewEntryIsPlacedAfterAReclaimOfItsOwnList) {
    settings_.SmartMemoryKeepEntries = 1;
    Start(1);
    for (const char* k : {"b", "d", "f", "h"}) Add(0, k);
    Add(0, "h");
    smart_memory_refuse(1);
    Add(0, "e");  // the reclaim drops b, d, f around the place of e
    // The neighbours of "e" vanish during its own allocation, so a place found before the reclaim
    // would point at freed entries.
    EXPECT_EQ(Keys(0), (std::vector<std::string>{"e", "h"}));
    Add(0, "a");
    Add(0, "z");
    Add(0, "e");
    EXPECT_EQ(Keys(0), (std::vector<std::string>{"a", "e", "h", "z"}));
    // After sorting, the second entry is "e". Its count of 2 shows that the later add found the
    // existing entry instead of making another.
    EXPECT_EQ(heads_[0]->next->count, 2);
}

TEST_F(SmartMemoryTest, MaximumOf499IsNoneAnd500IsATrigger) {
    settings_.SmartMemoryMaxMemoryToAllocate = 499;
    Start(1);
    for (int i = 0; i < 2100; ++i) Add(0, Key("n", i));
    EXPECT_EQ(gSM_TotalBytesFreed, 0);
    EXPECT_EQ(infos_[0]->entries, 2100);
    // Start overwrites heads_ without freeing, so the first round's entries and registry must go
    // before the second round.
    destroy(heads_[0]);
    destroyListInfo();

    settings_.SmartMemoryMaxMemoryToAllocate = 500;  // 2000 records
    settings_.SmartMemoryReclaimSize = 10;           // 40 records
    Start(1);
    for (int i = 0; i < 2000; ++i) Add(0, Key("m", i));
    EXPECT_EQ(gSM_TotalBytesFreed, 0);
    Add(0, "zz");
    EXPECT_EQ(infos_[0]->reclaimed, 40);
    // The 2001st entry does not fit, so 40 go first and then the new one is added: 2000 - 40 + 1 =
    // 1961. Because the reclaim comes before the allocation, the peak stays at 2000 records.
    EXPECT_EQ(infos_[0]->entries, 1961);
    // All counts are 1, so key order decides and m000 to m039 go. The four-digit keys start with
    // m1 and sort after them.
    EXPECT_EQ(Keys(0).front(), Key("m", 40));
    EXPECT_EQ(gSM_MaximumBytesAllocated, 2000 * SM_RECORD_BYTES);
    EXPECT_EQ(gSM_CurrentBytesAllocated, 1961 * SM_RECORD_BYTES);
}

TEST_F(SmartMemoryTest, MaximumDoesNotCapWhenNothingCanBeDropped) {
    settings_.SmartMemoryMaxMemoryToAllocate = 500;
    settings_.SmartMemoryKeepEntries = 100000;
    Start(1);
    for (int i = 0; i < 2500; ++i) Add(0, Key("m", i));
    // With 100000 entries to keep, the list has nothing to give, and the adds go on 500 records
    // past the maximum.
    EXPECT_EQ(infos_[0]->entries, 2500);
    EXPECT_EQ(gSM_TotalBytesFreed, 0);
    EXPECT_EQ(gSM_CurrentBytesAllocated, 2500 * SM_RECORD_BYTES);
}

TEST_F(SmartMemoryTest, DisabledAccountingCountsNothing) {
    settings_.SmartMemoryEnabled = 0;
    settings_.SmartMemoryMaxMemoryToAllocate = 500;
    Start(1);
    for (int i = 0; i < 2500; ++i) Add(0, Key("m", i), 1, "ref");
    EXPECT_EQ(infos_[0]->entries, 0);
    EXPECT_EQ(infos_[0]->reclaimed, 0);
    EXPECT_EQ(gSM_TotalBytesAllocated, 0);
    EXPECT_EQ(gSM_CurrentBytesAllocated, 0);
    EXPECT_EQ(gSM_MaximumBytesAllocated, 0);
    EXPECT_EQ(gSM_TotalBytesFreed, 0);
    // The entries exist although the accounting shows none, so list_length has to walk the list
    // here instead of relying on ListInfo.
    EXPECT_EQ(list_length(heads_[0]), 2500);
}

TEST_F(SmartMemoryTest, ReclaimSizeOfZeroDropsNothing) {
    settings_.SmartMemoryKeepEntries = 0;
    settings_.SmartMemoryReclaimSize = 0;
    Start(1);
    for (int i = 0; i < 5; ++i) Add(0, Key("k", i));
    smart_free(nullptr);
    EXPECT_EQ(infos_[0]->entries, 5);
}

TEST_F(SmartMemoryTest, StrdupReclaimsBeforeGivingUpAndCountsNothing) {
    settings_.SmartMemoryKeepEntries = 0;
    settings_.SmartMemoryReclaimSize = 1;
    Start(1);
    EXPECT_EQ(smart_strdup(nullptr), nullptr);
    char* copy = smart_strdup("host.example");
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, "host.example");
    std::free(copy);
    for (int i = 0; i < 10; ++i) Add(0, Key("k", i));
    const int64_t allocated = gSM_TotalBytesAllocated;

    smart_memory_refuse(1);
    copy = smart_strdup("host.example");
    ASSERT_NE(copy, nullptr);
    std::free(copy);
    // One refusal leads to one reclaim of 1 KB, four records, and the second attempt succeeds.
    EXPECT_EQ(infos_[0]->reclaimed, 4);
    EXPECT_EQ(gSM_MaximumBytesAllocated, 10 * SM_RECORD_BYTES);

    smart_memory_refuse(-1);
    EXPECT_EQ(smart_strdup("host.example"), nullptr);
    // With every attempt refused, one more reclaim takes four of the six entries left, and then
    // null is returned. It does not go on until the list is empty.
    EXPECT_EQ(infos_[0]->reclaimed, 8);
    EXPECT_EQ(gSM_TotalBytesAllocated, allocated);
}

using SmartMemoryDeathTest = SmartMemoryTest;

TEST_F(SmartMemoryDeathTest, RunEndsWithStatus1WhenNoEntryCanBeHad) {
    Start(1);
    Add(0, "kept");
    // The statement runs in a child process, so neither the refusal nor the added entry reaches
    // this process or the checks below.
    EXPECT_EXIT(
        {
            smart_memory_refuse(-1);
            Add(0, "new");
        },
        ::testing::ExitedWithCode(1), "");
    // A known key needs no memory.
    EXPECT_EXIT(
        {
            smart_memory_refuse(-1);
            Add(0, "kept");
            std::exit(7);
        },
        ::testing::ExitedWithCode(7), "");
    // The parent is known, but the new referrer needs a record of its own, so this ends like a new
    // key.
    EXPECT_EXIT(
        {
            smart_memory_refuse(-1);
            Add(0, "kept", 1, "new referrer");
        },
        ::testing::ExitedWithCode(1), "");
}

TEST_F(SmartMemoryDeathTest, DisabledAccountingAlsoEndsWithStatus1) {
    settings_.SmartMemoryEnabled = 0;
    Start(1);
    EXPECT_EXIT(
        {
            smart_memory_refuse(-1);
            Add(0, "new");
        },
        ::testing::ExitedWithCode(1), "");
}

// Everything a run leaves in the lists and the accounting, as text.
std::string Snapshot(std::vector<TallyItem*>& heads, const std::vector<ListInfo*>& infos) {
    std::string out;
    for (size_t l = 0; l < heads.size(); ++l) {
        order_list(&heads[l]);
        out += "list " + std::to_string(l) + " entries " + std::to_string(infos[l]->entries) +
               " reclaimed " + std::to_string(infos[l]->reclaimed) + "\n";
        for (TallyItem* e = heads[l]; e != nullptr; e = e->next) {
            out += std::string(e->name) + ":" + std::to_string(e->count);
            order_list(&e->sublist);
            for (const TallyItem* s = e->sublist; s != nullptr; s = s->next) {
                out += ' ';
                out += s->name;
                out += ':';
                out += std::to_string(s->count);
            }
            out += "\n";
        }
    }
    out += std::to_string(gSM_TotalBytesAllocated) + " " +
           std::to_string(gSM_CurrentBytesAllocated) + " " +
           std::to_string(gSM_MaximumBytesAllocated) + " " + std::to_string(gSM_TotalBytesFreed);
    return out;
}

TEST_F(SmartMemoryTest, BatchedAddsCountAndDropExactlyWhatSingleAddsDo) {
    // A bound low enough that reclaims start in the middle of batches, keys
    // given with lengths shorter than the text, past the 243-character cut,
    // empty, or to be measured, and sub-keys on the first list.
    settings_.SmartMemoryMaxMemoryToAllocate = 500;  // 2,000 records
    settings_.SmartMemoryReclaimSize = 20;
    settings_.SmartMemoryKeepEntries = 10;
    struct Occurrence {
        int list;
        std::string key;
        size_t len;
        std::string subkey;
        int fold;
    };
    std::vector<Occurrence> run;
    unsigned seed = 12345;
    // Fixed seed and unsigned wrap-around make the sequence repeatable. The shift discards the low
    // bits, which repeat with short periods in this kind of generator.
    auto next = [&seed]() { return seed = seed * 1103515245u + 12345u, (seed >> 8) % 100000; };
    for (int i = 0; i < 30000; ++i) {
        Occurrence o;
        o.list = static_cast<int>(next() % 3);
        o.key = next() % 2 ? "/Page" : "/page";
        // The limit is itself random, so small numbers turn up more often. This mixes frequent
        // keys with rare ones for the reclaim to choose between.
        o.key += std::to_string(next() % (1 + next() % 3000));
        switch (next() % 6) {
            case 0:
                o.len = LIST_KEY_MEASURE;
                break;
            case 1:
                o.key += "?id=" + std::to_string(next() % 7);
                // For "/page12?id=3" the length is 7, so only "/page12" counts as the key although
                // the text goes on.
                o.len = o.key.find('?');
                break;
            case 2:
                o.key += std::string(300, 'x');
                o.len = o.key.size();
                break;
            case 3:
                o.len = 0;
                break;
            default:
                o.len = o.key.size();
                break;
        }
        if (o.list == 0 && next() % 2) o.subkey = "ref" + std::to_string(next() % 50);
        o.fold = o.list == 1 ? 1 : 0;
        run.push_back(o);
    }

    Start(3);
    for (const Occurrence& o : run) {
        // add_item takes a terminated string without a length, so the key is cut here to what the
        // batched call gets as text plus length.
        const size_t len = o.len == LIST_KEY_MEASURE ? o.key.size() : o.len;
        const std::string key = o.key.substr(0, len);
        add_item(&heads_[o.list], infos_[o.list], key.c_str(),
                 o.subkey.empty() ? nullptr : o.subkey.c_str(), nullptr, o.fold);
    }
    const std::string single = Snapshot(heads_, infos_);
    // Without any reclaim in the run, equal snapshots would say nothing about dropping.
    ASSERT_GT(infos_[0]->reclaimed + infos_[1]->reclaimed + infos_[2]->reclaimed, 0);
    for (TallyItem* head : heads_) destroy(head);
    destroyListInfo();

    Start(3);
    for (size_t i = 0; i < run.size();) {
        PendingAdd batch[8];
        int n = 0;
        // The size is drawn once per batch, from 1 to 8, so it fits the array. This inner loop is
        // what advances i, and it takes at least one occurrence per batch.
        for (size_t size = 1 + next() % 8; n < static_cast<int>(size) && i < run.size(); ++i) {
            // This has to be a reference: the batch keeps pointers into the strings held by run,
            // which must live until add_items returns.
            const Occurrence& o = run[i];
            batch[n] = PendingAdd{&heads_[o.list],
                                  infos_[o.list],
                                  o.key.c_str(),
                                  o.len,
                                  o.subkey.empty() ? nullptr : o.subkey.c_str(),
                                  o.fold,
                                  0};
            prepare_add(batch[n++]);
        }
        add_items(batch, n);
    }
    EXPECT_EQ(Snapshot(heads_, infos_), single);
}

}  // namespace
