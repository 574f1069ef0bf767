/*
 * Checks a cheap test that decides whether a pattern is worth running on an agent, with PCRE2 as
 * the judge. Needs are read from a pattern into a NeedSet, the set is indexed, an agent is
 * prepared against it, and MeetsNeeds then answers for one pattern's first and count; the calls
 * must come in that order. The needs may let through an agent the pattern does not match, but must
 * not refuse one it does match. Hand-written rows pin the reading of the syntax, and the installed
 * uap-core patterns and agents try the same rule at full size.
 */
#include "analysis/agent_prefilter.h"

// Must stand before pcre2.h is included: it makes the plain pcre2_ names stand for the 8-bit
// functions, which read subjects as bytes.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <gtest/gtest.h>
#include <pcre2.h>

#include <memory>
#include <string>
#include <vector>

#include "analysis/agent_family.h"
#include "analysis/uap_yaml.h"

namespace {

// PCRE2's own answer: > 0 when pattern matches subject.
struct Compiled {
    // Owned by this object, and null when PCRE2 rejects the pattern; callers check it before they
    // call Matches.
    pcre2_code* code = nullptr;
    Compiled(std::string_view pattern, bool caseless) {
        int error = 0;
        PCRE2_SIZE offset = 0;
        // The length is passed, so the view need not end in NUL. The error number and offset are
        // dropped, since a null code is the only sign of failure used here.
        code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                             caseless ? PCRE2_CASELESS : 0, &error, &offset, nullptr);
        // The result is ignored because pcre2_match falls back to its interpreter when there is no
        // JIT code, so only speed depends on this call.
        if (code) pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
    }
    // PCRE2 accepts a null code here, so a pattern that failed to compile needs no special case.
    ~Compiled() { pcre2_code_free(code); }
    // A copy would free the same code twice. With no move either, a container has to hold these
    // through a pointer.
    Compiled(const Compiled&) = delete;
    Compiled& operator=(const Compiled&) = delete;
    bool Matches(std::string_view subject) const {
        // Created at the first call and shared by all Compiled objects, so a match allocates no
        // result block of its own. Calls must therefore not run at the same time on several
        // threads.
        static pcre2_match_data* data = pcre2_match_data_create(10, nullptr);
        const int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject.data()),
                                   subject.size(), 0, 0, data, nullptr);
        return rc > 0;
    }
};

struct NeedsCase {
    const char* pattern;
    bool caseless;
    // A std::string rather than a C string, so that a row can hold a NUL byte: the subject "a\0b"
    // is built with its length of 3.
    std::string subject;
    bool meets;  // what the needs say; a subject PCRE2 matches must meet them
};

// Each row is checked both ways: the needs give the expected answer, and
// never refuse a subject the pattern matches.
TEST(AgentPrefilter, NeedsOnlyWhatEveryMatchHolds) {
    // A row may expect true where PCRE2 finds no match, because needs can ask less than the
    // pattern: "a.b" needs its two letters but says nothing of what lies between. A row that
    // expects false where PCRE2 matches would fail the second check in the loop below.
    const NeedsCase cases[] = {
        // plain texts, and groups
        {"(Chrome)/(\\d+)", false, "Mozilla Firefox/3", false},
        {"(Chrome)/(\\d+)", false, "Chrome/12", true},
        {"(Chrome)/(\\d+)", false, "chrome/12", false},
        {"(?:foo|bar)baz", false, "barbaz", true},
        {"(?:foo|bar)baz", false, "bazfoo", true},  // both held, apart: run all the same
        {"(?:foo|bar)baz", false, "fobaz", false},
        {"a|b", false, "b", true},
        {"a|b", false, "c", false},
        {"(?:(?:iPhone|Android).{0,300}(?:Bot|Yeti)-Mobile|AdsBot)", false, "Android x Bot-Mobile",
         true},
        {"(?:(?:iPhone|Android).{0,300}(?:Bot|Yeti)-Mobile|AdsBot)", false, "Windows Bot", false},
        {"(?>atomic)x", false, "atomicx", true},
        {"(?>atomic)x", false, "atomx", false},
        {"(?|(a)|(b))c", false, "bc", true},
        // what a quantifier makes optional is not needed
        {"abc?d", false, "abd", true},
        {"ab?c", false, "ac", true},
        {"a{0,3}bc", false, "bc", true},
        {"a*bc", false, "bc", true},
        {"a+b", false, "aab", true},
        {"ab+c", false, "abbc", true},
        {"x{2}y", false, "xxy", true},
        {"x{2}y", false, "xy", true},  // runs "x" and "y"
        {"x{2}y", false, "y", false},
        {"(?:foo|)baz", false, "baz", true},
        {"(foo)?bar", false, "bar", true},
        {"(foo)*bar", false, "bar", true},
        {"(foo){0}bar", false, "bar", true},
        {"(foo){0,}bar", false, "bar", true},
        {"(foo){1,2}bar", false, "bar", false},
        {"(?:Bot|Yeti)+-x", false, "Yeti-x", true},
        {".{0,100}?Bot", false, "Bot", true},
        {"a{,3}b", false, "a{,3}b", true},  // plain text in PCRE2 10.42
        {"a{,3}b", false, "b", true},
        {"a{x}b", false, "a{x}b", true},
        {"a{x}b", false, "ab", false},
        {"a{1,2", false, "a{1,2", true},
        {"a}b", false, "a}b", true},
        {"a]b", false, "a]b", true},
        // escapes, classes, assertions
        {"a\\.b", false, "a.b", true},
        {"a\\.b", false, "axb", false},
        {"a.b", false, "axb", true},
        {"\\bBot\\b", false, "xBot", true},
        {"Bot\\d+", false, "Bot", true},
        {"\\d\\s\\w\\S", false, "1 aa", true},
        {"[abc]def", false, "xdef", true},
        {"[abc]def", false, "de", false},
        {"[]x]yz", false, "]yz", true},
        {"[]x]yz", false, "yy", false},
        {"[^]]yz", false, "ayz", true},
        {"[\\]]yz", false, "]yz", true},
        {"[a\\]b]c", false, "]c", true},
        {"^$", false, "", true},
        {"", false, "", true},
        {"(?=foo)f", false, "foo", true},
        {"(?!foo)bar", false, "bar", true},
        {"(?<=ab)c", false, "xc", true},
        {"(?<!ab)c", false, "c", true},
        {"a(?=b)c", false, "ac", true},  // never matches, but a lookahead ends a run
        // constructs the reading gives up on: always run
        {"\\Qa.b\\E", false, "zzz", true},
        {"\\x41BC", false, "zzz", true},
        {"\\101BC", false, "zzz", true},
        {"(a)\\1", false, "zzz", true},
        {"\\tab", false, "zzz", true},
        {"\\p{L}x", false, "zzz", true},
        {"(?i)chrome", false, "CHROME", true},
        {"(?<name>ab)", false, "zzz", true},
        {"(*UTF)abc", false, "zzz", true},
        {"a(?#comment)b", false, "zzz", true},
        {"[[:alpha:]]x", false, "zzz", true},
        {"a\\", false, "zzz", true},
        {"(ab", false, "zzz", true},
        {"ab)", false, "zzz", true},
        {"*ab", false, "zzz", true},
        {"[ab", false, "zzz", true},
        // case-blind patterns fold ASCII letters only, as PCRE2's tables do
        {"Chrome", true, "CHROME/1", true},
        {"Chrome", true, "chrom", false},
        {"\xc4"
         "b",
         true,
         "\xe4"
         "B",
         false},
        {"\xc4"
         "b",
         true,
         "\xc4"
         "B",
         true},
        {"[a-z]BOT", true, "xbot", true},
        // a class of one letter in both cases makes its run case-blind
        {"[Ss]pider", false, "Spider", true},
        {"[Ss]pider", false, "spider", true},
        {"[Ss]pider", false, "SPIDER", true},  // asked less than the pattern does
        {"[Ss]pider", false, "xpider", false},
        {"x[sS]", false, "XS", true},
        {"[Ss]?pider", false, "pider", true},
        {"(?:[Ss][Pp][Ii][Dd][Ee][Rr]|[Cc]rawl)", false, "WebCRAWL", true},
        {"(?:[Ss][Pp][Ii][Dd][Ee][Rr]|[Cc]rawl)", false, "Chrome", false},
        {"(?:abc|[Aa]bc)d", false, "ABCd", true},  // the exact and the case-blind text both kept
        {"[Sx]pider", false, "xpider", true},
        {"[Sx]pider", false, "Spide", false},
        // texts are bytes: NUL and high bytes
        {"a\\x00b", false, std::string("a\0b", 3), true},
        {"\xff\xfe", false, "\xff\xfe", true},
        {"\xff\xfe", false, "\xfe\xff", false},
    };
    // Groups nested past what PCRE2 compiles: given up on, not followed down.
    const std::string deep = std::string(100000, '(') + "x" + std::string(100000, ')');
    // One object serves all the rows although each row has its own NeedSet, so PrepareAgent must
    // leave nothing from the set or the agent before.
    PreparedAgent prepared;
    {
        NeedSet set;
        // Starts at 1, so the 0 expected below proves that AddPatternNeeds writes the count even
        // when it gives up.
        uint32_t count = 1;
        AddPatternNeeds(deep, false, set, count);
        EXPECT_EQ(count, 0u);
        // Two hundred levels are still followed down, to the single text "abc", which makes one
        // need. This keeps the limit on depth from being set so low that ordinary nesting is given
        // up on.
        const std::string nested = std::string(200, '(') + "abc" + std::string(200, ')');
        AddPatternNeeds(nested, false, set, count);
        EXPECT_EQ(count, 1u);
    }
    for (const NeedsCase& c : cases) {
        NeedSet set;
        uint32_t count = 0;
        // The subject is tested against first and count together. A count of 0 asks nothing, so
        // the rows the reading gives up on expect true even for "zzz".
        const uint32_t first = AddPatternNeeds(c.pattern, c.caseless, set, count);
        IndexNeeds(set);
        PrepareAgent(prepared, set, c.subject);
        const bool meets = MeetsNeeds(first, count, prepared);
        EXPECT_EQ(meets, c.meets) << c.pattern << " on " << c.subject;
        const Compiled compiled(c.pattern, c.caseless);
        // Some rows, such as "(ab" and "*ab", do not compile. For them only the expected answer
        // above is checked, since PCRE2 has no opinion to compare with.
        if (compiled.code && compiled.Matches(c.subject)) {
            EXPECT_TRUE(meets) << c.pattern << " matches " << c.subject;
        }
    }
}

// One set is indexed once and four agents are prepared in turn in the same object. The second
// holds neither name, so it fails only if the marks left by Googlebot are gone; the empty agent at
// the end asks the same after Yeti, where there is no text to overwrite anything.
TEST(AgentPrefilter, AnAgentIsForgottenWhenTheNextIsPrepared) {
    NeedSet set;
    uint32_t count = 0;
    const uint32_t first = AddPatternNeeds("(?:Googlebot|Yeti)/\\d", false, set, count);
    IndexNeeds(set);
    PreparedAgent prepared;
    PrepareAgent(prepared, set, "Mozilla/5.0 (compatible; Googlebot/2.1)");
    EXPECT_TRUE(MeetsNeeds(first, count, prepared));
    PrepareAgent(prepared, set, "Mozilla/5.0 (X11; Linux x86_64)");
    EXPECT_FALSE(MeetsNeeds(first, count, prepared));
    PrepareAgent(prepared, set, "Yeti/1");
    EXPECT_TRUE(MeetsNeeds(first, count, prepared));
    PrepareAgent(prepared, set, "");
    EXPECT_FALSE(MeetsNeeds(first, count, prepared));
}

// Over the real pattern file and the maintainers' agents: a pattern that
// matches an agent never has needs the agent misses, and nearly every
// pattern needs something.
TEST(AgentPrefilter, NoPatternOfTheFileIsPassedOverWhereItMatches) {
    std::vector<std::string> agents;
    for (const char* file : {"test_ua.yaml", "test_os.yaml"}) {
        for (const UapEntry& e : ReadUapList(
                 (std::string("/usr/share/uap-core/tests/") + file).c_str(), "test_cases")) {
            agents.push_back(e.at("user_agent_string"));
        }
    }
    const std::vector<UapEntry> devices =
        ReadUapList("/usr/share/uap-core/tests/test_device.yaml", "test_cases");
    // Takes entries 0, 8, 16 and so on, which holds down the number of agent and pattern pairs
    // tried below.
    for (size_t i = 0; i < devices.size(); i += 8)
        agents.push_back(devices[i].at("user_agent_string"));
    // Without enough agents the loops below would pass while proving little, so the test stops
    // here.
    ASSERT_GT(agents.size(), 3000u);

    struct Tried {
        uint32_t first;
        uint32_t count;
        // Held by pointer because Compiled can be neither copied nor moved, while the vector moves
        // its elements as it grows.
        std::unique_ptr<Compiled> compiled;
        std::string pattern;
    };
    // All patterns share this set; each Tried keeps the first and count that pick out its own
    // needs.
    NeedSet set;
    std::vector<Tried> patterns;
    for (const char* list : {"user_agent_parsers", "device_parsers"}) {
        for (const UapEntry& e : ReadUapList(AGENT_PATTERNS_FILE, list)) {
            const std::string& pattern = e.at("regex");
            // The flag is optional in an entry, so its presence is tested before at(), which
            // throws on a missing key.
            const bool caseless =
                e.count("regex_flag") && e.at("regex_flag").find('i') != std::string::npos;
            // The pattern text is copied because the list it is read from lives only as long as
            // this loop.
            Tried t{0, 0, std::make_unique<Compiled>(pattern, caseless), pattern};
            t.first = AddPatternNeeds(pattern, caseless, set, t.count);
            // Matches is later called without a null check, so a pattern that does not compile has
            // to end the test here.
            ASSERT_NE(t.compiled->code, nullptr) << pattern;
            patterns.push_back(std::move(t));
        }
    }
    size_t withNeeds = 0;
    for (const Tried& t : patterns) withNeeds += t.count > 0 ? 1 : 0;
    EXPECT_GT(patterns.size(), 900u);
    // At most nine patterns may be left without needs; those are run on every agent.
    EXPECT_GT(withNeeds, patterns.size() - 10);

    // Done once, after the last pattern has been added and before the first agent is prepared.
    IndexNeeds(set);
    PreparedAgent prepared;
    size_t passedOver = 0;
    for (const std::string& agent : agents) {
        PrepareAgent(prepared, set, agent);
        for (const Tried& t : patterns) {
            // A pair that meets its needs would be run anyway and cannot lose a match, so PCRE2 is
            // asked only about the pairs passed over.
            if (MeetsNeeds(t.first, t.count, prepared)) continue;
            ++passedOver;
            ASSERT_FALSE(t.compiled->Matches(agent)) << t.pattern << "\n  matches " << agent;
        }
    }
    // Multiplied before dividing to keep the fraction: 1000 patterns on 3000 agents make 3,000,000
    // pairs, of which more than 2,700,000 must be passed over. Needs that refused nothing would
    // keep the rule above and still be useless.
    EXPECT_GT(passedOver, patterns.size() * agents.size() * 9 / 10);  // nearly all
}

}  // namespace
