/*
 * Checks how settings that carry a level decide which of several writers wins, and how a request's
 * numbers combine with the site's. The fixture tests set values at form, site and account level in
 * varying order and read back the survivor: a higher level replaces a lower one, a lower one is
 * refused, and an equal one replaces. The last two tests run TightenBound and TightenAllowance
 * over tables.
 */
#include "base/levelled.h"

#include <gtest/gtest.h>

#include "base/settings.h"
#include "intake/cgi_lib.h"
#include "intake/fresh_settings.h"

namespace {
using LevelledTest = FreshSettings;
}  // namespace

TEST_F(LevelledTest, DateOrderKeepsTheHighestLevel) {
    ZidarIre_SetDateFormat("ymd", LEVEL_FORM);
    EXPECT_EQ(ZidarIre_GetDateFormat(), 6);
    // An unknown order leaves the value alone, even at the highest level used here.
    ZidarIre_SetDateFormat("XYZ", LEVEL_ACCOUNT);
    EXPECT_EQ(ZidarIre_GetDateFormat(), 6);
    ZidarIre_SetDateFormat("DMY", LEVEL_ACCOUNT);
    ZidarIre_SetDateFormat("MDY", LEVEL_SITE);
    ZidarIre_SetDateFormat("YDM", LEVEL_FORM);
    EXPECT_EQ(ZidarIre_GetDateFormat(), 1);
}

TEST_F(LevelledTest, FixGmtReadsTheLeadingInteger) {
    struct Case {
        const char* value;
        int want;
    } cases[] = {{"1", 1}, {"0", 0}, {"yes", 0}, {" 2", 1}};
    for (const auto& c : cases) {
        ZidarIre_SetFixGmt(c.value, LEVEL_FORM);
        EXPECT_EQ(ZidarIre_GetFixGmt(), c.want) << c.value;
    }
    // The last row left 1, so a null read as 0 at this higher level would show.
    ZidarIre_SetFixGmt(nullptr, LEVEL_ACCOUNT);
    EXPECT_EQ(ZidarIre_GetFixGmt(), 1);
}

TEST_F(LevelledTest, LogFormatIsTrimmedAndMustStartWithSTOrC) {
    ZidarIre_SetLogFormat("Shmw1qrc??", LEVEL_SITE);
    EXPECT_STREQ(ZidarIre_GetSpecialLogFormat(), "Shmw1qrc");
    ZidarIre_SetLogFormat("shmw", LEVEL_ACCOUNT);
    ZidarIre_SetLogFormat("", LEVEL_ACCOUNT);
    // Too long, and refused like the lower-case and empty values before it.
    ZidarIre_SetLogFormat(std::string(244, 'S').c_str(), LEVEL_ACCOUNT);
    EXPECT_STREQ(ZidarIre_GetSpecialLogFormat(), "Shmw1qrc");
    ZidarIre_SetLogFormat("T ? ", LEVEL_FORM);  // lower level: refused
    EXPECT_STREQ(ZidarIre_GetSpecialLogFormat(), "Shmw1qrc");
    // Site level is enough here only because the three refused account-level calls did not raise
    // the stored level.
    ZidarIre_SetLogFormat("C ? ", LEVEL_SITE);
    EXPECT_STREQ(ZidarIre_GetSpecialLogFormat(), "C");
}

TEST_F(LevelledTest, ExtraFooterFollowsTheLevels) {
    log_SetExtraFooter("request", LEVEL_FORM, s);
    log_SetExtraFooter("site", LEVEL_SITE, s);
    EXPECT_STREQ(s.ExtraFooter, "site");
    log_SetExtraFooter("account", LEVEL_ACCOUNT, s);
    log_SetExtraFooter("late site", LEVEL_SITE, s);
    EXPECT_STREQ(s.ExtraFooter, "account");
    log_SetExtraHeader("one", LEVEL_SITE, s);
    log_SetExtraHeader("two", LEVEL_SITE, s);
    EXPECT_STREQ(s.ExtraHeader, "two");
    EXPECT_EQ(log_GetExtraHeaderLevel(), 3);
}

// A bound of 0 or less means no bound, so any positive request sets one: -3 with 2 gives 2.
// Against a bound of 8, requests of 0 and -1 would lift it and are ignored.
TEST(RequestLimits, ARequestTightensABoundButNeverRaisesOrLiftsIt) {
    struct Case {
        int32_t bound;
        int32_t requested;
        int32_t want;
    } cases[] = {
        {8, 4, 4},
        {8, 16, 8},
        {8, 0, 8},
        {8, -1, 8},
        {8, REQUEST_NOT_GIVEN, 8},
        {0, 4, 4},
        {0, 0, 0},
        {0, REQUEST_NOT_GIVEN, 0},
        {-3, 2, 2},
        {-3, REQUEST_NOT_GIVEN, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TightenBound(c.bound, c.requested), c.want) << c.bound << " " << c.requested;
}

// A request that was not given changes nothing, and a nonzero one cannot turn a 0 into a grant: 0
// with 7 stays 0.
TEST(RequestLimits, ARequestWithdrawsAnAllowanceButNeverGrantsOne) {
    struct Case {
        int32_t granted;
        int32_t requested;
        int32_t want;
    } cases[] = {
        {1, 0, 0}, {1, 1, 1}, {1, REQUEST_NOT_GIVEN, 1},
        {0, 1, 0}, {0, 7, 0}, {0, REQUEST_NOT_GIVEN, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TightenAllowance(c.granted, c.requested), c.want)
            << c.granted << " " << c.requested;
}
