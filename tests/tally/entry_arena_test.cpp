#include "tally/entry_arena.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/settings.h"
#include "intake/cgi_lib.h"
#include "tally/list.h"
#include "tally/smart_memory.h"

namespace {

struct Taken {
    unsigned char* at;
    size_t size;
    unsigned char fill;
};

// Two lists taking room in turns, in sizes from a few bytes to an entry's
// largest, over many chunks: every block is aligned, keeps what was written
// into it while the others are written, and is the arena's.
TEST(EntryArena, RoomOfListsTakenInTurnsNeverOverlaps) {
    ListInfo a{}, b{};
    std::vector<Taken> taken;
    for (int i = 0; i < 40000; ++i) {
        ListInfo& info = i % 3 == 0 ? b : a;
        const size_t size = 1 + static_cast<size_t>(i * 37 % 300);
        auto* at = static_cast<unsigned char*>(arena_take(&info, size));
        ASSERT_NE(at, nullptr);
        ASSERT_EQ(reinterpret_cast<uintptr_t>(at) % 8, 0u);
        const auto fill = static_cast<unsigned char>(i * 7 + 1);
        std::memset(at, fill, size);
        taken.push_back({at, size, fill});
    }
    for (const Taken& t : taken) {
        ASSERT_TRUE(arena_holds(t.at));
        for (size_t k = 0; k < t.size; ++k) ASSERT_EQ(t.at[k], t.fill);
    }
    void* heap = std::malloc(64);
    EXPECT_FALSE(arena_holds(heap));
    std::free(heap);
    EXPECT_FALSE(arena_holds(&a));
    EXPECT_EQ(arena_take(&a, size_t{64} << 20), nullptr);  // larger than any chunk
}

TEST(EntryArena, RewindGivesTheSameRoomAgain) {
    const size_t mark = arena_mark();
    ListInfo first{};
    void* before = arena_take(&first, 100);
    ASSERT_NE(before, nullptr);
    EXPECT_GT(arena_mark(), mark);
    arena_rewind(mark);
    EXPECT_EQ(arena_mark(), mark);
    ListInfo again{};
    EXPECT_EQ(arena_take(&again, 100), before);
}

// While a maximum is set the reclaim must be able to give entries back, so
// they are heap blocks then; otherwise they are packed in the arena. Either
// way the list counts as ever and frees its entries.
TEST(EntryArena, EntriesAreHeapBlocksWhileAMaximumIsSet) {
    struct Case {
        int enabled;
        int32_t max_kb;
        bool packed;
    };
    for (const Case& c : {Case{1, 0, true}, Case{0, 0, true}, Case{1, 600, false}}) {
        SCOPED_TRACE(c.max_kb);
        CgiEnvironment env;
        ReportSettings settings;
        initialize(settings, env);
        settings.SmartMemoryEnabled = c.enabled;
        settings.SmartMemoryMaxMemoryToAllocate = c.max_kb;
        gListInfo = {nullptr, nullptr};
        smart_memory_init(settings);
        TallyItem* head = nullptr;
        ListInfo* info = nullptr;
        init_list(&head, &info, "Top URLs");
        for (int i = 0; i < 50; ++i) {
            const std::string key = "/page" + std::to_string(i % 10);
            add_item(&head, info, key.c_str(), "sub", nullptr, 0);
        }
        EXPECT_EQ(list_length(head), 10);
        EXPECT_EQ(TotalList(head), 50);
        for (const TallyItem* e = head; e != nullptr; e = e->next) {
            EXPECT_EQ(arena_holds(e), c.packed) << e->name;
            EXPECT_EQ(arena_holds(e->sublist), c.packed) << e->name;
        }
        destroy(head);
        destroyListInfo();
    }
}

}  // namespace
