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

#include "analysis/agent_family.h"
#include "tally/list.h"

struct ReportSettings;
struct LogRecord;
struct TrafficTallies;

/// A robot test: true when agent is a robot's or a crawler's.
using RobotTest = bool (*)(std::string_view agent);

/// An agent classifier: the agent's browser family, BrowserFamily::Robot
/// for robots and crawlers.
using AgentClassifier = BrowserFamily (*)(std::string_view agent);

/// Installs the robot test (null removes it).
void SetRobotTest(RobotTest test);
/// Installs a classifier as the robot test (null removes it): an agent is a
/// robot's when the classifier says Robot, and the record loop's
/// browser-family count takes the family it gave instead of classifying the
/// agent again.
void SetRobotClassifier(AgentClassifier classify);
/// True when a robot test is installed.
bool RobotTestInstalled();

/// True when the Robots section or the exclusion is asked for.
bool RobotsWanted(const ReportSettings& settings);

/// The family a classifier gave a record's whole agent, when it did.
struct AgentVerdict {
    bool known;
    BrowserFamily family;
};

/// True when the installed robot test is the agent-family classifier
/// itself (ClassifyAgent), so that a family the caller has of an agent is
/// the test's answer.
bool RobotTestIsFamilyClassifier();

/// Counts record in the Robots section when its agent is a robot's and the
/// section is on; true when the record is to be left out of everything else.
/// With a classifier installed and an agent shorter than a list key (so the
/// test saw all of it), verdict (when given) gets the agent's family; given,
/// when known, is that family worked out by the caller with the installed
/// classifier, and is taken instead of asking it again. agentLen is the
/// agent's length when the caller measured it (LIST_KEY_MEASURE: measured
/// here).
bool CountRobotRecord(const ReportSettings& settings, TrafficTallies& t, const LogRecord& record,
                      AgentVerdict* verdict = nullptr, const AgentVerdict* given = nullptr,
                      size_t agentLen = LIST_KEY_MEASURE);
