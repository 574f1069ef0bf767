/*
 * Checks how a log record's agent is judged a robot, counted in the traffic tallies and, where the
 * settings ask, left out of the analysis. The tests install a small robot test or classifier, send
 * records through one helper and read back the hits, bytes and rows. The installed test is shared
 * state outside the fixture, so it has to be set before counting and cleared afterwards.
 */
#include "analysis/robots.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "analysis/traffic.h"
#include "intake/fresh_settings.h"
#include "logs/zidarire.h"
#include "tally/list.h"

namespace {

bool FakeRobotTest(std::string_view agent) { return agent.find("bot") != std::string_view::npos; }

// A classifier that calls "bot" agents robots, long agents Opera (so a
// family given for a cut agent would show) and the rest Firefox.
BrowserFamily FakeClassifier(std::string_view agent) {
    // "bot" is looked for before the length, so a long agent seen whole with "bot" in it is still
    // a robot.
    if (agent.find("bot") != std::string_view::npos) return BrowserFamily::Robot;
    return agent.size() >= LIST_KEY_MAX ? BrowserFamily::Opera : BrowserFamily::Firefox;
}

struct RobotsTest : FreshSettings {
    TrafficTallies t{};
    void TearDown() override {
        // The installed test outlives the fixture; left set, it would break the next test that
        // expects none.
        SetRobotTest(nullptr);
        ReleaseTraffic(t);
        FreshSettings::TearDown();
    }
    // Gives CountRobotRecord's answer, where true means the record is to be left out. The strings
    // live no longer than this call, so a key read from the tallies later has to be their own
    // copy. A null agent stays null in the record instead of becoming an empty string.
    bool Count(const char* agent, int bytes, AgentVerdict* verdict = nullptr,
               const AgentVerdict* given = nullptr, size_t agentLen = LIST_KEY_MEASURE) {
        std::string text = agent ? agent : "";
        std::string url = "/x";
        LogRecord r{};
        r.agent = agent ? text.data() : nullptr;
        r.url = url.data();
        r.bytes = bytes;
        return CountRobotRecord(s, t, r, verdict, given, agentLen);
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
    // The two settings act separately: section 1 with exclude 0 counts the hit and keeps the
    // record, section 0 with exclude 1 drops the record and counts nothing.
    const Case cases[] = {
        {1, 0, "Googlebot/2.1", false, 1}, {1, 1, "Googlebot/2.1", true, 1},
        {0, 1, "Googlebot/2.1", true, 0},  {1, 1, "Mozilla/5.0 Firefox", false, 0},
        {1, 1, nullptr, false, 0},
    };
    for (const Case& c : cases) {
        // The release needs the old contents, so it comes before the reset.
        ReleaseTraffic(t);
        t = TrafficTallies{};
        s.Robots.Enabled = c.section;
        s.ExcludeRobots = c.exclude;
        EXPECT_EQ(Count(c.agent, 500), c.leftOut) << (c.agent ? c.agent : "(none)");
        EXPECT_EQ(t.RobotHits, c.hits) << (c.agent ? c.agent : "(none)");
    }
}

// With a classifier as the robot test, robots are what it calls Robot, and
// the family it gave is handed back for the browser-family count, only when
// it saw the whole agent.
TEST_F(RobotsTest, ClassifierTellsRobotsAndGivesTheFamilyOfAWholeAgent) {
    SetRobotClassifier(FakeClassifier);
    ASSERT_TRUE(RobotTestInstalled());
    s.Robots.Enabled = 1;
    s.ExcludeRobots = 1;
    // The lengths lie on either side of the limit: LIST_KEY_MAX - 1 characters are still judged
    // whole, LIST_KEY_MAX + 10 are not.
    const std::string fits(LIST_KEY_MAX - 1, 'a'), cut(LIST_KEY_MAX + 10, 'a');
    struct Case {
        const char* agent;
        bool leftOut, known;
        BrowserFamily family;
    };
    const Case cases[] = {
        {"Googlebot/2.1", true, true, BrowserFamily::Robot},
        {"Mozilla/5.0 Firefox", false, true, BrowserFamily::Firefox},
        {fits.c_str(), false, true, BrowserFamily::Firefox},
        {cut.c_str(), false, false, BrowserFamily::OtherBrowser},  // seen cut: no family
        {nullptr, false, false, BrowserFamily::OtherBrowser},
    };
    for (const Case& c : cases) {
        AgentVerdict verdict{false, BrowserFamily::OtherBrowser};
        const std::string name = c.agent ? std::string(c.agent).substr(0, 20) : "(none)";
        EXPECT_EQ(Count(c.agent, 500, &verdict), c.leftOut) << name;
        EXPECT_EQ(verdict.known, c.known) << name;
        if (c.known) {
            EXPECT_EQ(verdict.family, c.family) << name;
        }
    }
    // The tallies run on through the five cases, and one of them is a robot.
    EXPECT_EQ(t.RobotHits, 1);
    SetRobotTest(nullptr);
    EXPECT_FALSE(RobotTestInstalled());
}

// A family the caller already has of a whole agent is the classifier's
// answer; for an agent the test sees cut it is not taken.
TEST_F(RobotsTest, AGivenFamilyStandsForTheClassifiersAnswerOfAWholeAgent) {
    SetRobotClassifier(FakeClassifier);
    EXPECT_FALSE(RobotTestIsFamilyClassifier());
    s.Robots.Enabled = 1;
    s.ExcludeRobots = 1;
    const std::string cut(LIST_KEY_MAX + 10, 'a');
    const AgentVerdict robot{true, BrowserFamily::Robot};
    const AgentVerdict unknown{false, BrowserFamily::Robot};
    // FakeClassifier calls this agent Firefox, so true can come only from the given verdict. The
    // next two calls pass the given Robot over, first because known is false, then because the
    // agent is cut.
    EXPECT_TRUE(Count("Mozilla/5.0 Firefox", 1, nullptr, &robot));
    EXPECT_FALSE(Count("Mozilla/5.0 Firefox", 1, nullptr, &unknown));
    EXPECT_FALSE(Count(cut.c_str(), 1, nullptr, &robot));
    EXPECT_EQ(t.RobotHits, 1);
    SetRobotClassifier(ClassifyAgent);
    EXPECT_TRUE(RobotTestIsFamilyClassifier());
}

// The agent's whole length, handed in by a caller that measured it, gives
// what measuring it here gives: the same verdict and the agent counted under
// the same (cut) key.
TEST_F(RobotsTest, AGivenAgentLengthActsAsTheMeasuredOne) {
    SetRobotClassifier(FakeClassifier);
    s.Robots.Enabled = 1;
    // In the last three agents "bot" ends beyond LIST_KEY_MAX characters, where a cut agent no
    // longer shows it.
    const std::string agents[] = {
        "Googlebot/2.1", "Mozilla/5.0 Firefox", std::string(LIST_KEY_MAX - 1, 'b') + "ot",
        std::string(LIST_KEY_MAX, 'b') + "ot", "x" + std::string(LIST_KEY_MAX + 10, 'b') + "ot"};
    for (const std::string& agent : agents) {
        TrafficTallies measured{};
        // Count writes to t alone, so swapping before and after leaves the first run's rows in
        // measured and t empty for the second run.
        std::swap(t, measured);
        AgentVerdict want{false, BrowserFamily::OtherBrowser};
        const bool wantOut = Count(agent.c_str(), 9, &want);
        std::swap(t, measured);
        AgentVerdict got{false, BrowserFamily::OtherBrowser};
        EXPECT_EQ(Count(agent.c_str(), 9, &got, nullptr, agent.size()), wantOut);
        EXPECT_EQ(got.known, want.known);
        EXPECT_EQ(got.family, want.family);
        const auto wantRows = RobotsByRequests(measured);
        const auto gotRows = RobotsByRequests(t);
        ASSERT_EQ(gotRows.size(), wantRows.size()) << agent.size();
        if (!gotRows.empty()) {
            EXPECT_STREQ(gotRows[0]->key, wantRows[0]->key);
        }
        // TearDown releases t but knows nothing of this local.
        ReleaseTraffic(measured);
        ReleaseTraffic(t);
        t = TrafficTallies{};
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
    // 'G' sorts before 'b' by byte value. Both have two hits, and Yandexbot comes last with one,
    // whatever its 1000 bytes.
    EXPECT_STREQ(rows[0]->key, "Googlebot");  // ties in ascending key order
    EXPECT_EQ(rows[0]->hits, 2);
    EXPECT_EQ(rows[0]->bytes, 12u);
    EXPECT_STREQ(rows[1]->key, "bingbot");
    // The record of -1 bytes counts as a hit but adds no bytes, so 10 stays 10 and the total is 12
    // + 10 + 1000 = 1022.
    EXPECT_EQ(rows[1]->bytes, 10u);
    EXPECT_EQ(t.RobotHits, 5);
    EXPECT_EQ(t.RobotBytes, 1022u);

    TrafficTallies more{};
    CountRobotAgent(more, "bingbot", 7, 3);
    MergeTraffic(t, more);
    EXPECT_EQ(t.RobotHits, 6);
    // The merged hit gives bingbot three against Googlebot's two, so it now leads. The std::string
    // makes this a comparison of text, not of pointers.
    EXPECT_EQ(RobotsByRequests(t)[0]->key, std::string("bingbot"));
}

}  // namespace
