#include "base/utf8.h"

#include <gtest/gtest.h>

#include <string>

#include "base/utf8_check.h"

namespace {

// The length at the start of each text, and the ill-formed part one U+FFFD
// stands for when there is none.
TEST(Utf8SequenceAt, LengthsAndIllFormedParts) {
    const struct {
        std::string text;
        size_t len;
        size_t bad;
    } cases[] = {
        {"a", 1, 0},
        {"\xC3\xA9", 2, 0},
        {"\xE2\x82\xAC", 3, 0},
        {"\xF0\x9F\x98\x80", 4, 0},
        {"\xF4\x8F\xBF\xBF", 4, 0},  // U+10FFFF
        {"\x80", 0, 1},              // a continuation byte alone
        {"\xC0\xAF", 0, 1},          // overlong: C0 and C1 never lead
        {"\xE0\x80\xAF", 0, 1},      // overlong three-byte form
        {"\xED\xA0\x80", 0, 1},      // a surrogate
        {"\xF4\x90\x80\x80", 0, 1},  // past U+10FFFF
        {"\xF5\x80\x80\x80", 0, 1},
        {"\xE2\x82", 0, 2},  // cut by the end of the text
        {"\xF0\x9F\x98", 0, 3},
        {"\xE2\x82(", 0, 2},  // cut by another character
    };
    for (const auto& c : cases) {
        size_t bad = 0;
        EXPECT_EQ(Utf8SequenceAt(c.text, 0, &bad), c.len) << c.text;
        if (c.len == 0) {
            EXPECT_EQ(bad, c.bad) << c.text;
        }
    }
    EXPECT_EQ(Utf8SequenceAt("x\xC3\xA9", 1), 2u);
}

// Walking a text sequence by sequence gets through it exactly when the
// tests' own decoder calls it well-formed.
TEST(Utf8SequenceAt, AgreesWithAPlainDecoder) {
    unsigned seed = 777;
    for (int round = 0; round < 5000; ++round) {
        std::string text;
        for (int i = 0; i < round % 9; ++i) {
            seed = seed * 1103515245u + 12345u;
            const unsigned r = (seed >> 16) & 0xFF;
            text.push_back(static_cast<char>(r < 48 ? 'a' : r | 0x80));
        }
        bool whole = true;
        for (size_t i = 0; i < text.size();) {
            const size_t len = Utf8SequenceAt(text, i);
            if (len == 0) {
                whole = false;
                break;
            }
            i += len;
        }
        EXPECT_EQ(whole, tw_test::IsWellFormedUtf8(text)) << round;
    }
}

}  // namespace
