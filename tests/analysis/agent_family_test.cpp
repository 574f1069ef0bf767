#include "analysis/agent_family.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/uap_yaml.h"

namespace {

constexpr const char* UAP_TESTS = "/usr/share/uap-core/tests/";

// The pattern file's own test cases: every browser family named by the
// patterns' maintainers must come out of our matcher, and every device
// family likewise (the robot test rests on it). The names must also be those
// of running every pattern, none passed over for the texts an agent lacks.
struct MaintainersCases {
    const char* file;
    std::string (*name)(std::string_view);
    std::string (*byEveryPattern)(std::string_view);
    size_t everyPatternStep;  // run every pattern on one case in this many
};

TEST(AgentFamily, AgreesWithTheMaintainersCases) {
    const MaintainersCases files[] = {
        {"test_ua.yaml", AgentBrowserName, AgentBrowserNameByEveryPattern, 1},
        {"test_device.yaml", AgentDeviceName, AgentDeviceNameByEveryPattern, 16},
    };
    ASSERT_TRUE(LoadAgentPatterns(AGENT_PATTERNS_FILE));
    for (const MaintainersCases& f : files) {
        const std::vector<UapEntry> cases =
            ReadUapList((std::string(UAP_TESTS) + f.file).c_str(), "test_cases");
        ASSERT_GT(cases.size(), 1000u) << f.file;
        int wrong = 0;
        for (size_t i = 0; i < cases.size() && wrong <= 10; ++i) {
            const std::string& agent = cases[i].at("user_agent_string");
            const std::string& family = cases[i].at("family");
            const std::string got = f.name(agent);
            if (got != family) {
                ++wrong;
                ADD_FAILURE() << f.file << ": " << agent << "\n  expected " << family << ", got "
                              << got;
            }
            if (i % f.everyPatternStep == 0 && f.byEveryPattern(agent) != got) {
                ++wrong;
                ADD_FAILURE() << f.file << ": " << agent << "\n  every pattern gives "
                              << f.byEveryPattern(agent) << ", the needs " << got;
            }
        }
    }
}

struct FamilyCase {
    const char* agent;
    BrowserFamily family;
};

TEST(AgentFamily, TodaysBrowsersAndCrawlers) {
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
        EXPECT_EQ(static_cast<int>(ClassifyAgent(c.agent)), static_cast<int>(c.family))
            << c.agent << " (" << AgentBrowserName(c.agent) << ", " << AgentDeviceName(c.agent)
            << ")";
        EXPECT_EQ(IsRobotAgent(c.agent), c.family == BrowserFamily::Robot) << c.agent;
    }
}

TEST(AgentFamily, EachDistinctAgentIsMatchedOnceEvenPastTheCache) {
    ASSERT_TRUE(LoadAgentPatterns(AGENT_PATTERNS_FILE));
    const std::string chrome =
        "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
        "Chrome/120.0.0.0 Safari/537.36";
    const long before = AgentPatternRuns();
    for (int i = 0; i < 100; ++i) EXPECT_EQ(ClassifyAgent(chrome), BrowserFamily::Chrome);
    EXPECT_EQ(AgentPatternRuns() - before, 2);  // the browser and the device patterns
    // Many more distinct agents than the cache holds: the answers stay right.
    for (int i = 0; i < 12000; ++i) {
        const std::string robot = "ExampleCrawler/" + std::to_string(i) + " (crawler)";
        ASSERT_EQ(ClassifyAgent(robot), BrowserFamily::Robot) << robot;
    }
    EXPECT_EQ(ClassifyAgent(chrome), BrowserFamily::Chrome);
}

TEST(AgentFamily, UnreadablePatternsMakeEveryAgentOther) {
    EXPECT_FALSE(LoadAgentPatterns("/nonexistent/regexes.yaml"));
    EXPECT_FALSE(AgentPatternsAvailable());
    EXPECT_EQ(ClassifyAgent("Mozilla/5.0 (compatible; Googlebot/2.1)"),
              BrowserFamily::OtherBrowser);
    EXPECT_FALSE(LoadAgentPatterns(TW_TEST_DATA_DIR "/golden/report.html"));  // no patterns
    EXPECT_TRUE(LoadAgentPatterns(AGENT_PATTERNS_FILE));
    EXPECT_TRUE(AgentPatternsAvailable());
}

}  // namespace
