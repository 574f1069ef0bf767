#include "analysis/robots.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "analysis/traffic.h"
#include "intake/fresh_settings.h"
#include "logs/zidarire.h"

namespace {

bool FakeRobotTest(std::string_view agent) { return agent.find("bot") != std::string_view::npos; }

struct RobotsTest : FreshSettings {
    TrafficTallies t{};
    void TearDown() override {
        SetRobotTest(nullptr);
        ReleaseTraffic(t);
        FreshSettings::TearDown();
    }
    bool Count(const char* agent, int bytes) {
        std::string text = agent ? agent : "";
        std::string url = "/x";
        LogRecord r{};
        r.agent = agent ? text.data() : nullptr;
        r.url = url.data();
        r.bytes = bytes;
        return CountRobotRecord(s, t, r);
    }
};

TEST_F(RobotsTest, WithoutATestNoAgentIsARobot) {
    s.Robots.Enabled = 1;
    s.ExcludeRobots = 1;
    EXPECT_TRUE(RobotsWanted(s));
    EXPECT_FALSE(RobotTestInstalled());
    EXPECT_FALSE(Count("Googlebot/2.1", 100));
    EXPECT_EQ(t.RobotHits, 0);
}

TEST_F(RobotsTest, RobotsAreCountedAndLeftOutAsAsked) {
    SetRobotTest(FakeRobotTest);
    ASSERT_TRUE(RobotTestInstalled());
    struct Case {
        int section, exclude;
        const char* agent;
        bool leftOut;
        int32_t hits;
    };
    const Case cases[] = {
        {1, 0, "Googlebot/2.1", false, 1}, {1, 1, "Googlebot/2.1", true, 1},
        {0, 1, "Googlebot/2.1", true, 0},  {1, 1, "Mozilla/5.0 Firefox", false, 0},
        {1, 1, nullptr, false, 0},
    };
    for (const Case& c : cases) {
        ReleaseTraffic(t);
        t = TrafficTallies{};
        s.Robots.Enabled = c.section;
        s.ExcludeRobots = c.exclude;
        EXPECT_EQ(Count(c.agent, 500), c.leftOut) << (c.agent ? c.agent : "(none)");
        EXPECT_EQ(t.RobotHits, c.hits) << (c.agent ? c.agent : "(none)");
    }
}

TEST_F(RobotsTest, AgentsAreListedByRequestsWithTheirBytes) {
    SetRobotTest(FakeRobotTest);
    s.Robots.Enabled = 1;
    Count("bingbot", 10);
    Count("Googlebot", 5);
    Count("bingbot", -1);
    Count("Googlebot", 7);
    Count("Yandexbot", 1000);
    const auto rows = RobotsByRequests(t);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_STREQ(rows[0]->key, "Googlebot");  // ties in ascending key order
    EXPECT_EQ(rows[0]->hits, 2);
    EXPECT_EQ(rows[0]->bytes, 12u);
    EXPECT_STREQ(rows[1]->key, "bingbot");
    EXPECT_EQ(rows[1]->bytes, 10u);
    EXPECT_EQ(t.RobotHits, 5);
    EXPECT_EQ(t.RobotBytes, 1022u);

    TrafficTallies more{};
    CountRobotAgent(more, "bingbot", 7, 3);
    MergeTraffic(t, more);
    EXPECT_EQ(t.RobotHits, 6);
    EXPECT_EQ(RobotsByRequests(t)[0]->key, std::string("bingbot"));
}

}  // namespace
