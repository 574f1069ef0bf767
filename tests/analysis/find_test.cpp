/*
 * Checks that the find test on a URL decides as if it had worked on a shortened copy of it.
 * PrepareFindTest picks a kind from the find text and the switches, and PassesFindTest then
 * answers for each URL by a shortcut or by the copy. The answers are compared with
 * PassesFindByCopy over chosen texts and with a reference matcher over random patterns, and one
 * test pins which kind is picked. The settings must be complete before a test is prepared from
 * them.
 */
#include "analysis/find.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "../intake/fresh_settings.h"
#include "analysis/truncate.h"
#include "base/text.h"
#include "tally/pattern_reference.h"

namespace {

using FindTestTest = FreshSettings;

// Every combination of the four switches that shape the test, for one find
// text, with each URL: the in-place decision must be the copy's.
void ExpectSameAsCopy(ReportSettings& s, const std::string& find,
                      const std::vector<std::string>& urls) {
    CopyText(s.Find, find);
    for (int bits = 0; bits < 16; ++bits) {
        // Each bit drives one switch: 5 is binary 0101, which turns on the pattern and case
        // sensitivity and leaves Subdirs and ShowQuery off.
        s.FindPattern = bits & 1;
        s.Subdirs = (bits >> 1) & 1;
        s.FindCaseSensitive = (bits >> 2) & 1;
        s.ShowQuery = (bits >> 3) & 1;
        // Prepared anew for each combination, since the kind depends on the switches just set.
        const FindTest test = PrepareFindTest(s);
        for (const std::string& url : urls) {
            // The length is taken from s.Find rather than from find, because CopyText may have cut
            // the text.
            EXPECT_EQ(PassesFindTest(s, test, url.c_str()),
                      PassesFindByCopy(s, url.c_str(), strlen(s.Find)))
                << "find \"" << find << "\" url \"" << url << "\" switches " << bits << " kind "
                << test.kind;
        }
    }
}

TEST_F(FindTestTest, ShortcutsDecideAsTheWorkCopyDoes) {
    const std::vector<std::string> finds = {
        "/",           "/*",
        "*",           "**",
        "/docs",       "/docs*",
        "/docs/*",     "/Docs/*",
        "/docs/**",    "/a?b",
        "/a?b*",       "/a\"b",
        "/a\"b*",      "/x[ab]*",
        "/(a|b)*",     "/a\\*b",
        "/index.html", "/a)b*",
        "/a|b*",       "*.html",
        "/d*s",        "/docs/index.html?x=1",
    };
    // Includes URLs that differ only in case, that have '?' or '"' right after a matching part,
    // and that run past the copy's capacity; these are where a shortcut on the full URL could part
    // from the copy.
    const std::vector<std::string> urls = {
        "",
        "/",
        "/docs",
        "/docs/",
        "/DOCS/Index.html",
        "/docs?x",
        "/docs\"x",
        "/docsearch",
        "docs",
        "/a?b",
        "/a\"b",
        "/a\"bc",
        "/A?B",
        "/xa",
        "/b",
        "/a*b",
        "/index.html",
        "/INDEX.HTML?q",
        "/index.html\"",
        "/index.htmlx",
        "/a)b",
        "/a|b",
        "/d/s",
        "/docs/index.html?x=1",
        "/docs/" + std::string(300, 'a'),
        "/" + std::string(300, 'a') + "?q",
    };
    for (const std::string& find : finds) ExpectSameAsCopy(s, find, urls);
}

TEST_F(FindTestTest, ShortcutsAtTheWorkCopysCapacity) {
    const std::string longest = "/" + std::string(242, 'a');  // 243 characters
    // Also 243 characters: the star takes the place of the last letter.
    const std::string starred = longest.substr(0, 242) + "*";
    // The copy keeps 243 characters, so longest + "b" becomes equal to longest once cut. An exact
    // shortcut that compared the whole URL would wrongly refuse it.
    const std::vector<std::string> urls = {
        longest,
        longest + "b",
        longest + "?q",
        longest.substr(0, 242),
        longest.substr(0, 242) + "b",
        longest.substr(0, 242) + "?",
        "/" + std::string(500, 'A'),
    };
    ExpectSameAsCopy(s, longest, urls);
    ExpectSameAsCopy(s, starred, urls);
}

TEST_F(FindTestTest, UsualFindTextsTakeAShortcut) {
    struct Case {
        const char* find;
        int pattern, subdirs, showQuery;
        FindKind kind;
    };
    // The find text "/a?b" shows the effect of the query: shown, it is a plain prefix; hidden, the
    // copy ends at '?', so the decision goes to the copy. A pattern without special characters,
    // "/docs", is an exact test, and a star in the middle, "/d*s", has no shortcut.
    const Case cases[] = {
        {"/*", 1, 1, 0, FIND_PREFIX},       {"*", 1, 0, 0, FIND_ALL},
        {"/docs", 0, 1, 0, FIND_PREFIX},    {"/docs", 0, 0, 0, FIND_EXACT},
        {"/docs", 1, 0, 0, FIND_EXACT},     {"/a?b", 0, 1, 1, FIND_PREFIX},
        {"/a?b", 0, 1, 0, FIND_BY_COPY},    {"/a\"b*", 1, 1, 0, FIND_BY_COPY},
        {"/x[ab]*", 1, 1, 0, FIND_BY_COPY}, {"/d*s", 1, 0, 0, FIND_BY_COPY},
    };
    for (const Case& c : cases) {
        CopyText(s.Find, c.find);
        s.FindPattern = static_cast<uint8_t>(c.pattern);
        s.Subdirs = c.subdirs;
        s.ShowQuery = c.showQuery;
        EXPECT_EQ(PrepareFindTest(s).kind, c.kind) << c.find;
    }
    CopyText(s.Find, "/*");
    s.FindPattern = 1;
    s.Subdirs = 1;
    s.ShowQuery = 0;
    const FindTest test = PrepareFindTest(s);
    EXPECT_TRUE(PassesFindTest(s, test, "/any/thing?x=\"1\""));
    EXPECT_FALSE(PassesFindTest(s, test, "any"));
    EXPECT_FALSE(PassesFindTest(s, test, ""));
}

}  // namespace

// The find test with a pattern, whatever its shape, decides as the matcher
// it replaced did on the work copy: the URL cut to 243 characters and, with
// the query hidden, at its first '?' or '"'.
TEST_F(FindTestTest, PatternsDecideAsTheReplacedMatcherOnTheWorkCopy) {
    // The fixed seed gives the same patterns and URLs in each run, so a failure can be repeated.
    std::mt19937 rng(11);
    const std::vector<std::string> pieces = {"*",     "?",    "(",     "|",   ")", "/",  "a",  "B",
                                             "[a-c]", "[^/]", "(*|*)", "\\?", "x", "\"", "(a|"};
    for (int i = 0; i < 300; ++i) {
        std::string find;
        // From 1 to 243 characters. The resize below can cut through the last piece, so brackets
        // and groups may also be left open.
        const size_t want = 1 + rng() % 243;
        while (find.size() < want) find += pieces[rng() % pieces.size()];
        find.resize(want);
        CopyText(s.Find, find);
        s.FindPattern = 1;
        // The expected answer does not use Subdirs: with a pattern, either value must lead to the
        // same decision.
        s.Subdirs = static_cast<int32_t>(rng() % 2);
        for (int bits = 0; bits < 4; ++bits) {
            s.FindCaseSensitive = bits & 1;
            s.ShowQuery = (bits >> 1) & 1;
            const FindTest test = PrepareFindTest(s);
            // Lengths 242, 243 and 244 lie on each side of the cut, and 1 leaves the slash alone.
            for (size_t len : {1, 100, 242, 243, 244, 250}) {
                std::string url = "/";
                const std::string chars = "/aAbBx?\"";
                while (url.size() < len) url += chars[rng() % chars.size()];
                char copy[TEXT_KEY];
                CopyText(copy, url);
                if (s.ShowQuery == 0) TruncateCGI(copy);
                // The reference matchers return 0 for a match, hence the comparison.
                const bool want_pass =
                    (s.FindCaseSensitive ? reference::super_wildmat(s.Find, copy)
                                         : reference::super_wildmati(s.Find, copy)) == 0;
                ASSERT_EQ(PassesFindTest(s, test, url.c_str()), want_pass)
                    << "find \"" << find << "\" url \"" << url << "\" switches " << bits;
            }
        }
    }
}
