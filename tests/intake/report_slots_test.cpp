#include "intake/report_slots.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "base/text.h"
#include "e2e/run_program.h"
#include "intake/fresh_settings.h"

namespace {

struct ReportSlotsTest : FreshSettings {
    tw_test::TempDir dir;
    void Slots(const std::string& path, int max) {
        CopyText(s.ReportSlots, path);
        s.MaxReports = max;
    }
};

}  // namespace

TEST_F(ReportSlotsTest, TheCountDefaultsToTheProcessorsAndIsCapped) {
    const long cores = sysconf(_SC_NPROCESSORS_ONLN);
    struct Case {
        int max;
        int want;
    } cases[] = {{1, 1},
                 {3, 3},
                 {0, static_cast<int>(cores)},
                 {-5, static_cast<int>(cores)},
                 {MAX_REPORT_SLOTS + 1, MAX_REPORT_SLOTS}};
    for (const Case& c : cases) {
        s.MaxReports = c.max;
        EXPECT_EQ(ReportSlotCount(s), c.want) << c.max;
    }
}

// Each slot is taken once; the slots run out; no directory means no bound;
// a directory that cannot be used lets no report through.
TEST_F(ReportSlotsTest, SlotsAreTakenUntilNoneIsLeft) {
    EXPECT_EQ(TakeReportSlot(s), 1);  // no ReportSlots: no bound
    Slots(dir.path(), 2);
    EXPECT_EQ(TakeReportSlot(s), 1);
    EXPECT_EQ(TakeReportSlot(s), 1);
    EXPECT_EQ(TakeReportSlot(s), 0);
    EXPECT_TRUE(std::filesystem::is_regular_file(dir.File("slot.0")));
    EXPECT_TRUE(std::filesystem::is_regular_file(dir.File("slot.1")));
    Slots(dir.File("missing"), 2);
    EXPECT_EQ(TakeReportSlot(s), 0);
}

// A link planted in the directory is never followed: no file is created or
// locked where it points, and the slot counts as taken.
TEST_F(ReportSlotsTest, PlantedLinksAreNotFollowed) {
    std::filesystem::create_directories(dir.File("slots"));
    ASSERT_EQ(symlink(dir.File("elsewhere").c_str(), dir.File("slots/slot.0").c_str()), 0);
    Slots(dir.File("slots"), 1);
    EXPECT_EQ(TakeReportSlot(s), 0);
    EXPECT_FALSE(std::filesystem::exists(dir.File("elsewhere")));
    Slots(dir.File("slots"), 2);
    EXPECT_EQ(TakeReportSlot(s), 1);  // slot.1
    EXPECT_TRUE(std::filesystem::is_regular_file(dir.File("slots/slot.1")));
}
