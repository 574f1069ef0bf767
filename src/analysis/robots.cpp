// Robots and crawlers; see robots.h.
#include "analysis/robots.h"

#include <cstring>

#include "analysis/traffic.h"
#include "base/settings.h"
#include "logs/zidarire.h"
#include "tally/list.h"

namespace {

// At most one of these two is set, as each setter clears the other, so CountRobotRecord can choose
// by gClassifier alone.
RobotTest gRobotTest = nullptr;
AgentClassifier gClassifier = nullptr;

}  // namespace

void SetRobotTest(RobotTest test) {
    gRobotTest = test;
    gClassifier = nullptr;
}

void SetRobotClassifier(AgentClassifier classify) {
    gClassifier = classify;
    gRobotTest = nullptr;
}

bool RobotTestInstalled() { return gRobotTest != nullptr || gClassifier != nullptr; }

// Compares addresses: a different function that merely calls ClassifyAgent gives false.
bool RobotTestIsFamilyClassifier() { return gClassifier == &ClassifyAgent; }

bool RobotsWanted(const ReportSettings& settings) {
    return settings.Robots.Enabled != 0 || settings.ExcludeRobots != 0;
}

bool CountRobotRecord(const ReportSettings& settings, TrafficTallies& t, const LogRecord& record,
                      AgentVerdict* verdict, const AgentVerdict* given, size_t agentLen) {
    if (record.agent == nullptr || !RobotTestInstalled()) return false;
    // A length of exactly LIST_KEY_MAX may be a longer agent that was cut, hence the strict
    // comparison for whole below.
    const size_t len = agentLen == LIST_KEY_MEASURE ? strnlen(record.agent, LIST_KEY_MAX)
                       : agentLen > LIST_KEY_MAX    ? LIST_KEY_MAX
                                                    : agentLen;
    const std::string_view agent(record.agent, len);
    bool robot = false;
    if (gClassifier != nullptr) {
        // The test sees the agent cut to a key's length; only an agent that
        // fits gives the family of the whole text.
        const bool whole = agent.size() < LIST_KEY_MAX;
        const BrowserFamily family =
            given != nullptr && given->known && whole ? given->family : gClassifier(agent);
        // For a cut agent verdict is left untouched, so the caller must have set known beforehand.
        if (verdict != nullptr && whole) *verdict = AgentVerdict{true, family};
        robot = family == BrowserFamily::Robot;
    } else {
        robot = gRobotTest(agent);
    }
    if (!robot) return false;
    if (settings.Robots.Enabled != 0) {
        // Without the test a negative count would wrap in the cast: -1 would add
        // 18446744073709551615 bytes.
        const uint64_t bytes = record.bytes > 0 ? static_cast<uint64_t>(record.bytes) : 0;
        CountRobotAgent(t, agent.data(), agent.size(), bytes);
    }
    // Independent of the section: with Enabled 0 and ExcludeRobots 1 a robot's record is dropped
    // without being counted here.
    return settings.ExcludeRobots != 0;
}
