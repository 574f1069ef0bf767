/*
 * Checks how user agent texts are turned into browser names, device names and families, against
 * the installed pattern file, its published test cases and small pattern files written to /tmp.
 * The loaded patterns are state shared by the whole process: a load takes a path and returns only
 * whether it worked, and the name and family calls that follow use whatever it left behind. A test
 * therefore loads what it needs before asking for names. Two further paths serve as references:
 * matching that tries every pattern, and loading through the YAML event reader; the ordinary path
 * must agree with both.
 */
#include "analysis/agent_family.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "analysis/uap_yaml.h"

namespace {

// Must end in a slash, since the file names are appended to it directly.
constexpr const char* UAP_TESTS = "/usr/share/uap-core/tests/";

// The pattern file's own test cases: every browser family named by the
// patterns' maintainers must come out of our matcher, and every device
// family likewise (the robot test rests on it). The names must also be those
// of running every pattern, none passed over for the texts an agent lacks.
struct MaintainersCases {
    const char* file;
    // Its result is held against the family the case names, and then against the result of
    // byEveryPattern.
    std::string (*name)(std::string_view);
    std::string (*byEveryPattern)(std::string_view);
    // The divisor of a remainder test on the case number, so it must not be 0: 1 takes all cases,
    // 16 takes cases 0, 16, 32 and so on.
    size_t everyPatternStep;  // run every pattern on one case in this many
};

TEST(AgentFamily, AgreesWithTheMaintainersCases) {
    const MaintainersCases files[] = {
        {"test_ua.yaml", AgentBrowserName, AgentBrowserNameByEveryPattern, 1},
        {"test_device.yaml", AgentDeviceName, AgentDeviceNameByEveryPattern, 16},
    };
    // Stops the test on failure: with no patterns loaded the names would all be wrong and the
    // report would only bury the cause.
    ASSERT_TRUE(LoadAgentPatterns(AGENT_PATTERNS_FILE));
    for (const MaintainersCases& f : files) {
        const std::vector<UapEntry> cases =
            ReadUapList((std::string(UAP_TESTS) + f.file).c_str(), "test_cases");
        // An unreadable or nearly empty case list would otherwise let the loop below pass without
        // having compared anything.
        ASSERT_GT(cases.size(), 1000u) << f.file;
        int wrong = 0;
        // Gives up on a file once more than ten failures are counted. A case can add two, one for
        // each comparison, so a file reports at most twelve. The count starts again for the next
        // file.
        for (size_t i = 0; i < cases.size() && wrong <= 10; ++i) {
            const std::string& agent = cases[i].at("user_agent_string");
            const std::string& family = cases[i].at("family");
            const std::string got = f.name(agent);
            if (got != family) {
                ++wrong;
                ADD_FAILURE() << f.file << ": " << agent << "\n  expected " << family << ", got "
                              << got;
            }
            // Compared with got, not with the family the case names, so the two failures tell
            // different things: the first alone means the patterns as read and matched give the
            // wrong name, this one means the ordinary path passed over a pattern it should have
            // tried. The remainder is tested first, so the full run is made only for the sampled
            // cases.
            if (i % f.everyPatternStep == 0 && f.byEveryPattern(agent) != got) {
                ++wrong;
                ADD_FAILURE() << f.file << ": " << agent << "\n  every pattern gives "
                              << f.byEveryPattern(agent) << ", the needs " << got;
            }
        }
    }
}

// One agent and its expected family; the expected answer of IsRobotAgent is derived from the
// family, so a row needs no field for it.
struct FamilyCase {
    const char* agent;
    BrowserFamily family;
};

TEST(AgentFamily, TodaysBrowsersAndCrawlers) {
    // Many rows carry the tokens of several browsers, so they pin down which one wins. The text
    // with Edg/ also has Chrome/ and Safari/ and must come out as Edge; the one with
    // SamsungBrowser/ also has Chrome/ and must be OtherBrowser; a crawler that sends a complete
    // Chrome text must still be Robot. An empty text and bytes that are not valid UTF-8 must give
    // OtherBrowser, not an error.
    const FamilyCase cases[] = {
        {"Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
         "Chrome/125.0.0.0 Safari/537.36",
         BrowserFamily::Chrome},
        {"Mozilla/5.0 (Linux; Android 10; K) AppleWebKit/537.36 (KHTML, like Gecko) "
         "Chrome/124.0.0.0 Mobile Safari/537.36",
         BrowserFamily::Chrome},
        {"Mozilla/5.0 (iPhone; CPU iPhone OS 17_4 like Mac OS X) AppleWebKit/605.1.15 (KHTML, "
         "like Gecko) CriOS/124.0.6367.88 Mobile/15E148 Safari/604.1",
         BrowserFamily::Chrome},
        {"Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like "
         "Gecko) Version/17.4 Safari/605.1.15",
         BrowserFamily::Safari},
        {"Mozilla/5.0 (iPhone; CPU iPhone OS 17_4 like Mac OS X) AppleWebKit/605.1.15 (KHTML, "
         "like Gecko) Version/17.4 Mobile/15E148 Safari/604.1",
         BrowserFamily::Safari},
        {"Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:126.0) Gecko/20100101 Firefox/126.0",
         BrowserFamily::Firefox},
        {"Mozilla/5.0 (Android 14; Mobile; rv:126.0) Gecko/126.0 Firefox/126.0",
         BrowserFamily::Firefox},
        {"Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
         "Chrome/125.0.0.0 Safari/537.36 Edg/125.0.2535.51",
         BrowserFamily::Edge},
        {"Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
         "Chrome/124.0.0.0 Safari/537.36 OPR/110.0.0.0",
         BrowserFamily::Opera},
        {"Opera/9.80 (Windows NT 6.1; U; en) Presto/2.10.289 Version/12.02", BrowserFamily::Opera},
        {"Mozilla/5.0 (Windows NT 6.1; Trident/7.0; rv:11.0) like Gecko",
         BrowserFamily::InternetExplorer},
        {"Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1)",
         BrowserFamily::InternetExplorer},
        {"Mozilla/5.0 (Linux; Android 14; SM-S918B) AppleWebKit/537.36 (KHTML, like Gecko) "
         "SamsungBrowser/24.0 Chrome/117.0.0.0 Mobile Safari/537.36",
         BrowserFamily::OtherBrowser},
        {"Mozilla/4.7 [en] (Win98; I)", BrowserFamily::OtherBrowser},
        {"Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)",
         BrowserFamily::Robot},
        {"Mozilla/5.0 (Linux; Android 6.0.1; Nexus 5X Build/MMB29P) AppleWebKit/537.36 (KHTML, "
         "like Gecko) Chrome/125.0.6422.60 Mobile Safari/537.36 (compatible; Googlebot/2.1; "
         "+http://www.google.com/bot.html)",
         BrowserFamily::Robot},
        {"Mozilla/5.0 (compatible; bingbot/2.0; +http://www.bing.com/bingbot.htm)",
         BrowserFamily::Robot},
        {"Mozilla/5.0 (compatible; YandexBot/3.0; +http://yandex.com/bots)", BrowserFamily::Robot},
        {"Mozilla/5.0 (compatible; Baiduspider/2.0; +http://www.baidu.com/search/spider.html)",
         BrowserFamily::Robot},
        {"Mozilla/5.0 (compatible; AhrefsBot/7.0; +http://ahrefs.com/robot/)",
         BrowserFamily::Robot},
        {"facebookexternalhit/1.1 (+http://www.facebook.com/externalhit_uatext.php)",
         BrowserFamily::Robot},
        {"", BrowserFamily::OtherBrowser},
        {"\xff\xfe not text \x80", BrowserFamily::OtherBrowser},
    };
    ASSERT_TRUE(LoadAgentPatterns(AGENT_PATTERNS_FILE));
    for (const FamilyCase& c : cases) {
        // Cast to int so that a failure prints plain numbers; the two names streamed after it are
        // worked out only on failure and show which pattern list led to the wrong family.
        EXPECT_EQ(static_cast<int>(ClassifyAgent(c.agent)), static_cast<int>(c.family))
            << c.agent << " (" << AgentBrowserName(c.agent) << ", " << AgentDeviceName(c.agent)
            << ")";
        // Checks both directions: true for the Robot rows and false for the others.
        EXPECT_EQ(IsRobotAgent(c.agent), c.family == BrowserFamily::Robot) << c.agent;
    }
}

TEST(AgentFamily, EachDistinctAgentIsMatchedOnceEvenPastTheCache) {
    ASSERT_TRUE(LoadAgentPatterns(AGENT_PATTERNS_FILE));
    const std::string chrome =
        "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
        "Chrome/120.0.0.0 Safari/537.36";
    // The counter runs on across tests, so only the difference from this value means anything.
    const long before = AgentPatternRuns();
    // The first call has to run the patterns and the other 99 must be answered from the cache,
    // which makes the difference 2 and not 200. This holds only for an agent that has not been
    // classified before.
    for (int i = 0; i < 100; ++i) EXPECT_EQ(ClassifyAgent(chrome), BrowserFamily::Chrome);
    EXPECT_EQ(AgentPatternRuns() - before, 2);  // the browser and the device patterns
    // Many more distinct agents than the cache holds: the answers stay right.
    for (int i = 0; i < 12000; ++i) {
        // The number makes the texts distinct, from "ExampleCrawler/0 (crawler)" to
        // "ExampleCrawler/11999 (crawler)", so none can be answered from the entry of another.
        const std::string robot = "ExampleCrawler/" + std::to_string(i) + " (crawler)";
        // Stops at the first wrong answer rather than reporting up to 12000 of them.
        ASSERT_EQ(ClassifyAgent(robot), BrowserFamily::Robot) << robot;
    }
    // Asked again after the flood of other agents. The answer must be the same whether it is still
    // cached or has to be worked out anew, so the run counter is deliberately left out of the
    // check.
    EXPECT_EQ(ClassifyAgent(chrome), BrowserFamily::Chrome);
}

TEST(AgentFamily, UnreadablePatternsMakeEveryAgentOther) {
    EXPECT_FALSE(LoadAgentPatterns("/nonexistent/regexes.yaml"));
    EXPECT_FALSE(AgentPatternsAvailable());
    // This agent is a robot when the patterns are loaded, so OtherBrowser here shows the fallback
    // and not a match.
    EXPECT_EQ(ClassifyAgent("Mozilla/5.0 (compatible; Googlebot/2.1)"),
              BrowserFamily::OtherBrowser);
    // Unlike the missing path above, this names a file with content that holds no pattern lists,
    // and the load must fail all the same.
    EXPECT_FALSE(LoadAgentPatterns(TW_TEST_DATA_DIR "/golden/report.html"));  // no patterns
    // A failed load must not block a later good one. It also leaves the real patterns in place.
    EXPECT_TRUE(LoadAgentPatterns(AGENT_PATTERNS_FILE));
    EXPECT_TRUE(AgentPatternsAvailable());
}

// Pattern files of every shape: a file that is no pattern file leaves the
// families unavailable, one that is (even cut short) is read as far as it
// goes, and none may crash the reader.
struct FileCase {
    const char* name;
    // A std::string and not a char pointer, because a case may hold a zero byte.
    std::string text;
    // Both what LoadAgentPatterns must return for the file and what AgentPatternsAvailable must
    // say afterwards.
    bool available;
    const char* agent;  // when available: its names
    const char* browser;
    const char* device;
};

// Writes text to a new file under /tmp and returns its path. The caller removes the file with
// unlink once it has been loaded.
std::string WriteTemp(const std::string& text) {
    // A writable array, because mkstemp puts the name it chose over the X characters in place.
    char path[] = "/tmp/tw_agent_patterns_XXXXXX";
    const int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    FILE* f = fdopen(fd, "w");
    // Written by size, so a zero byte inside the text does not end it.
    fwrite(text.data(), 1, text.size(), f);
    // Closes the descriptor too, and flushes the buffer, so the text is in the file before a
    // reader gets the path.
    fclose(f);
    return path;
}

// The smallest device list that counts. A browser list alone leaves the families unavailable, so
// cases about browsers append this one. An agent containing "Bot" gets the device name Spider,
// others get Other.
const char* kDevices = "device_parsers:\n  - regex: 'Bot'\n    device_replacement: 'Spider'\n";

TEST(AgentFamily, PatternFilesOfEveryShape) {
    const std::string devices = kDevices;
    // A file counts only when both lists yield a pattern that compiles. In the $2 case, "Foo/7"
    // gives group 1 "Foo" and group 2 "7", so ' $2 $1 x ' becomes " 7 Foo x " and, with the outer
    // blanks trimmed, "7 Foo x". A replacement key without a value falls back to the first group,
    // while a quoted empty one gives Other. For the repeated key and the repeated list the agent
    // "AB" would match either pattern, so the name "A" proves that the first was kept.
    const FileCase cases[] = {
        {"empty", "", false, "", "", ""},
        {"only browsers", "user_agent_parsers:\n  - regex: '(Foo)/'\n", false, "", "", ""},
        {"only devices", devices, false, "", "", ""},
        {"both", "user_agent_parsers:\n  - regex: '(Foo)/'\n" + devices, true, "Foo/1 Bot", "Foo",
         "Spider"},
        {"replacement and $2",
         "user_agent_parsers:\n  - regex: '(Foo)/(\\d)'\n"
         "    family_replacement: ' $2 $1 x '\n" +
             devices,
         true, "Foo/7", "7 Foo x", "Other"},
        {"null replacement: the first group",
         "user_agent_parsers:\n  - regex: '(Foo)'\n"
         "    family_replacement:\n" +
             devices,
         true, "Foo", "Foo", "Other"},
        {"empty replacement: Other",
         "user_agent_parsers:\n  - regex: '(Foo)'\n"
         "    family_replacement: ''\n" +
             devices,
         true, "Foo", "Other", "Other"},
        {"case-blind flag",
         "user_agent_parsers:\n  - regex: '(foo)'\n    regex_flag: 'i'\n" + devices, true, "FOO",
         "FOO", "Other"},
        {"the first of a repeated key",
         "user_agent_parsers:\n  - regex: '(A)'\n    regex: '(B)'\n" + devices, true, "AB", "A",
         "Other"},
        {"the first of a repeated list",
         "user_agent_parsers:\n  - regex: '(A)'\n" + devices +
             "user_agent_parsers:\n  - regex: '(B)'\n",
         true, "AB", "A", "Other"},
        {"entries without a regex, or not mappings, are passed over",
         "user_agent_parsers:\n  -\n  - [1, 2]\n  - regex: [x]\n  - family_replacement: X\n"
         "  - regex: '(C)'\n" +
             devices,
         true, "C", "C", "Other"},
        {"a pattern that does not compile is passed over",
         "user_agent_parsers:\n  - regex: '(C'\n  - regex: '(C)'\n" + devices, true, "C", "C",
         "Other"},
        {"no pattern compiles", "user_agent_parsers:\n  - regex: '(C'\n" + devices, false, "", "",
         ""},
        {"a plain text for an entry", "user_agent_parsers:\n  - '(C)'\n" + devices, false, "", "",
         ""},
        {"the lists are no lists", "user_agent_parsers: x\ndevice_parsers: {a: b}\n", false, "", "",
         ""},
        {"the top is a list", "- user_agent_parsers:\n  - regex: 'a'\n", false, "", "", ""},
        {"the top is a text", "just text\n", false, "", "", ""},
        {"an unclosed quote", "user_agent_parsers:\n  - regex: '(C)\n" + devices, false, "", "",
         ""},
        {"bad indentation", "user_agent_parsers:\n  - regex: 'a'\n regex: 'b'\n" + devices, false,
         "", "", ""},
        {"a tab for indentation", "user_agent_parsers:\n\t- regex: 'a'\n" + devices, false, "", "",
         ""},
        {"binary bytes", std::string("\xff\xfe\0\x01user_agent_parsers\x80:", 23), false, "", "",
         ""},
        {"a second document is not read",
         "user_agent_parsers:\n  - regex: '(A)'\n" + devices + "---\n{unclosed\n", true, "A", "A",
         "Other"},
    };
    for (const FileCase& c : cases) {
        const std::string path = WriteTemp(c.text);
        EXPECT_EQ(LoadAgentPatterns(path.c_str()), c.available) << c.name;
        // The cases mix good and bad files in one process, so this also shows that a failed load
        // does away with the patterns of the case before.
        EXPECT_EQ(AgentPatternsAvailable(), c.available) << c.name;
        if (c.available) {
            EXPECT_EQ(AgentBrowserName(c.agent), c.browser) << c.name;
            EXPECT_EQ(AgentDeviceName(c.agent), c.device) << c.name;
        } else {
            // "Bot" matches the device pattern of kDevices, so patterns left over from an earlier
            // case could show up here.
            EXPECT_EQ(ClassifyAgent("Bot"), BrowserFamily::OtherBrowser) << c.name;
        }
        unlink(path.c_str());
    }
    // On Linux a directory can be opened for reading but the read itself fails, which must count
    // as a failed load. No patterns are available after this, so a later test has to load its own.
    EXPECT_FALSE(LoadAgentPatterns("/tmp"));  // a directory
}

// The real file cut anywhere: never a crash, and whatever is read gives
// the names of running every pattern read.
TEST(AgentFamily, ThePatternFileCutShort) {
    FILE* f = fopen(AGENT_PATTERNS_FILE, "rb");
    ASSERT_NE(f, nullptr);
    std::string whole;
    char buf[65536];
    // fread returns 0 at the end of the file, which ends the loop; a last short block is appended
    // by its real length.
    for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;) whole.append(buf, n);
    fclose(f);
    const char* agents[] = {
        "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
        "Chrome/125.0.0.0 Safari/537.36",
        "Mozilla/5.0 (Linux; Android 10; SM-G973F) AppleWebKit/537.36 (KHTML, like Gecko) "
        "Chrome/83.0.4103.106 Mobile Safari/537.36",
        "Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)",
    };
    int available = 0;
    // The cuts run from an empty file to one lacking only its last byte, with the middle ones
    // falling wherever the size puts them. The braces make the small numbers size_t, as the list
    // needs a single type.
    for (size_t cut : {size_t{0}, size_t{1}, size_t{17}, whole.size() / 3, whole.size() * 2 / 3,
                       whole.size() * 9 / 10, whole.size() - 40, whole.size() - 1}) {
        const std::string path = WriteTemp(whole.substr(0, cut));
        // Whether a given cut still loads is not prescribed, since that depends on where it falls
        // in the file; the loads that succeed are only counted.
        if (LoadAgentPatterns(path.c_str())) {
            ++available;
            for (const char* agent : agents) {
                // Both sides use the patterns just read, so no fixed names are needed: a cut may
                // change the name, but must change it for both alike.
                EXPECT_EQ(AgentBrowserName(agent), AgentBrowserNameByEveryPattern(agent)) << cut;
                EXPECT_EQ(AgentDeviceName(agent), AgentDeviceNameByEveryPattern(agent)) << cut;
            }
        }
        unlink(path.c_str());
    }
    EXPECT_GT(available, 0);  // a file cut after its device list began is still one
    EXPECT_TRUE(LoadAgentPatterns(AGENT_PATTERNS_FILE));
}

}  // namespace

namespace {

// The quick reader of the plain form and the YAML event reader read the
// same patterns, and the quick one gives up on whatever YAML reads in
// another way than it would (then the event reader reads the file).
struct ReaderCase {
    const char* name;
    std::string text;
    // False means that LoadAgentPatterns must hand the file to the event reader, not that the load
    // must fail.
    bool quick;  // the quick reader takes it
};

TEST(AgentFamily, TheQuickReaderReadsAsYamlDoes) {
    const std::string devices = kDevices;
    // The dash stands at column 2 and the key at column 4, and the text ends in a newline, so a
    // case can append to the entry. Four blanks continue it, five put the key out of line, and a
    // dash after three blanks is an entry at another indentation.
    const std::string browsers = "user_agent_parsers:\n  - regex: '(Foo)/'\n";
    // In single quotes YAML knows one escape, the doubled quote: 'it''s (A)' is the pattern it's
    // (A), and '(B)''' is (B) followed by a quote. The quick cases stay within that form; the
    // others leave it in one respect apiece, such as double quotes, a tab or a line break that
    // YAML sees inside a comment.
    const ReaderCase cases[] = {
        {"comments, blanks, other lists, keys in any order",
         "# head\n\nos_parsers:\n  - regex: 'Win'\n    os_replacement: 'W'\n"
         "user_agent_parsers:   # the browsers\n"
         "  # an entry\n"
         "  - family_replacement: 'X $1'  # trailing\n"
         "\n"
         "    regex: '(A)/(\\d+)'   \n"
         "  - regex: 'B'\n    regex_flag: 'i'\n    device_replacement: 'not this list'\n"
         "  - regex: '(C)'\n    regex: '(D)'\n    family_replacement: ''\n"
         "  - family_replacement: 'no regex'\n" +
             devices,
         true},
        {"doubled quotes, a quote of blanks, UTF-8, another indentation, no last newline",
         "user_agent_parsers:\n    - regex: 'it''s (A)'\n      family_replacement: ' '\n"
         "    - regex: '(\xc5\xbe\xc3\xad)'  # \xe2\x80\x8e\n"
         "device_parsers:\n  - regex: '(B)'''\n    device_replacement: 'Spider'",
         true},
        {"the first of a repeated list",
         browsers + devices + "user_agent_parsers:\n  - regex: '(B)'\n", true},
        {"the real file's two lists alone", browsers + devices, true},
        {"double quotes", "user_agent_parsers:\n  - regex: \"(A)\\x42\"\n" + devices, false},
        {"a plain value", "user_agent_parsers:\n  - regex: (A) b\n" + devices, false},
        {"a value over two lines", "user_agent_parsers:\n  - regex: '(A)\n     b'\n" + devices,
         false},
        {"a null value", browsers + "    family_replacement:\n" + devices, false},
        {"a list of nothing", "user_agent_parsers:\n" + devices, false},
        {"a flow list", "user_agent_parsers: [{regex: 'A'}]\n" + devices, false},
        {"an entry at the list's own column", "user_agent_parsers:\n- regex: '(A)'\n" + devices,
         false},
        {"entries at two indentations", browsers + "   - regex: '(B)'\n" + devices, false},
        {"more of an entry out of line", browsers + "     family_replacement: 'X'\n" + devices,
         false},
        {"a comment right after a value", "user_agent_parsers:\n  - regex: '(A)'#x\n" + devices,
         false},
        {"a tab in a comment", browsers + "  #\tx\n" + devices, false},
        {"CR LF lines", "user_agent_parsers:\r\n  - regex: '(A)'\r\n" + devices, false},
        // YAML breaks the line at U+2028, so what follows it is an entry.
        {"a line separator in a comment",
         browsers + "  # x\xe2\x80\xa8  - regex: '(B)'\n" + devices, false},
        {"a next-line character in a comment",
         browsers + "  # x\xc2\x85  - regex: '(B)'\n" + devices, false},
        {"a byte-order mark", "\xef\xbb\xbf" + browsers + devices, false},
        {"bytes that are no UTF-8", browsers + "  # \xff\xc3\n" + devices, false},
        {"an overlong form", browsers + "  # \xc0\xaf\n" + devices, false},
        {"a document start", "---\n" + browsers + devices, false},
        {"a long key", browsers + "    " + std::string(100, 'k') + ": 'v'\n" + devices, false},
    };
    for (const ReaderCase& c : cases) {
        const std::string path = WriteTemp(c.text);
        // The event reader goes first, as its result and listing are the reference for the
        // ordinary load below.
        const bool byEvents = LoadAgentPatternsByEvents(path.c_str());
        // Loading by events must clear the flag, or the check after the next load could see a
        // value left from the case before.
        EXPECT_FALSE(AgentPatternsReadQuickly()) << c.name;
        // Taken now, because the next load replaces the patterns it lists.
        const std::string expected = AgentPatternListing();
        // Equal also when both are false: a file that YAML refuses must be refused by the ordinary
        // load too.
        EXPECT_EQ(LoadAgentPatterns(path.c_str()), byEvents) << c.name;
        EXPECT_EQ(AgentPatternsReadQuickly(), c.quick) << c.name;
        EXPECT_EQ(AgentPatternListing(), expected) << c.name;
        if (c.quick) {
            // The quick reader may take only what the event reader accepts; without this a case
            // marked quick could pass with both loads failing.
            EXPECT_TRUE(byEvents) << c.name;
        }
        unlink(path.c_str());
    }

    // The maintained file is in the plain form, and reads the same both ways.
    ASSERT_TRUE(LoadAgentPatternsByEvents(AGENT_PATTERNS_FILE));
    const std::string expected = AgentPatternListing();
    // Keeps the comparison at the end from passing on two listings that are empty or nearly so.
    EXPECT_GT(expected.size(), 50000u);
    ASSERT_TRUE(LoadAgentPatterns(AGENT_PATTERNS_FILE));
    // Proves that the second listing came from the quick reader; after a fallback the last check
    // would only compare the event reader with itself.
    EXPECT_TRUE(AgentPatternsReadQuickly());
    EXPECT_EQ(AgentPatternListing(), expected);
}

}  // namespace
