// The browser counts of the Browsers section: the two brand tests the
// summary counts requests by, and the tally of today's browser families.
//
// Navigator and Internet Explorer are told by the agent text alone, as the
// browsers of their day wrote it; the families come from the user-agent
// patterns (analysis/agent_family), matched once per distinct agent.
#pragma once

#include <cstddef>
#include <cstdint>

#include "analysis/agent_family.h"

/// True for an agent of Netscape Navigator: one that begins with "Mozilla/"
/// and a major version of 4 or below and lacks "ompatible", or one that names
/// Netscape (Netscape 6 to 8 write "Netscape", Navigator 9 "Navigator/").
bool IsNavigatorAgent(const char* agent);
/// True for an agent of Internet Explorer: one that holds "MSIE" (the MSIE
/// test) or "Trident/" (Internet Explorer 11 names only its engine).
bool IsExplorerAgent(const char* agent);

/// Requests by browser family, in BrowserFamily order, and their total.
struct BrowserFamilyCounts {
    int32_t requests[BROWSER_FAMILY_COUNT];
    int32_t total;
};

/// Counts one request from agent (null counts nothing) in counts.
void CountBrowserFamily(BrowserFamilyCounts& counts, const char* agent);
/// Counts one request of an agent already classified as family.
void CountBrowserFamily(BrowserFamilyCounts& counts, BrowserFamily family);

/// What the Browsers section reads off one agent text: the two brand tests
/// and the family.
struct AgentBrands {
    bool explorer;         // IsExplorerAgent
    bool navigator;        // IsNavigatorAgent
    BrowserFamily family;  // ClassifyAgent
};
/// The brands of agent, a terminated text of len characters; hash is
/// list_key_hash of it when len is at most LIST_KEY_MAX (any value
/// otherwise). The answers for the distinct agents of a pass are kept
/// (bounded: the memo is emptied when full), so a repeated agent costs one
/// comparison; an agent longer than LIST_KEY_MAX is worked out each time.
AgentBrands BrandsOfAgent(const char* agent, size_t len, uint32_t hash);
/// Forgets the agents seen (start of a run and of each pass, as the
/// families depend on the patterns read).
void ResetAgentBrands();
