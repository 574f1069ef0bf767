/*
 * Checks how date text becomes numbers and how numbers become text again. StrToYear4 applies the
 * year rule, ParseDate slices both ends of a range out of the settings, and MakeMaxName writes
 * year, month and day into the caller's buffer. Malformed input has fixed results too, which the
 * tables spell out.
 */
#include "params/date.h"

#include <gtest/gtest.h>

#include "base/settings.h"
#include "base/text.h"
#include "intake/cgi_lib.h"

// Values from 0 to 138 count from 1900, so "138" is 2038; 1900 to 9999 stand as they are, and the
// other positive numbers give YEAR_NOT_A_YEAR. Null, empty and negative texts return the second
// argument, while "x" reads as 0.
TEST(StrToYear4, AppliesTheYearRule) {
    struct Case {
        const char* text;
        int want;
    } cases[] = {
        {"99", 1999},
        {"00", 1900},
        {"100", 2000},
        {"138", 2038},
        {"139", YEAR_NOT_A_YEAR},
        {"1899", YEAR_NOT_A_YEAR},
        {"1900", 1900},
        {"2038", 2038},
        {"2039", 2039},
        {"9999", 9999},
        {"10000", YEAR_NOT_A_YEAR},
        {"20262026", YEAR_NOT_A_YEAR},
        {"99999999999", YEAR_NOT_A_YEAR},
        {"-1", 1234},
        {"", 1234},
        {nullptr, 1234},
        {"x", 1900},
        {"38", 1938},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StrToYear4(c.text, 1234), c.want) << (c.text ? c.text : "null");
}

// Two characters make the month, two the day and the rest the year, so "1152000" splits into 11,
// 52 and 000. A year too large for the type stops at INT32_MAX.
TEST(ParseDate, ReadsMonthDayAndYearSlices) {
    ReportSettings s;
    CgiEnvironment env;
    initialize(s, env);
    struct Case {
        const char* start;
        int m, d, y;
    } cases[] = {
        {"01152000", 1, 15, 2000},
        {"1152000", 11, 52, 0},
        {"1900", 19, 0, 0},
        {"", 0, 0, 0},
        {"1", 1, 0, 0},
        {"ab", 0, 0, 0},
        {"0102", 1, 2, 0},
        {"1231999999999999999", 12, 31, INT32_MAX},
    };
    for (const auto& c : cases) {
        CopyText(s.DateStart, c.start);
        CopyText(s.DateEnd, "12311999");
        int sm, sd, sy, em, ed, ey;
        ParseDate(sm, sd, sy, em, ed, ey, s);
        EXPECT_EQ(sm, c.m) << c.start;
        EXPECT_EQ(sd, c.d) << c.start;
        EXPECT_EQ(sy, c.y) << c.start;
        EXPECT_EQ(em * 10000 + ed * 100 + (ey - 1999), 123100);
    }
}

TEST(MakeMaxName, WritesYearMonthDayWithLeadingZeros) {
    char dst[40];
    MakeMaxName(dst, 1, 5, 2000);
    EXPECT_STREQ(dst, "20000105");
    MakeMaxName(dst, 12, 31, 1999);
    EXPECT_STREQ(dst, "19991231");
    MakeMaxName(dst, 19, 0, 0);
    // The year is not padded: 0, 19 and 00 make "01900".
    EXPECT_STREQ(dst, "01900");
    char small[5];
    MakeMaxName(small, 12, 31, 1999);
    EXPECT_STREQ(small, "1999");
}
