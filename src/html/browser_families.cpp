// The browser families table. It follows the browser list in the same
// colours; its rows are fixed, one per family, so a family without requests
// shows 0 rather than going missing.
#include "html/browser_families.h"

#include <cstdio>

#include "analysis/agent_family.h"
#include "base/html_out.h"

// The heading rows are followed by one of three bodies: a notice, an empty result or the family
// rows. The table is closed after the branches, so none of them may close it or return early.
void ShowBrowserFamilies(const BrowserFamilyCounts& counts) {
    fprintf(Out(), "\n<a name=\"browserfamilies\"></a>");
    fprintf(Out(), "<center><table border=1 width=\"80%%\" cellspacing=0>\n");
    fprintf(Out(), "<tr>\n");
    fprintf(Out(),
            "<td colspan=3 bgcolor=\"#00A0A0\" align=\"center\"><b>Browser Families</b></td>\n");
    fprintf(Out(), "</tr>\n");
    fprintf(Out(), "<tr>\n");
    fprintf(Out(),
            "<td colspan=3 bgcolor=\"#00A0A0\">This report shows the share of requests from "
            "each family of today's browsers, and from robots and crawlers.</td>\n");
    fprintf(Out(), "</tr>\n");
    // Tested before the total, so that unreadable patterns are reported as such and not as an
    // empty result.
    if (!AgentPatternsAvailable()) {
        fprintf(Out(),
                "<tr>\n<td colspan=\"3\"><i><b>Browser families are not available: the "
                "user-agent patterns could not be read.</b></i></td>\n</tr>\n");
    } else if (counts.total <= 0) {
        // Taking a total of zero here also keeps it out of the division below.
        fprintf(Out(), "<tr>\n<td colspan=\"3\"><i><b>No items found</b></i></td>\n</tr>\n");
    } else {
        fprintf(Out(), "<tr><td align=\"center\" width=\"10%%\"><b>Quantity</b></td>");
        fprintf(Out(), "<td align=\"center\" width=\"10%%\"><b>%% of Total</b></td>");
        fprintf(Out(), "<td><b>Family</b></td></tr>\n");
        // The index serves both as array position and as BrowserFamily value, so the two must stay
        // in the same order.
        for (int f = 0; f < BROWSER_FAMILY_COUNT; ++f) {
            const int32_t n = counts.requests[f];
            // The 100.0 makes the division floating point: 1 request out of 8 prints as 12.50%.
            fprintf(Out(),
                    "<tr><td align=center>%ld</td><td align=center>%0.2f%%</td><td>%s</td></tr>\n",
                    static_cast<long>(n), 100.0 * n / counts.total,
                    BrowserFamilyName(static_cast<BrowserFamily>(f)));
        }
    }
    fprintf(Out(), "</table></center><p>");
}
