#include "base/levelled.h"

#include <gtest/gtest.h>

#include "intake/cgi_lib.h"
#include "intake/fresh_settings.h"
#include "base/settings.h"

namespace {
using LevelledTest = FreshSettings;
}  // namespace

TEST_F(LevelledTest, DateOrderKeepsTheHighestLevel) {
    ZidarIre_SetDateFormat("ymd", 2);
    EXPECT_EQ(ZidarIre_GetDateFormat(), 6);
    ZidarIre_SetDateFormat("XYZ", 4);
    EXPECT_EQ(ZidarIre_GetDateFormat(), 6);
    ZidarIre_SetDateFormat("DMY", 4);
    ZidarIre_SetDateFormat("MDY", 3);
    ZidarIre_SetDateFormat("YDM", 2);
    EXPECT_EQ(ZidarIre_GetDateFormat(), 1);
}

TEST_F(LevelledTest, FixGmtReadsTheLeadingInteger) {
    struct Case {
        const char* value;
        int want;
    } cases[] = {{"1", 1}, {"0", 0}, {"yes", 0}, {" 2", 1}};
    for (const auto& c : cases) {
        ZidarIre_SetFixGmt(c.value, 2);
        EXPECT_EQ(ZidarIre_GetFixGmt(), c.want) << c.value;
    }
    ZidarIre_SetFixGmt(nullptr, 4);
    EXPECT_EQ(ZidarIre_GetFixGmt(), 1);
}

TEST_F(LevelledTest, LogFormatIsTrimmedAndMustStartWithSTOrC) {
    ZidarIre_SetLogFormat("Shmw1qrc??", 3);
    EXPECT_STREQ(ZidarIre_GetSpecialLogFormat(), "Shmw1qrc");
    ZidarIre_SetLogFormat("shmw", 4);
    ZidarIre_SetLogFormat("", 4);
    ZidarIre_SetLogFormat(std::string(244, 'S').c_str(), 4);
    EXPECT_STREQ(ZidarIre_GetSpecialLogFormat(), "Shmw1qrc");
    ZidarIre_SetLogFormat("T ? ", 2);  // lower level: refused
    EXPECT_STREQ(ZidarIre_GetSpecialLogFormat(), "Shmw1qrc");
    ZidarIre_SetLogFormat("C ? ", 3);
    EXPECT_STREQ(ZidarIre_GetSpecialLogFormat(), "C");
}

TEST_F(LevelledTest, ExtraFooterFollowsTheLevels) {
    log_SetExtraFooter("request", 2, s);
    log_SetExtraFooter("site", 3, s);
    EXPECT_STREQ(s.ExtraFooter, "site");
    log_SetExtraFooter("account", 4, s);
    log_SetExtraFooter("late site", 3, s);
    EXPECT_STREQ(s.ExtraFooter, "account");
    log_SetExtraHeader("one", 3, s);
    log_SetExtraHeader("two", 3, s);
    EXPECT_STREQ(s.ExtraHeader, "two");
    EXPECT_EQ(log_GetExtraHeaderLevel(), 3);
}
