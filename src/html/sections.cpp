// The report sections. Each writer puts out its table piece by piece; list
// sections put the rows they show first in their list's order on the way
// (and store the new head back, so the release at the end of the pass still
// reaches every entry).
#include "html/sections.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

#include "analysis/search.h"
#include "analysis/tallies.h"
#include "base/html_out.h"
#include "base/levelled.h"
#include "base/settings.h"
#include "base/text.h"
#include "html/browser_families.h"
#include "html/range_days.h"
#include "net/network.h"
#include "tally/list.h"

namespace {

// The fixed text of one list section, which WriteListSection turns into a table. The three leading
// strings are finished HTML and go out through fputs, not as a printf format, so a percent sign in
// them is written as it stands. The constants below are filled by position, so a new field needs
// its value in the same place in each of them.
struct ListSection {
    const char* anchorLine;
    const char* titleCell;
    const char* description;  // the Top URLs one already ends its cell
    // True when description already carries its closing td tag, as in kTopUrls; otherwise
    // WriteListSection writes it. A wrong value closes the cell twice or not at all.
    bool descriptionEndsCell;
    const char* colour;
    const char* noun;
    ListKind kind;
};

const ListSection kTopUrls = {
    "\n<p><a name=\"urls\"></a><hr noshade><p>\n",
    "<td colspan=3 bgcolor=\"#FFDD00\" align=\"center\"><font size=\"+1\"><b>Top URLs "
    "Requested</b></font></td>\n",
    "<td colspan=3 bgcolor=\"#FFDD00\">This report shows the most-requested pages for the days "
    "analyzed.</td>\n",
    true,
    "#FFDD00",
    "URLs",
    LIST_REQUESTS};

const ListSection kTopReferrers = {
    "\n<p><a name=\"referrers\"></a><hr noshade><p>\n",
    "<td colspan=3 bgcolor=\"#00E8E8\" align=\"center\"><font size=\"+1\"><b>Top Referrers To "
    "Your Site</b></font></td>\n",
    "<td colspan=3 bgcolor=\"#00E8E8\">This report shows the pages that visitors to your site "
    "came from.",
    false,
    "#00E8E8",
    "referrers",
    LIST_REFERRALS};

const ListSection kBrowsers = {
    "\n<p><a name=\"browsers\"></a><hr noshade><p>\n",
    "<td colspan=3 bgcolor=\"#00A0A0\" align=\"center\"><font size=\"+1\"><b>Most Common "
    "Browsers</b></font></td>\n",
    "<td colspan=3 bgcolor=\"#00A0A0\">This report shows which browsers are being used to view "
    "your site.",
    false,
    "#00A0A0",
    "browsers",
    LIST_TEXT};

const ListSection kBadUrls = {
    "\n<p><a name=\"badurls\"></a><hr noshade><p>\n",
    "<td colspan=3 bgcolor=\"#D00000\" align=\"center\"><font size=\"+1\"><b>Bad "
    "URLs</b></font></td>\n",
    "<td colspan=3 bgcolor=\"#D00000\">This report lists the requests that generated <i>404 Not "
    "Found</i> error messages (because the requested files didn't exist).",
    false,
    "#D00000",
    " bad URLs",
    LIST_REQUESTS};

const ListSection kBadReferrers = {
    "\n<p><a name=\"badreferrers\"></a><hr noshade><p>\n",
    "<td colspan=3 bgcolor=\"#C048A8\" align=\"center\"><font size=\"+1\"><b>Bad "
    "Referrers</b></font></td>\n",
    "<td colspan=3 bgcolor=\"#C048A8\">This report lists pages with invalid links to your site."
    " Click on each link to visit the page to look for the invalid link.",
    false,
    "#C048A8",
    " bad referrers",
    LIST_REFERRALS};

const ListSection kDomains = {
    "\n<p><a name=\"domains\"></a><hr noshade><p>\n",
    "<td colspan=3 bgcolor=\"#A0A048\" align=\"center\"><font size=\"+1\"><b>User Domain "
    "Analysis</b></font></td>\n",
    "<td colspan=3 bgcolor=\"#A0A048\">This report shows the domain of users viewing your site.",
    false,
    "#A0A048",
    "domains",
    LIST_TEXT};

const ListSection kDomainTypes = {
    "\n<p><a name=\"networks\"></a><hr noshade><p>\n",
    "<td colspan=3 bgcolor=\"#3399CC\" align=\"center\"><font size=\"+1\"><b>Types Of "
    "Domains</b></font></td>\n",
    "<td colspan=3 bgcolor=\"#3399CC\">This report shows the most common country or institution "
    "type of the users viewing your site.  (This is the top-level domain of the user.)",
    false,
    "#3399CC",
    "origins",
    LIST_NETWORK};

// Writes one whole list section. ReportSummary and display_list write bare rows and rely on the
// table opened here, so the closing tags must stay after both. An empty list still gives a table:
// ReportSummary writes nothing for a count of 0, and display_list puts in its "No items found"
// row. total is only the base of the percentages; it does not limit the rows.
void WriteListSection(const ReportSettings& settings, const ListSection& section, TallyList& list,
                      const SectionLimits& limits, int32_t total,
                      SummaryKind summary = SUMMARY_LIST, const BrowserShares& shares = {}) {
    fputs(section.anchorLine, Out());
    fprintf(Out(), "<center><table border=1 width=\"80%%\" cellspacing=0>\n");
    fprintf(Out(), "<tr>\n");
    fputs(section.titleCell, Out());
    fprintf(Out(), "</tr>\n");
    fprintf(Out(), "<tr>\n");
    fputs(section.description, Out());
    if (!section.descriptionEndsCell) fprintf(Out(), "</td>\n");
    fprintf(Out(), "</tr>\n");
    ReportSummary(ListDistinct(list), limits.Top, limits.TopIsPercent, limits.Greater,
                  section.colour, section.noun, summary, shares);
    display_list(settings, list, limits.Top, limits.TopIsPercent, limits.Greater, section.kind,
                 total);
    fprintf(Out(), "</table></center><p>");
}

// "://" right after the first three, four or five characters of a text of
// more than eight: an absolute URL that is linked as it stands.
bool LooksAbsolute(std::string_view name) {
    // This also keeps substr in bounds: the largest start, 5, lies within a name of nine or more
    // characters, so it cannot throw. An address of exactly eight characters, such as the http
    // scheme with a one-letter host, does not count as absolute.
    if (name.size() <= 8) return false;
    for (size_t at = 3; at <= 5; ++at) {
        if (name.substr(at, 3) == "://") return true;
    }
    return false;
}

// Opens the table row and writes its two number cells; the caller adds the item cell and has to
// close the row. A total of 0 gives 0.00% instead of a division by zero. A count of 5 in a total
// of 200 prints as 2.50%.
void WriteCountCells(const TallyItem* item, int32_t total) {
    const double share = total != 0 ? 100.0 * item->count / total : 0.0;
    fprintf(Out(), "<tr><td align=center>%ld</td><td align=center>%0.2f%%</td>",
            static_cast<long>(item->count), share);
}

// Writes a row for a URL, followed in the same cell by the referrers in the entry's sublist. The
// sublist is printed in full: the section's limits are not applied to it.
void WriteRequestEntry(const ReportSettings& settings, TallyItem* item, int32_t total) {
    WriteCountCells(item, total);
    const std::string_view name(item->name);
    fprintf(Out(), "<td>");
    if (LooksAbsolute(name)) {
        WriteLinkOrText(name, name);
    } else {
        // The link gets HomeURL in front, while the visible text stays the logged name. Nothing is
        // inserted between the two, so a separating slash has to come from one of them.
        std::string target(settings.HomeURL);
        target += name;
        WriteLinkOrText(target, name);
    }
    if (item->sublist) {
        // Sorting can change which entry comes first, so the new head goes back into the item;
        // otherwise entries now placed before the old head could no longer be reached from it.
        item->sublist = SortList(item->sublist);
        fprintf(Out(), "\n<font size=\"-1\" face=\"Arial,Helv\">");
        for (const TallyItem* sub = item->sublist; sub; sub = sub->next) {
            fprintf(Out(), "<br>\n&nbsp;&nbsp;<i>%ld&nbsp;referrer", static_cast<long>(sub->count));
            if (sub->count > 1) fprintf(Out(), "s");
            fprintf(Out(), "&nbsp;from:&nbsp;");
            WriteLinkOrText(sub->name, sub->name);
            fprintf(Out(), "</i>");
        }
        fprintf(Out(), "\n</font>\n");
    }
    fprintf(Out(), "</td></tr>\n");
}

// A bar chart table around rows written by the caller.
void WriteChartHead(const char* anchorLine, const char* titleCell, const char* description) {
    // The description comes without its closing td tag, which is added here. The table stays open,
    // and the calling section closes it at its end.
    fputs(anchorLine, Out());
    fprintf(Out(), "<center><table border=1 width=\"80%%\" cellspacing=0>\n");
    fprintf(Out(), "<tr>\n");
    fputs(titleCell, Out());
    fprintf(Out(), "</tr>\n");
    fprintf(Out(), "<tr>\n");
    fputs(description, Out());
    fprintf(Out(), "</td>\n");
    fprintf(Out(), "</tr>\n");
}

// Opens a second table inside one cell of the section's table, so the three chart columns do not
// touch the one-column heading above. After the last bar the caller has to close this table, its
// cell and its row, but not when WriteNoChartItems was used instead.
void WriteChartTableOpen(const char* unit) {
    fprintf(Out(), "<tr>\n<td bgcolor=\"#FFFFCC\">\n<table border=0 width=\"100%%\">\n");
    fprintf(Out(),
            "<tr>\n<td align=right><b>%s</b></td>\n<td align=center><b>%% of "
            "Total</b></td>\n<td><b>Number of Hits</b></td>\n</tr>\n",
            unit);
}

void WriteNoChartItems() { fprintf(Out(), "<tr>\n<td><b><i>No items found</i></b></td>\n</tr>\n"); }

// The share cell, the bar (when the counter is not 0) and the count.
void WriteChartValue(const ReportSettings& settings, int32_t counter, int32_t total, int32_t max,
                     const char* colour) {
    // The percentage is a part of total, while the bar below is scaled to max, so the longest bar
    // need not stand for 100%.
    const double share = total != 0 ? 100.0 * counter / total : 0.0;
    fprintf(Out(), "<td align=center>%.0f%%</td>\n", share);
    fprintf(Out(), "<td>");
    // The test on max guards the division. The largest counter gets 300 pixels and the others
    // their proportion, cut to a whole pixel: with max 200, a counter of 50 gives 0.25 * 300 = 75.
    // The cast to double has to come before the division, since an integer one would give 0 for
    // counters below max.
    if (counter != 0 && max > 0) {
        const int width = static_cast<int>(static_cast<double>(counter) / max * 300.0);
        fprintf(Out(), "<img src=\"");
        WriteEscaped(settings.TallyweavePath);
        // colour is the start of the image's file name: "red" asks for red2x5.gif under
        // TallyweavePath, so a new colour needs an image of that name.
        fprintf(Out(), "/%s2x5.gif\" height=\"5\" width=\"%d\">&nbsp;", colour, width);
    }
    fprintf(Out(), "%ld\n", static_cast<long>(counter));
    // Ends the row that the caller opened with its label cell.
    fprintf(Out(), "</td></tr>\n");
}

const char* WeekendColour(int wday) { return (wday == 0 || wday == 6) ? "blue" : "red"; }

}  // namespace

// Only puts the limits into words; the rows are cut by display_list and display_keywords, so a
// change to the meaning of a limit has to be made there as well.
void ReportSummary(int32_t count, int32_t top, int32_t topIsPercent, int32_t greater,
                   const char* colour, const char* noun, SummaryKind kind,
                   const BrowserShares& shares) {
    if (count == 0) return;
    // With top and greater both -1 the first clause of allShown holds too, so the limits sentence
    // is left out either way. What this flag adds is to keep back the "All are shown" remark.
    const bool noLimits = top == -1 && greater == -1;
    const bool allShown = (top <= 0 && greater <= 1) || (count <= top && topIsPercent == 0) ||
                          (topIsPercent != 0 && top >= 100);
    const bool phrases = kind == SUMMARY_PHRASES;

    fprintf(Out(), "<tr>\n");
    fprintf(Out(), "<td bgcolor=\"%s\" align=\"center\" width=\"10%%\"><b>Summary:</b></td>\n",
            colour);
    // The label takes one column and the text spans the rest: one of two in the phrases table, two
    // of three in the list tables.
    fprintf(Out(), "<td colspan=%c bgcolor=\"%s\">", phrases ? '1' : '2', colour);
    // For more than 10 entries, top 10, greater 5 and the noun "URLs", the pieces read "This
    // report shows the top 10 URLs with at least 5 requests." As a percentage the middle becomes
    // "the top 10% of URLs", and with top 0 it becomes "all URLs".
    if (!noLimits && !allShown) {
        fprintf(Out(), "This report shows");
        if (top > 0) {
            fprintf(Out(), " the top %d", top);
            if (topIsPercent != 0) fprintf(Out(), "%% of");
        } else {
            fprintf(Out(), " all");
        }
        fprintf(Out(), " %s", noun);
        if (greater > 1) {
            fprintf(Out(), " with at least %d requests.", greater);
        } else {
            fprintf(Out(), " requested.");
        }
        fprintf(Out(), "<br>\n");
    }
    fprintf(Out(), "<b>%ld</b> distinct %s were found.", static_cast<long>(count), noun);
    if (allShown && !noLimits) fprintf(Out(), "  All are shown in the report.");
    if (kind == SUMMARY_BROWSERS) {
        // Shares below 1% become 0, because %0.0f alone would round some of them up: 3 of 400 is
        // 0.75%, which would print as 1% but is shown as 0%. The count printed beside it stays
        // exact. With no hits at all the result is 0 rather than a division by zero.
        auto shareOf = [&shares](int32_t counter) {
            if (shares.Hits == 0) return 0.0;
            const double share = 100.0 * counter / shares.Hits;
            return share < 1.0 ? 0.0 : share;
        };
        fprintf(Out(),
                "<br>\n<b>%ld</b> of the requests (<b>%0.0f%%</b>) were from versions of Netscape "
                "Navigator-brand browsers.",
                static_cast<long>(shares.Nav), shareOf(shares.Nav));
        fprintf(Out(),
                "<br>\n<b>%ld</b> of the requests (<b>%0.0f%%</b>) were from versions of Microsoft "
                "Internet Explorer.",
                static_cast<long>(shares.Msie), shareOf(shares.Msie));
    }
    fprintf(Out(), "</td>\n");
    fprintf(Out(), "</tr>\n");
}

// Sorts, then walks the list once and stops at the first row outside the limits. This relies on
// the shown rows standing first with falling counts; the entries behind them may be in any order,
// so the walk must not go on past a break.
void display_list(const ReportSettings& settings, TallyList& tally, int32_t top,
                  int32_t topIsPercent, int32_t greater, ListKind kind, int32_t total) {
    // Points at the head field and not at the entry, so the assignment after the sort replaces the
    // list's own head.
    TallyItem** list = &tally.head;
    if (!*list || (*list)->name[0] == '\0') {
        fprintf(Out(), "<tr>\n<td colspan=\"3\"><i><b>No items found</b></i></td>\n</tr>\n");
        return;
    }
    // A negative Top sets no limit: every row is listed, as the summary says.
    if (top < 0) top = 0;
    const int64_t distinct = ListDistinct(tally);
    // Rounds down: 45 distinct entries with top 10 give 450 / 100 = 4 rows. The 64-bit operand
    // keeps the product from overflowing. The value counts only when topIsPercent is set.
    const int64_t percentLimit = distinct * top / 100;

    // Only the rows shown need their order.
    const ShownPart part = ListShownPart(SectionLimits{1, top, greater, topIsPercent}, distinct);
    *list = SortListFirstByIndex(tally.info, *list, part.first, part.least);
    fprintf(Out(), "<tr><td align=\"center\" width=\"10%%\"><b>Quantity</b></td>");
    fprintf(Out(), "<td align=\"center\" width=\"10%%\"><b>%% of Total</b></td>");
    fprintf(Out(), "<td><b>Item</b></td></tr>\n");

    const bool network = kind == LIST_NETWORK;
    const bool referrals = kind == LIST_REFERRALS;
    const bool requests = kind == LIST_REQUESTS;
    int64_t rank = 0;
    for (TallyItem* item = *list; item; item = item->next) {
        ++rank;
        // The first count below greater ends the table, since later ones are no larger. A greater
        // of 0 or less stops no count that is not negative.
        if (item->count < greater) break;
        // A top of 0 means no limit and skips this test, which is why negative values became 0
        // above. rank already includes this row, so with top 10 the eleventh row breaks.
        if (top != 0 && rank > (topIsPercent != 0 ? percentLimit : top)) break;

        if (network) {
            // The description may be longer than the entry's own key, so it
            // is looked up in a full-size copy.
            char resolved[TEXT_KEY];
            CopyText(resolved, item->name);
            ResolveItem(resolved, settings.NetworksFile);
            WriteCountCells(item, total);
            fprintf(Out(), "<td>");
            WriteEscaped(resolved);
            fprintf(Out(), "</td></tr>\n");
        } else if (referrals) {
            WriteCountCells(item, total);
            fprintf(Out(), "<td>");
            WriteLinkOrText(item->name, item->name);
            fprintf(Out(), "</td></tr>\n");
        } else if (requests) {
            WriteRequestEntry(settings, item, total);
        } else {
            WriteCountCells(item, total);
            fprintf(Out(), "<td>");
            WriteEscaped(item->name);
            fprintf(Out(), "</td></tr>\n");
        }
    }
}

void ShowTopUrls(const ReportSettings& settings, AnalysisTallies& t) {
    WriteListSection(settings, kTopUrls, t.UrlList, settings.Requests, t.UrlHits);
}

void ShowTopReferrers(const ReportSettings& settings, AnalysisTallies& t) {
    WriteListSection(settings, kTopReferrers, t.ReferrerList, settings.Referrals, t.ReferralHits);
}

// BrowserShares is filled by position, so BrowserHits, the base of both shares, has to come first;
// it is also the total behind the rows' percentages. ShowBrowserFamilies runs after the table is
// closed, so what it writes stands outside it.
void ShowBrowsers(const ReportSettings& settings, AnalysisTallies& t) {
    const BrowserShares shares{t.BrowserHits, t.NavCount, t.MsieCount};
    WriteListSection(settings, kBrowsers, t.BrowserList, settings.Browser, t.BrowserHits,
                     SUMMARY_BROWSERS, shares);
    ShowBrowserFamilies(t.Families);
}

// The percentages are taken of UrlHits, as in ShowTopUrls, so a bad URL's share is not its part of
// the bad requests alone.
void ShowBadUrls(const ReportSettings& settings, AnalysisTallies& t) {
    WriteListSection(settings, kBadUrls, t.BadUrlList, settings.BadURLs, t.UrlHits);
}

// Divides by UrlHits, unlike ShowTopReferrers, which uses ReferralHits, so shares in the two
// referrer tables do not compare directly.
void ShowBadReferrers(const ReportSettings& settings, AnalysisTallies& t) {
    WriteListSection(settings, kBadReferrers, t.BadReferrerList, settings.BadReferrers, t.UrlHits);
}

void ShowDomains(const ReportSettings& settings, AnalysisTallies& t) {
    WriteListSection(settings, kDomains, t.DomainList, settings.Domain, t.DomainHits);
}

void ShowDomainTypes(const ReportSettings& settings, AnalysisTallies& t) {
    WriteListSection(settings, kDomainTypes, t.DomainTypeList, settings.Network, t.DomainTypeHits);
}

// Writes rows for the two-column table that ShowSearchPhrases has opened, so it cannot stand
// alone. The limits are applied to this engine's list by itself.
void display_keywords(const ReportSettings& settings, TallyList& tally, int32_t length,
                      int32_t engine, int32_t total) {
    TallyItem** list = &tally.head;
    // An engine without phrases leaves no trace, not even a heading. length serves only this test.
    if (length == 0 || !*list || (*list)->name[0] == '\0') return;
    // engine indexes Search_Href and Search_Name below, so a number out of range has to stop here.
    if (engine < 0 || engine >= SEARCH_ENGINE_COUNT) return;

    // Computed from the whole list before any limit cuts it: 30 hits in a total of 120 give 25%.
    const double share = total != 0 ? 100.0 * ListHits(tally) / total : 0.0;
    fprintf(Out(),
            "<tr>\n<td colspan=2 align=\"left\" bgcolor=\"#40C080\">&nbsp;<i>Results from <a "
            "href=\"http://");
    // The scheme has already been written, so a Search_Href entry must not bring its own.
    fprintf(Out(), "%s\" target=\"_blank\">%s</a>:", Search_Href[engine], Search_Name[engine]);
    fprintf(Out(), " (%0.0f%% of known searches)</i></td>\n</tr>\n", share);

    const ShownPart part = PhrasesShownPart(settings.Search);
    *list = SortListFirstByIndex(tally.info, *list, part.first, part.least);
    // A negative Top sets no limit, like 0.
    const int32_t top = settings.Search.Top;
    // Starts again with each call, so a Top of 10 allows up to ten phrases per engine, not ten in
    // the section.
    int32_t rank = 0;
    for (TallyItem* item = *list; item; item = item->next) {
        ++rank;
        if (item->count < settings.Search.Greater) break;
        if (top > 0 && rank > top) break;
        fprintf(Out(), "<tr>\n<td align=\"center\">%ld</td>\n<td>", static_cast<long>(item->count));
        WriteEscaped(item->name);
        fprintf(Out(), "</td>\n</tr>\n");
    }
}

void ShowSearchPhrases(const ReportSettings& settings, AnalysisTallies& t) {
    // Adds up the engines' separate lists, so a phrase that stands in two of them counts twice.
    int32_t n = 0;
    for (const TallyList& list : t.SearchLists) n += ListDistinct(list);
    // Without phrases the table has one column, as no heading row follows and ReportSummary writes
    // nothing for 0. With phrases it has two, and the title and description have to span both.
    const char c = n > 0 ? '2' : '1';

    fprintf(Out(), "\n<p><a name=\"search\"></a><hr noshade><p>\n");
    fprintf(Out(), "<center><table border=1 width=\"80%%\" cellspacing=0>\n");
    fprintf(Out(), "<tr>\n");
    fprintf(Out(),
            "<td colspan=%c bgcolor=\"#40C080\" align=\"center\"><font size=\"+1\"><b>Search "
            "Phrases</b></font></td>\n",
            c);
    fprintf(Out(), "</tr>\n");
    fprintf(Out(), "<tr>\n");
    fprintf(Out(),
            "<td colspan=%c bgcolor=\"#40C080\">This report shows the phrases submitted to the "
            "popular search engines by users looking for your site's content.",
            c);
    fprintf(Out(), "</td>\n");
    fprintf(Out(), "</tr>\n");
    ReportSummary(n, settings.Search.Top, settings.Search.TopIsPercent, settings.Search.Greater,
                  "#40C080", "phrases", SUMMARY_PHRASES, {});
    if (n == 0) {
        fprintf(Out(), "<tr>\n<td><b><i>No search phrases found</i></b></td>\n</tr>\n");
    } else {
        fprintf(Out(), "<tr>\n<td align=\"center\" width=\"10%%\"><b>Quantity</b></td>");
        fprintf(Out(), "<td><b>Phrase</b></td></tr>\n");
        for (int engine = 0; engine < SEARCH_ENGINE_COUNT; ++engine) {
            TallyList& list = t.SearchLists[engine];
            display_keywords(settings, list, ListDistinct(list), engine, t.SearchHits);
        }
    }
    fprintf(Out(), "</table></center><p>");
}

void ShowDailyTotals(const ReportSettings& settings, const AnalysisTallies& t) {
    WriteChartHead("\n<p><a name=\"daily\"></a><hr noshade><p>\n",
                   "<td bgcolor=\"#CC9966\" align=\"center\"><font size=\"+1\"><b>Daily "
                   "Totals</b></font></td>\n",
                   "<td bgcolor=\"#CC9966\">This report shows how many hits your site received "
                   "on each day.");
    // The 366 slots leave room for a leap year. The maximum serves twice: 0 means there is nothing
    // to draw, and any other value sets the scale of the bars.
    const int32_t max = LargestCounter(t.DailyHits, 366);
    if (max == 0) {
        WriteNoChartItems();
    } else {
        WriteChartTableOpen("Day");
        const int order = ZidarIre_GetDateFormat();
        // Codes 3, 4 and 6 put the month first, so 4 July is 7/4 with them and 4/7 with the
        // others. ShowVisitors tests the same three codes and has to change together with this.
        const bool monthFirst = order == 3 || order == 4 || order == 6;

        for (const RangeDay& d : DaysOfRange(t)) {
            fprintf(Out(), "<tr><td align=\"right\">");
            fprintf(Out(), "<font size=\"-1\">%s</font>&nbsp;", kDayAbbrev[d.wday]);
            if (monthFirst) {
                fprintf(Out(), "%d/%d</td>\n", d.month, d.mday);
            } else {
                fprintf(Out(), "%d/%d</td>\n", d.mday, d.month);
            }
            // The counter is picked by the day of the year, not by the position in the range, so a
            // range starting in March does not begin at the first slot.
            WriteChartValue(settings, t.DailyHits[d.yday], t.DailyTotal, max,
                            WeekendColour(d.wday));
        }
        fprintf(Out(), "</table></td>\n</tr>\n");
    }
    fprintf(Out(), "</table></center><p>");
}

void ShowWeekdayHits(const ReportSettings& settings, const AnalysisTallies& t) {
    WriteChartHead("\n<p><a name=\"weekly\"></a><hr noshade><p>\n",
                   "<td bgcolor=\"#FFCC99\" align=\"center\"><font size=\"+1\"><b>Hits Per Day of "
                   "Week</b></font></td>\n",
                   "<td bgcolor=\"#FFCC99\">This report shows how hits to your site are "
                   "distributed throughout the week.");
    const int32_t max = LargestCounter(t.WeekdayHits, 7);
    if (max == 0) {
        WriteNoChartItems();
    } else {
        WriteChartTableOpen("Day");
        // kDayName, WeekdayHits and WeekendColour have to share one numbering, in which 0 and 6
        // are the weekend.
        for (int wday = 0; wday < 7; ++wday) {
            fprintf(Out(), "<tr><td align=right>");
            fprintf(Out(), "%s</td>\n", kDayName[wday]);
            WriteChartValue(settings, t.WeekdayHits[wday], t.WeekdayTotal, max,
                            WeekendColour(wday));
        }
        fprintf(Out(), "</table></td>\n</tr>\n");
    }
    fprintf(Out(), "</table></center><p>");
}

void ShowHourlyHits(const ReportSettings& settings, const AnalysisTallies& t) {
    WriteChartHead("\n<p><a name=\"hourly\"></a><hr noshade><p>\n",
                   "<td bgcolor=\"#CC6666\" align=\"center\"><font size=\"+1\"><b>Hits Per "
                   "Hour</b></font></td>\n",
                   "<td bgcolor=\"#CC6666\">This report shows how hits to your site are "
                   "distributed throughout the day.");
    const int32_t max = LargestCounter(t.HourlyHits, 24);
    if (max == 0) {
        WriteNoChartItems();
    } else {
        WriteChartTableOpen("Hour");
        for (int hour = 0; hour < 24; ++hour) {
            fprintf(Out(), "<tr><td align=right>");
            // Turns 0 to 23 into a 12-hour clock. Hours 0 and 12 need their own cases, as the
            // arithmetic would give "0 am" and "0 pm"; 13 becomes 1 pm and 23 becomes 11 pm.
            if (hour == 0) {
                fprintf(Out(), "12&nbsp;am");
            } else if (hour < 12) {
                fprintf(Out(), "%d&nbsp;am", hour);
            } else if (hour == 12) {
                fprintf(Out(), "12&nbsp;pm");
            } else {
                fprintf(Out(), "%d&nbsp;pm", hour - 12);
            }
            fprintf(Out(), "</td>\n");
            WriteChartValue(settings, t.HourlyHits[hour], t.HourlyTotal, max, "red");
        }
        fprintf(Out(), "</table></td>\n</tr>\n");
    }
    fprintf(Out(), "</table></center><p>");
}
