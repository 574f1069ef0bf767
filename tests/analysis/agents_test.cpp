#include "analysis/agents.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tally/list.h"

namespace {

struct BrandCase {
    const char* agent;
    bool navigator;
    bool explorer;
};

// The agents of the first years keep the counts they had; today's agents,
// which all begin "Mozilla/5.0", no longer count as Navigator.
TEST(BrandTests, NavigatorAndExplorerByTheirOwnAgents) {
    const BrandCase cases[] = {
        {"Mozilla/4.7 [en] (Win98; I)", true, false},
        {"Mozilla/4.76 [en] (X11; U; Linux 2.4.2 i686)", true, false},
        {"Mozilla/3.01 (Macintosh; I; PPC)", true, false},
        {"Mozilla/2.0 (compatible; MSIE 3.02; Windows 95)", false, true},
        {"Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1)", false, true},
        {"Mozilla/5.0 (Windows; U; Win98; en-US; m18) Gecko/20001108 Netscape6/6.0", true, false},
        {"Mozilla/5.0 (Windows; U; Windows NT 5.1; en-US; rv:1.4) Gecko/20030624 Netscape/7.1",
         true, false},
        {"Mozilla/5.0 (Windows; U; Windows NT 5.1; en-US; rv:1.8.1.12) Gecko/20080219 "
         "Firefox/2.0.0.12 Navigator/9.0.0.6",
         true, false},
        {"Mozilla/5.0 (Windows NT 6.1; Trident/7.0; rv:11.0) like Gecko", false, true},
        {"Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; Trident/5.0)", false, true},
        {"Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
         "Chrome/125.0.0.0 Safari/537.36",
         false, false},
        {"Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:126.0) Gecko/20100101 Firefox/126.0", false,
         false},
        {"Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)", false, false},
        {"Mozilla/10.0 (X11)", false, false},
        {"Mozilla/", false, false},
        {"Mozilla/x", false, false},
        {"Mozilla/0.9 (X11)", true, false},
        {"Mozilla/44444444444444444444 (X11)", false, false},
        {"Opera/9.80 (Windows NT 6.1; U; en) Presto/2.10.289 Version/12.02", false, false},
        {"", false, false},
    };
    for (const BrandCase& c : cases) {
        EXPECT_EQ(IsNavigatorAgent(c.agent), c.navigator) << c.agent;
        EXPECT_EQ(IsExplorerAgent(c.agent), c.explorer) << c.agent;
    }
    EXPECT_FALSE(IsNavigatorAgent(nullptr));
    EXPECT_FALSE(IsExplorerAgent(nullptr));
}

TEST(BrowserFamilyCounts, CountsEveryRequestOnceInItsFamily) {
    BrowserFamilyCounts counts{};
    const char* chrome =
        "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
        "Chrome/125.0.0.0 Safari/537.36";
    for (int i = 0; i < 3; ++i) CountBrowserFamily(counts, chrome);
    CountBrowserFamily(counts,
                       "Mozilla/5.0 (compatible; bingbot/2.0; +http://www.bing.com/bingbot.htm)");
    CountBrowserFamily(counts, nullptr);
    EXPECT_EQ(counts.total, 4);
    EXPECT_EQ(counts.requests[static_cast<int>(BrowserFamily::Chrome)], 3);
    EXPECT_EQ(counts.requests[static_cast<int>(BrowserFamily::Robot)], 1);
}

// The memo answers as the three tests do, for an agent met first or again,
// for agents whose hashes collide (the memo compares the text), once it has
// been emptied for want of room, and for an agent too long to be kept.
TEST(AgentBrandsMemo, AnswersAsTheTestsDo) {
    ResetAgentBrands();
    std::vector<std::string> agents = {
        "Mozilla/4.7 [en] (Win98; I)",
        "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1)",
        "Mozilla/5.0 (Windows NT 6.1; Trident/7.0; rv:11.0) like Gecko",
        "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
        "Chrome/125.0.0.0 Safari/537.36",
        "Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)",
        "Mozilla/5.0 (Windows; U; Windows NT 5.1; en-US; rv:1.4) Gecko/20030624 Netscape/7.1",
        "Mozilla/5.7 [en] (Win98; I)",                 // as long as the first, and not Navigator's
        std::string(LIST_KEY_MAX, 'M') + " MSIE 5.0",  // longer than a kept key
    };
    // Enough distinct agents, and long enough, to fill the memo more than
    // once.
    for (int i = 0; i < 2200; ++i)
        agents.push_back((i % 2 ? "Mozilla/4.0 (compatible; MSIE 5.0; n" : "Lynx/2.") +
                         std::to_string(i) + std::string(150, ';'));
    auto check = [](const std::string& agent, uint32_t hash) {
        const AgentBrands b = BrandsOfAgent(agent.c_str(), agent.size(), hash);
        EXPECT_EQ(b.explorer, IsExplorerAgent(agent.c_str())) << agent;
        EXPECT_EQ(b.navigator, IsNavigatorAgent(agent.c_str())) << agent;
        EXPECT_EQ(b.family, ClassifyAgent(agent)) << agent;
    };
    for (int round = 0; round < 2; ++round) {
        for (const std::string& agent : agents) {
            const size_t n = agent.size() < LIST_KEY_MAX ? agent.size() : LIST_KEY_MAX;
            check(agent, list_key_hash(agent.c_str(), n, 0));
        }
    }
    // One hash for every agent: each is still told by its text.
    ResetAgentBrands();
    for (int round = 0; round < 2; ++round) {
        for (size_t i = 0; i < 7; ++i) check(agents[i], 7);
    }
    ResetAgentBrands();
}

}  // namespace
