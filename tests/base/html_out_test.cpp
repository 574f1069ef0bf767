#include "base/html_out.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "base/utf8_check.h"

namespace {
std::string Escaped(std::string_view text) {
    char* buf = nullptr;
    size_t len = 0;
    FILE* f = open_memstream(&buf, &len);
    WriteEscapedTo(f, text);
    fclose(f);
    std::string s(buf, len);
    free(buf);
    return s;
}
}  // namespace

TEST(WriteEscaped, ReplacesTheFiveSpecialCharacters) {
    EXPECT_EQ(Escaped("<a href=\"x\">'&'</a>"),
              "&lt;a href=&quot;x&quot;&gt;&#39;&amp;&#39;&lt;/a&gt;");
    EXPECT_EQ(Escaped("plain"), "plain");
}

TEST(IsLinkableUrl, OnlyWebSchemesAndSitePaths) {
    EXPECT_TRUE(IsLinkableUrl("http://x/"));
    EXPECT_TRUE(IsLinkableUrl("HTTPS://x/"));
    EXPECT_TRUE(IsLinkableUrl("ftp://x/"));
    EXPECT_TRUE(IsLinkableUrl("/index.html"));
    EXPECT_FALSE(IsLinkableUrl("javascript:alert(1)"));
    EXPECT_FALSE(IsLinkableUrl("data:text/html,x"));
    EXPECT_FALSE(IsLinkableUrl("//evil.example/"));
    EXPECT_FALSE(IsLinkableUrl(""));
}

struct Utf8Case {
    std::string in;
    std::string out;
};

// Well-formed UTF-8 passes; each ill-formed part becomes one U+FFFD.
TEST(WriteEscaped, KeepsUtf8AndReplacesIllFormedBytes) {
    const std::string R = "\xEF\xBF\xBD";
    const Utf8Case cases[] = {
        {"widgets g\xC3\xBCnstig", "widgets g\xC3\xBCnstig"},
        {"\xE2\x80\xA2 \xF0\x9F\x98\x80 \xD0\xB2", "\xE2\x80\xA2 \xF0\x9F\x98\x80 \xD0\xB2"},
        {"g\xFCnstig", "g" + R + "nstig"},    // Latin-1
        {"a \x95 b", "a " + R + " b"},        // the Windows-1252 bullet
        {"x\xE2\x82", "x" + R},               // cut short at the end
        {"\xE2\x82y", R + "y"},               // cut short before ASCII
        {"\xC0\xAF", R + R},                  // overlong
        {"\xE0\x80\x80", R + R + R},          // overlong
        {"\xED\xA0\x80", R + R + R},          // a surrogate
        {"\xF4\x90\x80\x80", R + R + R + R},  // past U+10FFFF
        {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
        {"\x80\xBF", R + R},  // lone continuation bytes
        {"<\xFF>&", "&lt;" + R + "&gt;&amp;"},
        {"\xF0\x9F\x98<", R + "&lt;"},
    };
    for (const Utf8Case& c : cases) EXPECT_EQ(Escaped(c.in), c.out) << c.in;
}

// The tests' own decoder, which judges the writers here, in the end-to-end
// tests and in the agent fuzz target: it must refuse each kind of
// ill-formed text.
TEST(Utf8Check, AcceptsWholeCharactersOnly) {
    const struct {
        const char* text;
        bool wellFormed;
    } cases[] = {
        {"", true},
        {"plain ascii", true},
        {"\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF", true},
        {"\x80", false},              // a stray continuation byte
        {"\xC3", false},              // a cut sequence
        {"\xE2\x82", false},          // a cut sequence
        {"\xC3(", false},             // a lead without its continuation
        {"\xC0\xAF", false},          // overlong '/'
        {"\xE0\x80\xAF", false},      // overlong '/'
        {"\xED\xA0\x80", false},      // a surrogate
        {"\xF4\x90\x80\x80", false},  // past U+10FFFF
        {"\xF8\x88\x80\x80\x80", false},
        {"\xFF", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tw_test::IsWellFormedUtf8(c.text), c.wellFormed) << c.text;
}

TEST(WriteEscaped, AnyBytesGiveWellFormedUtf8) {
    unsigned seed = 12345;
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        const int len = round % 17;
        for (int i = 0; i < len; ++i) {
            seed = seed * 1103515245u + 12345u;
            // Mostly high bytes, so that sequences start and break often.
            const unsigned r = (seed >> 16) & 0xFF;
            text.push_back(static_cast<char>(r < 32 ? 'a' : r | 0x80));
        }
        const std::string out = Escaped(text);
        ASSERT_TRUE(tw_test::IsWellFormedUtf8(out)) << round;
        if (tw_test::IsWellFormedUtf8(text)) {
            EXPECT_EQ(out, text);
        }
    }
}
