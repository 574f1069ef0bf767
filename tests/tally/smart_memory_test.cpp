#include "tally/smart_memory.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "intake/cgi_lib.h"
#include "intake/settings.h"
#include "tally/list.h"

namespace {

std::string Key(const char* prefix, int i) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%03d", i);
    return std::string(prefix) + buf;
}

class SmartMemoryTest : public ::testing::Test {
   protected:
    void SetUp() override {
        CgiEnvironment env;
        initialize(settings_, env);
        gListInfo.first = gListInfo.last = nullptr;
    }
    void TearDown() override {
        smart_memory_refuse(0);
        destroyListInfo();
        for (TallyItem* head : heads_) destroy(head);
    }
    // Sets the accounting up and registers count lists.
    void Start(int lists = 2) {
        smart_memory_init(settings_);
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
    smart_free(nullptr);

    // 50 count-1 entries of the 150-entry list (the smallest odd keys), then
    // 10 of the 120-entry list.
    EXPECT_EQ(infos_[0]->entries, 100);
    EXPECT_EQ(infos_[0]->reclaimed, 50);
    EXPECT_EQ(infos_[1]->entries, 110);
    EXPECT_EQ(infos_[1]->reclaimed, 10);
    std::vector<std::string> urls = Keys(0);
    EXPECT_EQ(urls[0], "u000");
    EXPECT_EQ(urls[1], "u002");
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
    EXPECT_EQ(heads_[0]->count, 3);
    EXPECT_EQ(heads_[0]->next->count, 1);
}

TEST_F(SmartMemoryTest, ThresholdRisesUntilEnoughIsDropped) {
    settings_.SmartMemoryKeepEntries = 2;
    Start(1);
    const int counts[] = {7, 5, 9, 5, 6};
    for (int i = 0; i < 5; ++i) Add(0, Key("k", i), counts[i]);
    smart_free(nullptr);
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
    EXPECT_EQ(before, 5 * SM_RECORD_BYTES);
    // "/bad" has count 3: the threshold climbs past "/zzz" (2) first.
    smart_free(nullptr);
    EXPECT_EQ(Keys(0), (std::vector<std::string>{"/bad"}));
    EXPECT_EQ(gSM_TotalBytesFreed, SM_RECORD_BYTES);

    settings_.SmartMemoryKeepEntries = 0;
    smart_memory_init(settings_);
    gSM_CurrentBytesAllocated = 4 * SM_RECORD_BYTES;
    smart_free(nullptr);
    EXPECT_EQ(heads_[0], nullptr);
    EXPECT_EQ(gSM_TotalBytesFreed, 4 * SM_RECORD_BYTES);  // the entry and its 3 referrers
    EXPECT_EQ(gSM_CurrentBytesAllocated, 0);
    EXPECT_EQ(infos_[0]->reclaimed, 2);
}

TEST_F(SmartMemoryTest, ExtendedParentSurvivesTheReclaimItCauses) {
    settings_.SmartMemoryKeepEntries = 0;
    Start(1);
    for (int i = 0; i < 10; ++i) Add(0, Key("k", i));
    smart_memory_refuse(1);  // the sub-list entry's first attempt fails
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
    EXPECT_EQ(Keys(0), (std::vector<std::string>{"e", "h"}));
    Add(0, "a");
    Add(0, "z");
    Add(0, "e");
    EXPECT_EQ(Keys(0), (std::vector<std::string>{"a", "e", "h", "z"}));
    EXPECT_EQ(heads_[0]->next->count, 2);
}

TEST_F(SmartMemoryTest, MaximumOf499IsNoneAnd500IsATrigger) {
    settings_.SmartMemoryMaxMemoryToAllocate = 499;
    Start(1);
    for (int i = 0; i < 2100; ++i) Add(0, Key("n", i));
    EXPECT_EQ(gSM_TotalBytesFreed, 0);
    EXPECT_EQ(infos_[0]->entries, 2100);
    destroy(heads_[0]);
    destroyListInfo();

    settings_.SmartMemoryMaxMemoryToAllocate = 500;  // 2000 records
    settings_.SmartMemoryReclaimSize = 10;           // 40 records
    Start(1);
    for (int i = 0; i < 2000; ++i) Add(0, Key("m", i));
    EXPECT_EQ(gSM_TotalBytesFreed, 0);
    Add(0, "zz");
    EXPECT_EQ(infos_[0]->reclaimed, 40);
    EXPECT_EQ(infos_[0]->entries, 1961);
    EXPECT_EQ(Keys(0).front(), Key("m", 40));
    EXPECT_EQ(gSM_MaximumBytesAllocated, 2000 * SM_RECORD_BYTES);
    EXPECT_EQ(gSM_CurrentBytesAllocated, 1961 * SM_RECORD_BYTES);
}

TEST_F(SmartMemoryTest, MaximumDoesNotCapWhenNothingCanBeDropped) {
    settings_.SmartMemoryMaxMemoryToAllocate = 500;
    settings_.SmartMemoryKeepEntries = 100000;
    Start(1);
    for (int i = 0; i < 2500; ++i) Add(0, Key("m", i));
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
    EXPECT_EQ(infos_[0]->reclaimed, 4);
    EXPECT_EQ(gSM_MaximumBytesAllocated, 10 * SM_RECORD_BYTES);

    smart_memory_refuse(-1);
    EXPECT_EQ(smart_strdup("host.example"), nullptr);
    EXPECT_EQ(infos_[0]->reclaimed, 8);
    EXPECT_EQ(gSM_TotalBytesAllocated, allocated);
}

using SmartMemoryDeathTest = SmartMemoryTest;

TEST_F(SmartMemoryDeathTest, RunEndsWithStatus1WhenNoEntryCanBeHad) {
    Start(1);
    Add(0, "kept");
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

}  // namespace
