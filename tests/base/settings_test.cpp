/*
 * Checks the values initialize puts into the settings and the CGI environment, and that
 * EndTallyweaveCleanup releases the header and footer texts.
 */
#include "base/settings.h"

#include <gtest/gtest.h>

#include <cstring>

#include "base/levelled.h"
#include "intake/cgi_lib.h"

TEST(Initialize, SetsTheDefaults) {
    ReportSettings s;
    CgiEnvironment env;
    // Filling both structures with 0x5a first makes a field that initialize skips show up, instead
    // of passing as a lucky zero.
    std::memset(&s, 0x5a, sizeof s);
    std::memset(&env, 0x5a, sizeof env);
    initialize(s, env);
    EXPECT_STREQ(s.ConfigFile, "tallyweave.conf");
    EXPECT_STREQ(s.TallyweavePath, "");
    EXPECT_EQ(s.SY4, 1900);
    EXPECT_EQ(s.EY4, 1900);
    EXPECT_EQ(s.SmartMemoryEnabled, 1);
    EXPECT_EQ(s.SmartMemoryKeepEntries, 100);
    EXPECT_EQ(s.SmartMemoryReclaimSize, 1000);
    EXPECT_EQ(s.SmartMemoryMaxMemoryToAllocate, 0);
    EXPECT_EQ(s.ExtraHeader, nullptr);
    EXPECT_EQ(s.Mode, 0);
    EXPECT_EQ(s.Requests.TopIsPercent, 0);
    EXPECT_STREQ(env.SCRIPT_NAME, "");
    EXPECT_EQ(env.CommandLine, 0);
}

TEST(EndTallyweaveCleanup, FreesBothTextsAndIsSafeTwice) {
    ReportSettings s;
    CgiEnvironment env;
    initialize(s, env);
    // The levels are kept outside s, so a higher one left by an earlier test would make the
    // form-level calls below fail.
    ResetLevelledSettings();
    log_SetExtraHeader("<b>h</b>", LEVEL_FORM, s);
    log_SetExtraFooter("f", LEVEL_FORM, s);
    ASSERT_NE(s.ExtraHeader, nullptr);
    EndTallyweaveCleanup(s);
    EXPECT_EQ(s.ExtraHeader, nullptr);
    EXPECT_EQ(s.ExtraFooter, nullptr);
    EndTallyweaveCleanup(s);
    ResetLevelledSettings();
}
