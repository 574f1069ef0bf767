// Robots and crawlers: which agents are taken for robots, and the Robots
// section's counting.
//
// The test that tells a robot's agent is installed at start-up by the
// program that has one (the agent-family classifier); without it no agent
// is taken for a robot, and the Robots section says so. A record of a robot
// that passed the account's filters is counted in the Robots section when
// it is on; with excluderobots it is left out of every other section and of
// the summary box's totals, so they count people.
#pragma once

#include <string_view>

struct ReportSettings;
struct LogRecord;
struct TrafficTallies;

/// A robot test: true when agent is a robot's or a crawler's.
using RobotTest = bool (*)(std::string_view agent);

/// Installs the robot test (null removes it).
void SetRobotTest(RobotTest test);
/// True when a robot test is installed.
bool RobotTestInstalled();

/// True when the Robots section or the exclusion is asked for.
bool RobotsWanted(const ReportSettings& settings);

/// Counts record in the Robots section when its agent is a robot's and the
/// section is on; true when the record is to be left out of everything else.
bool CountRobotRecord(const ReportSettings& settings, TrafficTallies& t, const LogRecord& record);
