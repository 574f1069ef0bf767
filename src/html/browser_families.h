// The browser families under the Browsers section: requests from Chrome,
// Safari, Firefox, Edge, Opera, Internet Explorer and other browsers, and from
// robots and crawlers, as shares of the requests with a browser text.
#pragma once

#include "analysis/agents.h"

/// Writes the families table for counts (a row per family, in family order).
void ShowBrowserFamilies(const BrowserFamilyCounts& counts);
