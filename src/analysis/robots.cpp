// Robots and crawlers; see robots.h.
#include "analysis/robots.h"

#include <cstring>

#include "analysis/traffic.h"
#include "base/settings.h"
#include "logs/zidarire.h"
#include "tally/list.h"

namespace {

RobotTest gRobotTest = nullptr;

}  // namespace

void SetRobotTest(RobotTest test) { gRobotTest = test; }

bool RobotTestInstalled() { return gRobotTest != nullptr; }

bool RobotsWanted(const ReportSettings& settings) {
    return settings.Robots.Enabled != 0 || settings.ExcludeRobots != 0;
}

bool CountRobotRecord(const ReportSettings& settings, TrafficTallies& t, const LogRecord& record) {
    if (gRobotTest == nullptr || record.agent == nullptr) return false;
    const std::string_view agent(record.agent, strnlen(record.agent, LIST_KEY_MAX));
    if (!gRobotTest(agent)) return false;
    if (settings.Robots.Enabled != 0) {
        const uint64_t bytes = record.bytes > 0 ? static_cast<uint64_t>(record.bytes) : 0;
        CountRobotAgent(t, agent.data(), agent.size(), bytes);
    }
    return settings.ExcludeRobots != 0;
}
