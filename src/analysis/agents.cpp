// Browser brand tests and the family tally.
#include "analysis/agents.h"

#include <cstring>

#include "analysis/filter.h"
#include "base/text.h"

namespace {}

bool IsNavigatorAgent(const char* agent) {
    if (!agent) return false;
    // Netscape 6 and later call themselves Mozilla/5.0 like every browser
    // since, so only their own name tells them: "Netscape" (6 to 8) or
    // "Navigator/" (9). Both begin with the rare "N", so one scan finds them.
    for (const char* n = agent; (n = std::strchr(n, 'N')) != nullptr; ++n) {
        if (std::strncmp(n, "Netscape", 8) == 0 || std::strncmp(n, "Navigator/", 10) == 0)
            return true;
    }
    if (std::strncmp(agent, "Mozilla/", 8) != 0 || std::strstr(agent, "ompatible")) return false;
    // The major version: digits right after the slash. Versions 1 to 4 were
    // Navigator's own; "Mozilla/5.0" is written by today's browsers and robots.
    const char* digits = agent + 8;
    if (!IsDigitChar(static_cast<unsigned char>(*digits))) return false;
    int major = 0;
    while (IsDigitChar(static_cast<unsigned char>(*digits)) && major <= 4) {
        major = major * 10 + (*digits - '0');
        ++digits;
    }
    return major <= 4;
}

bool IsExplorerAgent(const char* agent) {
    if (!agent) return false;
    return MSIE(agent) != 0 || std::strstr(agent, "Trident/") != nullptr;
}

void CountBrowserFamily(BrowserFamilyCounts& counts, const char* agent) {
    if (!agent) return;
    CountBrowserFamily(counts, ClassifyAgent(agent));
}

void CountBrowserFamily(BrowserFamilyCounts& counts, BrowserFamily family) {
    counts.requests[static_cast<int>(family)] += 1;
    counts.total += 1;
}
