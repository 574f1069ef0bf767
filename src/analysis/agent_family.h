// Browser families of user-agent texts, told apart by the maintained
// user-agent patterns of the system (the ua-parser regular expressions that
// Debian ships in uap-core), not by a list of our own.
//
// The patterns are read once, at the first question, from
// AGENT_PATTERNS_FILE, and each is compiled before its first run. A process
// that forks workers reads them first (AgentPatternsAvailable), so the
// workers share what it read. An agent's family is the parser's: the first
// user-agent pattern that matches names the browser, the first device
// pattern that matches names the device, and a device or browser named
// "Spider" is a robot. Each distinct agent is matched once: the answers are
// kept in a bounded cache keyed by the whole agent text, which is emptied
// and filled again when it is full, so memory stays fixed however many
// distinct agents a log holds.
#pragma once

#include <string>
#include <string_view>

/// Where the user-agent patterns are read from.
#ifndef TW_AGENT_PATTERNS_FILE
#define TW_AGENT_PATTERNS_FILE "/usr/share/uap-core/regexes.yaml"
#endif
constexpr const char* AGENT_PATTERNS_FILE = TW_AGENT_PATTERNS_FILE;

/// The families the report counts, in the order it shows them.
enum class BrowserFamily : unsigned char {
    Chrome,
    Safari,
    Firefox,
    Edge,
    Opera,
    InternetExplorer,
    OtherBrowser,
    Robot,
};
constexpr int BROWSER_FAMILY_COUNT = 8;

/// The name the report gives family: a constant text.
const char* BrowserFamilyName(BrowserFamily family);

/// The family of agent (any bytes). Reads the patterns on the first call;
/// when they cannot be read, every agent is an OtherBrowser and
/// AgentPatternsAvailable() is false.
BrowserFamily ClassifyAgent(std::string_view agent);
/// True when ClassifyAgent is true to the patterns: they were read (reading
/// them first if no question was asked yet).
bool AgentPatternsAvailable();
/// True when agent is a robot or crawler (ClassifyAgent gives Robot).
bool IsRobotAgent(std::string_view agent);

/// The parser's own browser family name of agent ("Other" when no pattern
/// matches), uncached; for tests and for reports that want the name.
std::string AgentBrowserName(std::string_view agent);
/// The parser's own device family name of agent ("Other" when none
/// matches), uncached.
std::string AgentDeviceName(std::string_view agent);

/// The same names found by running every pattern in turn, none passed over
/// for the texts the agent lacks; for tests of that shortcut.
std::string AgentBrowserNameByEveryPattern(std::string_view agent);
std::string AgentDeviceNameByEveryPattern(std::string_view agent);

/// Reads the patterns from path in place of the ones read so far (and
/// empties the cache). Returns false, leaving no patterns, when path cannot
/// be read or holds no pattern lists. For tests and tools.
bool LoadAgentPatterns(const char* path);
/// Reads the patterns as LoadAgentPatterns does, with the YAML event
/// reader alone; for tests that compare it with the quick reader.
bool LoadAgentPatternsByEvents(const char* path);
/// True when the last load read its file with the quick reader, which
/// takes the plain form of YAML the maintained file keeps to.
bool AgentPatternsReadQuickly();
/// The patterns read, one line each (flag, pattern, replacement, how many
/// clauses it needs), list by list; for tests that compare two readings.
std::string AgentPatternListing();
/// Pattern matches run so far (two a new agent: browser and device), for
/// tests that check each agent is matched once.
long AgentPatternRuns();
