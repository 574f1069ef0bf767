#include "tally/pattern.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tally/pattern_reference.h"

namespace {

struct Case {
    const char* pattern;
    const char* text;
    bool matches;
};

const Case kCases[] = {
    {"/docs/*.html", "/docs/a/b.html", true},  // * crosses /
    {"/docs/*.html", "/docs/a.htm", false},
    {"/(products|support)/*", "/support/faq.html", true},
    {"/(products|support)/*", "/products/", true},
    {"/(products|support)/*", "/sales/x", false},
    {"*.[gj][ip][fg]", "/img/a.gif", true},
    {"*.[gj][ip][fg]", "/img/b.jpg", true},
    {"*.[gj][ip][fg]", "/x.jig", true},
    {"*.[gj][ip][fg]", "/x.png", false},
    {"[^a-c]x", "dx", true},
    {"[^a-c]x", "bx", false},
    {"[a-c]x", "cx", true},
    {"[a-c]x", "dx", false},
    {"[]]x", "]x", true},
    {"[]]x", "ax", false},
    {"[a-]x", "-x", true},
    {"[a-]x", "ax", true},
    {"[a-]x", "bx", false},
    {"[-a]x", "-x", true},
    {"[^]]x", "ax", true},
    {"[^]]x", "]x", false},
    {"[a-c-e]", "d", true},  // the second range starts at the end of the first
    {"[]-a]", "^", true},    // ] first, then the range ] to a
    {"[ab", "b", true},      // an unclosed set runs to the end of the pattern
    {"[ab", "bc", false},
    {"a\\*b", "a*b", true},
    {"a\\*b", "axb", false},
    {"a\\*b", "a\\*b", false},
    {"a\\", "a\\", false},  // a lone \ at the end matches nothing
    {"abc", "abcd", false},
    {"abc", "ab", false},
    {"abc", "abc", true},
    {"a?c", "abc", true},
    {"a?c", "ac", false},
    {"*", "", true},
    {"*", "anything at all", true},
    {"**", "", true},
    {"a**b", "ab", true},
    {"", "", true},
    {"", "a", false},
    {"a)b", "a)b", false},  // ) outside a group aborts
    {"a|b", "a|b", false},
    {"(a|b)", "b", true},
    {"(a|b)", "ab", false},
    {"x(|y)z", "xz", true},  // empty alternative
    {"x(|y)z", "xyz", true},
    {"x()z", "xz", true},
    {"((a|b)c|d)e", "bce", true},
    {"((a|b)c|d)e", "de", true},
    {"((a|b)c|d)e", "ce", false},
    {"(a(b|c)|d)*", "acxx", true},
    {"(*.gif|*.jpg)", "/a/b.jpg", true},
    {"(*.gif|*.jpg)", "/a/b.png", false},
    {"(a|b", "a", true},  // the alternative matches; skipping runs off the end
    {"(a|b", "c", false},
};

TEST(Wildmat, PatternLanguage) {
    for (const Case& c : kCases) {
        EXPECT_EQ(super_wildmat(c.pattern, c.text), c.matches ? 0 : 1)
            << "pattern " << c.pattern << " text " << c.text;
    }
}

TEST(Wildmat, CaseBlindVariantFoldsPatternAndText) {
    EXPECT_EQ(super_wildmati("/Docs/*", "/DOCS/Index.html"), 0);
    EXPECT_EQ(super_wildmat("/Docs/*", "/DOCS/Index.html"), 1);
    EXPECT_EQ(super_wildmati("[A-C]X", "bx"), 0);
    EXPECT_EQ(super_wildmati("(FOO|bar)", "BAR"), 0);
    EXPECT_EQ(super_wildmati("", ""), 0);
    EXPECT_EQ(super_wildmati("", "a"), 1);
    // Range bounds fold too: [Z-a] becomes [z-a], which holds nothing.
    EXPECT_EQ(super_wildmati("[Z-a]", "_"), 1);
    EXPECT_EQ(super_wildmat("[Z-a]", "_"), 0);
}

TEST(Wildmat, RangesCompareSignedCodes) {
    // \xe9 is below 'a' as a signed code, so it is in [\x80-a] and not in [a-z].
    EXPECT_EQ(super_wildmat("[\x80-a]", "\xe9"), 0);
    EXPECT_EQ(super_wildmat("[a-z]", "\xe9"), 1);
}

TEST(DoMatch, AbortAndNoMatchAreDistinct) {
    EXPECT_EQ(DoMatch("abc", "abc"), 1);
    EXPECT_EQ(DoMatch("abd", "abc"), 0);
    EXPECT_EQ(DoMatch("ab", "abc"), -1);   // text ends before the pattern
    EXPECT_EQ(DoMatch("abc", "*x"), -1);   // no start of the * can match
    EXPECT_EQ(DoMatch("a)b", "a)b"), -1);  // ) outside a group
    EXPECT_EQ(DoMatch("x", "(a|b"), -1);   // pattern ends looking for an alternative
    EXPECT_EQ(DoMatch(nullptr, nullptr), 1);
}

// The matcher as a plain recursion that follows the rules element by
// element, with nothing remembered, for comparing results on small inputs.
unsigned char F(char c, bool fold) {
    unsigned char u = static_cast<unsigned char>(c);
    return (fold && u >= 'A' && u <= 'Z') ? static_cast<unsigned char>(u + 32) : u;
}

int Plain(const char* t, const char* p, int depth, bool fold) {
    if (*p == '\0') return *t == '\0';
    for (;;) {
        if (*p == ')') {
            if (depth == 0) return -1;
            while (*p == ')') ++p;
            if (*p == '\0') return *t == '\0';
        }
        if (*p == '|') {
            if (depth == 0) return -1;
            while (*p == '|') {
                int level = 0;
                ++p;
                while (*p != '\0') {
                    if (*p == '(') {
                        ++level;
                    } else if (*p == ')') {
                        if (level == 0) {
                            ++p;
                            break;
                        }
                        --level;
                    }
                    ++p;
                }
                while (*p == ')') ++p;
            }
            if (*p == '\0') return *t == '\0';
        }
        if (*t == '\0' && *p != '*' && *p != '(') return -1;
        switch (*p) {
            case '?':
                break;
            case '(': {
                const char* alt = p + 1;
                for (;;) {
                    if (Plain(t, alt, depth + 1, fold) == 1) return 1;
                    int level = 0;
                    for (;;) {
                        if (*alt == '\0') return -1;
                        if (*alt == '(') {
                            ++level;
                        } else if (*alt == ')') {
                            if (level == 0) return 0;
                            --level;
                        } else if (*alt == '|' && level == 0) {
                            ++alt;
                            break;
                        }
                        ++alt;
                    }
                }
            }
            case '*':
                while (*p == '*') ++p;
                if (*p == '\0') return 1;
                for (;; ++t) {
                    int r = Plain(t, p, depth, fold);
                    if (r != 0) return r;
                    if (*t == '\0') return -1;
                }
            case '[': {
                bool negated = p[1] == '^';
                if (negated) ++p;
                const auto c = static_cast<signed char>(F(*t, fold));
                bool member = false;
                if (p[1] == ']' || p[1] == '-') {
                    ++p;
                    if (static_cast<signed char>(F(*p, fold)) == c) member = true;
                }
                auto last = static_cast<signed char>(F(*p, fold));
                while (p[1] != '\0' && p[1] != ']') {
                    ++p;
                    if (*p == '-' && p[1] != '\0' && p[1] != ']') {
                        ++p;
                        auto hi = static_cast<signed char>(F(*p, fold));
                        if (last <= c && c <= hi) member = true;
                    } else if (static_cast<signed char>(F(*p, fold)) == c) {
                        member = true;
                    }
                    last = static_cast<signed char>(F(*p, fold));
                }
                if (member == negated) return 0;
                if (p[1] == ']') ++p;
                break;
            }
            case '\\':
                ++p;
                if (F(*p, fold) != F(*t, fold)) return 0;
                break;
            default:
                if (F(*p, fold) != F(*t, fold)) return 0;
                break;
        }
        ++t;
        ++p;
        if (*p == '\0') return *t == '\0';
    }
}

TEST(DoMatch, SameResultsAsThePlainRecursion) {
    // Small random patterns over the whole language, against small texts.
    std::mt19937 rng(20261220);
    const std::string pattern_chars = "ab*?()|[]^-\\";
    const std::string text_chars = "abB-]^(";
    for (int i = 0; i < 200000; ++i) {
        std::string pattern, text;
        int plen = static_cast<int>(rng() % 10), tlen = static_cast<int>(rng() % 7);
        for (int k = 0; k < plen; ++k) pattern += pattern_chars[rng() % pattern_chars.size()];
        for (int k = 0; k < tlen; ++k) text += text_chars[rng() % text_chars.size()];
        ASSERT_EQ(DoMatch(text.c_str(), pattern.c_str()),
                  Plain(text.c_str(), pattern.c_str(), 0, false))
            << "pattern " << pattern << " text " << text;
        ASSERT_EQ(super_wildmati(pattern.c_str(), text.c_str()),
                  pattern == "*" || Plain(text.c_str(), pattern.c_str(), 0, true) == 1 ? 0 : 1)
            << "pattern " << pattern << " text " << text;
    }
}

std::string Repeat(const std::string& piece, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i) out += piece;
    return out;
}

struct Hostile {
    std::string pattern;
    std::string text;
    bool matches;
};

TEST(DoMatch, HostilePatternsTakeBoundedWork) {
    const std::vector<Hostile> cases = {
        // 2^48 ways to pair the groups with the text, none of which fits.
        {Repeat("(a|a)", 48), Repeat("a", 48) + "b", false},
        {Repeat("(a|a)", 48), Repeat("a", 48), true},
        // Stars inside groups, where an abort stops only one alternative.
        {Repeat("(*a|*b)", 34), Repeat("ab", 700) + "c", false},
        {Repeat("((*a)|b)", 30), Repeat("a", 1500) + "x", false},
        {Repeat("*a", 121) + "b", Repeat("a", 1535), false},
        {Repeat("(|", 80) + "*" + Repeat(")", 80) + "x", Repeat("y", 1535), false},
    };
    for (const Hostile& h : cases) {
        ASSERT_LE(h.pattern.size(), 243u);
        EXPECT_EQ(super_wildmat(h.pattern.c_str(), h.text.c_str()), h.matches ? 0 : 1) << h.pattern;
        // Work in proportion to the text positions times the pattern positions.
        const uint64_t bound = 4 * (h.text.size() + 1) * (h.pattern.size() + 1);
        EXPECT_LE(pattern_last_steps(), bound) << h.pattern;
    }
}

TEST(DoMatch, PlainPatternTakesLinearWork) {
    std::string text = "/docs/" + Repeat("x", 1000) + ".html";
    EXPECT_EQ(super_wildmat("/docs/*.html", text.c_str()), 0);
    EXPECT_LE(pattern_last_steps(), 3 * text.size());
}

// Random patterns over the whole language, with letters of both cases so
// that the case rule matters, and texts made of the pattern's own
// characters so that matches are common.
std::string RandomOf(std::mt19937& rng, const std::string& chars, size_t len) {
    std::string out;
    for (size_t k = 0; k < len; ++k) out += chars[rng() % chars.size()];
    return out;
}

// The compiled matcher against the memoised recursion it replaced, on every
// outcome (match, no match, abort) and both case rules.
void ExpectSameAsReference(const std::string& pattern, const std::string& text) {
    const char* p = pattern.c_str();
    const char* t = text.c_str();
    ASSERT_EQ(DoMatch(t, p), reference::DoMatch(t, p)) << "pattern " << pattern << " text " << text;
    ASSERT_EQ(super_wildmat(p, t), reference::super_wildmat(p, t))
        << "pattern " << pattern << " text " << text;
    ASSERT_EQ(super_wildmati(p, t), reference::super_wildmati(p, t))
        << "pattern " << pattern << " text " << text;
}

TEST(DoMatch, SameResultsAsTheMemoisedMatcher) {
    std::mt19937 rng(20261221);
    const std::string pattern_chars = "aAbB*?()|[]^-\\/.";
    const std::string text_chars = "aAbB-]^(/.|*";
    for (int i = 0; i < 20000; ++i) {
        // A few texts per pattern, so the kept automaton is used again.
        const std::string pattern = RandomOf(rng, pattern_chars, rng() % 24);
        for (int k = 0; k < 4; ++k)
            ExpectSameAsReference(pattern, RandomOf(rng, text_chars, rng() % 40));
    }
}

TEST(DoMatch, SameResultsAsTheMemoisedMatcherOnFindSizedInputs) {
    // Patterns up to the 243 characters of a find text, URLs past the
    // copy's 243, built from pieces a hostile or a real find text holds.
    std::mt19937 rng(7);
    const std::vector<std::string> pieces = {"*",   "?",     "(",     "|",    ")",   "/",
                                             "a",   "B",     "[a-c]", "[^/]", "\\*", "(*|*)",
                                             "(a|", ".html", "[]a]",  "(|b)", "\\"};
    for (int i = 0; i < 400; ++i) {
        std::string pattern;
        const size_t want = rng() % 244;
        while (pattern.size() < want) pattern += pieces[rng() % pieces.size()];
        pattern.resize(want);
        for (int k = 0; k < 3; ++k)
            ExpectSameAsReference(pattern, RandomOf(rng, "/aAbB.html", 200 + rng() % 60));
    }
}

TEST(DoMatch, StartingOverAtTheMemoryBoundKeepsTheResults) {
    // A bound of one byte drops the states at every new one: each step then
    // works out its column afresh, with the same outcome.
    pattern_set_state_memory_limit(1);
    std::mt19937 rng(5);
    for (int i = 0; i < 2000; ++i) {
        const std::string pattern = RandomOf(rng, "aAbB*?()|[]^-\\", rng() % 20);
        for (int k = 0; k < 3; ++k)
            ExpectSameAsReference(pattern, RandomOf(rng, "aAbB-]^(", rng() % 30));
    }
    pattern_set_state_memory_limit(0);
}

TEST(DoMatch, CaseRuleAndPatternMayChangeFromCallToCall) {
    // The kept automaton belongs to one pattern and one case rule.
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(super_wildmati("/A*", "/abc"), 0);
        EXPECT_EQ(super_wildmat("/A*", "/abc"), 1);
        EXPECT_EQ(super_wildmat("/a*", "/abc"), 0);
        EXPECT_EQ(super_wildmat("/a", "/abc"), 1);
        EXPECT_EQ(super_wildmat("/a*", "/xbc"), 1);
    }
}

TEST(DoMatch, WorkPerCharacterStaysFlatOnceCompiled) {
    // 48 groups of (*|*) against URLs of 246 characters: the recursion
    // tried a number of ways that grew with both lengths; the automaton,
    // once its few states are known, reads one character a step.
    const std::string pattern = Repeat("(*|*)", 48);
    std::mt19937 rng(3);
    uint64_t chars = 0, steps = 0;
    for (int i = 0; i < 200; ++i) {
        std::string url = "/";
        url += RandomOf(rng, "abcdefgh/.", 245);
        EXPECT_EQ(super_wildmat(pattern.c_str(), url.c_str()), 0);
        if (i >= 100) {
            chars += url.size();
            steps += pattern_last_steps();
        }
    }
    EXPECT_EQ(steps, chars);
}

}  // namespace
