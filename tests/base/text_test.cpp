/*
 * Runs CopyText and ParseInt over tables of edge cases: cutting to the destination's size, and
 * reading a leading integer.
 */
#include "base/text.h"

#include <gtest/gtest.h>

TEST(CopyText, CutsToCapacityAtNMinusOneNAndNPlusOne) {
    // Room for three characters and the terminator, so "abcd" is the first text to be cut.
    char dst[4];
    struct Case {
        const char* src;
        const char* want;
    } cases[] = {{"abc", "abc"}, {"abcd", "abc"}, {"abcde", "abc"}, {"", ""}};
    for (const auto& c : cases) {
        CopyText(dst, c.src);
        EXPECT_STREQ(dst, c.want) << c.src;
    }
}

// One past the largest value, 2147483648 gives INT32_MAX instead of wrapping to a negative number.
TEST(ParseInt, FollowsAtoiRulesAndSaturates) {
    struct Case {
        const char* text;
        int32_t want;
    } cases[] = {{"  42x", 42},
                 {"-7", -7},
                 {"+3", 3},
                 {"abc", 0},
                 {"", 0},
                 {"99999999999999", INT32_MAX},
                 {"-99999999999999", INT32_MIN},
                 {"2147483647", INT32_MAX},
                 {"2147483648", INT32_MAX},
                 {"\t 5", 5}};
    for (const auto& c : cases) EXPECT_EQ(ParseInt(c.text), c.want) << c.text;
    EXPECT_EQ(ParseInt(nullptr), 0);
}
