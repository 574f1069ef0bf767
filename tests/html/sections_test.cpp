/*
 * Checks the sections of a report: the summary row, the ranked lists, the charts by day, hour and
 * weekday, and the search phrases. List tests build a real list with add_item and then display it
 * under different limits, while chart tests write counters, totals and a date range straight into
 * the tallies. In both cases CapturePage collects the HTML, which is compared whole or searched
 * for rows. The list fixtures share the global gListInfo, so they empty it before a test and
 * destroy its contents afterwards.
 */
#include "html/sections.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "analysis/logs.h"
#include "base/levelled.h"
#include "base/local_time.h"
#include "base/settings.h"
#include "base/text.h"
#include "capture.h"
#include "intake/cgi_lib.h"
#include "tally/list.h"

namespace {

// Counts the places where piece starts. The search resumes one character after each match, so
// overlapping matches would count separately. An empty piece must not be passed, as it would match
// at every position.
size_t Count(const std::string& text, const std::string& piece) {
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

// Inputs of one ReportSummary call with the text expected in its cell. A top of 10 means ten rows,
// or 10% of the rows when topIsPercent is 1.
struct SummaryCase {
    int32_t count, top, topIsPercent, greater;
    const char* noun;
    const char* sentences;  // the cell's content
};

TEST(ReportSummary, SentencesForEachLimit) {
    // The limits are named only when they can leave something out. Five items under a top of 10,
    // or under 100%, are reported as all shown, even with a minimum of 3. Zero for both limits
    // also says that all are shown, while -1 for both gives the count alone. The noun is inserted
    // as it stands, so the leading blank of " bad URLs" shows up as two blanks.
    const SummaryCase cases[] = {
        {57, 10, 0, 5, "URLs",
         "This report shows the top 10 URLs with at least 5 requests.<br>\n<b>57</b> distinct URLs "
         "were found."},
        {57, 25, 1, 0, "URLs",
         "This report shows the top 25% of URLs requested.<br>\n<b>57</b> distinct URLs were "
         "found."},
        {57, 0, 0, 0, "URLs", "<b>57</b> distinct URLs were found.  All are shown in the report."},
        {57, 10, 0, 0, " bad URLs",
         "This report shows the top 10  bad URLs requested.<br>\n<b>57</b> distinct  bad URLs were "
         "found."},
        {57, -1, 0, -1, "URLs", "<b>57</b> distinct URLs were found."},
        {57, 0, 0, 3, "URLs",
         "This report shows all URLs with at least 3 requests.<br>\n<b>57</b> distinct URLs were "
         "found."},
        {5, 10, 0, 3, "URLs", "<b>5</b> distinct URLs were found.  All are shown in the report."},
        {5, 100, 1, 3, "URLs", "<b>5</b> distinct URLs were found.  All are shown in the report."},
    };
    for (const SummaryCase& c : cases) {
        const std::string row = CapturePage(
            [&] { ReportSummary(c.count, c.top, c.topIsPercent, c.greater, "#FFDD00", c.noun); });
        EXPECT_EQ(row, std::string("<tr>\n<td bgcolor=\"#FFDD00\" align=\"center\" "
                                   "width=\"10%\"><b>Summary:</b></td>\n<td colspan=2 "
                                   "bgcolor=\"#FFDD00\">") +
                           c.sentences + "</td>\n</tr>\n")
            << c.count << " " << c.top << " " << c.greater;
    }
    // With nothing counted there is no row at all, not even an empty one.
    EXPECT_EQ(CapturePage([] { ReportSummary(0, 10, 0, 0, "#FFDD00", "URLs"); }), "");
    // The phrase table has two columns where the others have three, so the cell beside the label
    // spans one column instead of two.
    EXPECT_NE(CapturePage([] {
                  ReportSummary(3, 0, 0, 0, "#40C080", "phrases", SUMMARY_PHRASES);
              }).find("<td colspan=1 bgcolor=\"#40C080\">"),
              std::string::npos);
}

TEST(ReportSummary, BrowserSharesBelowOnePercentAreZero) {
    // The first number is the total that the other two are shares of. The percentages are cut, not
    // rounded: 6 * 100 / 1000 gives 0 and 14 * 100 / 1000 gives 1.
    const BrowserShares shares{1000, 6, 14};  // 0.6 % and 1.4 %
    const std::string row = CapturePage(
        [&] { ReportSummary(2, 0, 0, 0, "#00A0A0", "browsers", SUMMARY_BROWSERS, shares); });
    EXPECT_NE(row.find("<br>\n<b>6</b> of the requests (<b>0%</b>) were from versions of Netscape "
                       "Navigator-brand browsers."),
              std::string::npos);
    EXPECT_NE(row.find("<br>\n<b>14</b> of the requests (<b>1%</b>) were from versions of "
                       "Microsoft Internet Explorer."),
              std::string::npos);
}

// Builds one list and shows it under the limits a test asks for. head and info are references to
// the members of list, so whatever init_list and add_item change through them is what display_list
// sees. They must stay declared after list, which they are bound to.
class DisplayListTest : public ::testing::Test {
   protected:
    void SetUp() override {
        initialize(settings, env);
        CopyText(settings.HomeURL, "http://www.example.com");
        // gListInfo is global, so what an earlier test left in it is dropped before init_list
        // runs.
        gListInfo.first = gListInfo.last = nullptr;
        init_list(&head, &info, "Top URLs");
    }
    void TearDown() override {
        destroy(head);
        destroyListInfo();
    }
    // Each call counts the key once more, so times becomes the quantity shown for it; zero adds
    // nothing. A subkey is counted under its key in the same way.
    void Add(const char* key, int times, const char* subkey = nullptr) {
        for (int i = 0; i < times; ++i) add_item(&head, info, key, subkey, nullptr, 0);
    }
    // total is only the base of the percentage column. It is not worked out from the list, so a
    // test must pass a number that fits its items.
    std::string Show(int32_t top, int32_t pct, int32_t greater, ListKind kind, int32_t total) {
        return CapturePage([&] { display_list(settings, list, top, pct, greater, kind, total); });
    }
    ReportSettings settings;
    CgiEnvironment env;
    TallyList list{};
    TallyItem*& head = list.head;
    ListInfo*& info = list.info;
};

TEST_F(DisplayListTest, EmptyListSaysNoItems) {
    EXPECT_EQ(Show(0, 0, 0, LIST_TEXT, 0),
              "<tr>\n<td colspan=\"3\"><i><b>No items found</b></i></td>\n</tr>\n");
}

TEST_F(DisplayListTest, TextRowsSortedWithTiesInDescendingKeyOrder) {
    Add("apple", 5);
    Add("banana", 5);
    Add("cherry", 5);
    Add("<script>", 7);
    // The total is 7 + 5 + 5 + 5 = 22, so 7 gives 31.82% and 5 gives 22.73%. The three equal items
    // went in alphabetically and must come out the other way round.
    EXPECT_EQ(
        Show(0, 0, 0, LIST_TEXT, 22),
        "<tr><td align=\"center\" width=\"10%\"><b>Quantity</b></td><td align=\"center\" "
        "width=\"10%\"><b>% of Total</b></td><td><b>Item</b></td></tr>\n"
        "<tr><td align=center>7</td><td align=center>31.82%</td><td>&lt;script&gt;</td></tr>\n"
        "<tr><td align=center>5</td><td align=center>22.73%</td><td>cherry</td></tr>\n"
        "<tr><td align=center>5</td><td align=center>22.73%</td><td>banana</td></tr>\n"
        "<tr><td align=center>5</td><td align=center>22.73%</td><td>apple</td></tr>\n");
}

TEST_F(DisplayListTest, TopPercentTopAndGreaterLimits) {
    for (int i = 0; i < 25; ++i) {
        char key[8];
        snprintf(key, sizeof key, "k%02d", i);
        // The 25 keys get the quantities 1 to 5 in turn, so each quantity occurs five times. A
        // minimum of 3 therefore leaves 3 * 5 = 15 rows.
        Add(key, 1 + i % 5);
    }
    // Only data rows match this text: the heading row writes its align attribute with quotes.
    const std::string rows = "<tr><td align=center>";
    EXPECT_EQ(Count(Show(10, 1, 0, LIST_TEXT, 100), rows), 2u);  // 25 * 10 / 100
    EXPECT_EQ(Count(Show(3, 0, 0, LIST_TEXT, 100), rows), 3u);
    EXPECT_EQ(Count(Show(0, 0, 3, LIST_TEXT, 100), rows), 15u);  // counts 3, 4, 5
    EXPECT_EQ(Count(Show(0, 0, 0, LIST_TEXT, 100), rows), 25u);
    // A negative Top lists every row, as the summary's "no limits" says.
    EXPECT_EQ(Count(Show(-1, 0, -1, LIST_TEXT, 100), rows), 25u);
    EXPECT_EQ(Count(Show(-5, 1, 0, LIST_TEXT, 100), rows), 25u);
}

TEST_F(DisplayListTest, TopPercentOfShortListShowsOnlyTheHeading) {
    for (const char* key : {"a", "b", "c", "d", "e", "f", "g", "h", "i"}) Add(key, 1);
    // A percentage that works out at zero rows is not taken as a Top of 0, which would list all
    // nine.
    const std::string shown = Show(10, 1, 0, LIST_TEXT, 9);  // 9 * 10 / 100 = 0
    EXPECT_NE(shown.find("<b>Item</b>"), std::string::npos);
    EXPECT_EQ(Count(shown, "<tr><td align=center>"), 0u);
}

TEST_F(DisplayListTest, RequestLinksAndReferrerSubLists) {
    // The subkey is the referrer. The item's own quantity rises with each call too, so after the
    // two calls for the second referrer /index.html stands at 6, with 4 and 2 beneath it.
    Add("/index.html", 4, "http://a.example.org/links.html");
    Add("/index.html", 0);
    add_item(&head, info, "/index.html", "http://b.example.org/", nullptr, 0);
    add_item(&head, info, "/index.html", "http://b.example.org/", nullptr, 0);
    // A full address is linked as it is, without the home URL in front, even though it lies on the
    // same site.
    Add("http://www.example.com/abs.html", 2);
    Add("/short", 1);
    Add("ftp://x", 1);
    const std::string shown = Show(0, 0, 0, LIST_REQUESTS, 10);
    EXPECT_NE(shown.find("<td><a href=\"http://www.example.com/index.html\" "
                         "target=\"_blank\">/index.html</a>\n<font size=\"-1\" face=\"Arial,Helv\">"
                         "<br>\n&nbsp;&nbsp;<i>4&nbsp;referrers&nbsp;from:&nbsp;<a "
                         "href=\"http://a.example.org/links.html\" "
                         "target=\"_blank\">http://a.example.org/links.html</a></i>"
                         "<br>\n&nbsp;&nbsp;<i>2&nbsp;referrers&nbsp;from:&nbsp;<a "
                         "href=\"http://b.example.org/\" "
                         "target=\"_blank\">http://b.example.org/</a></i>\n</font>\n</td></tr>\n"),
              std::string::npos)
        << shown;
    EXPECT_NE(shown.find("<td><a href=\"http://www.example.com/abs.html\" "
                         "target=\"_blank\">http://www.example.com/abs.html</a></td></tr>\n"),
              std::string::npos);
    EXPECT_NE(shown.find("<a href=\"http://www.example.com/short\" target=\"_blank\">/short</a>"),
              std::string::npos);
    // "ftp://x" is too short to count as absolute: it is prefixed.
    EXPECT_NE(shown.find("href=\"http://www.example.comftp://x\""), std::string::npos);
}

// Without a home URL in front, a request that is no site path or safe
// address is shown as text.
TEST_F(DisplayListTest, RequestWithoutSafeTargetIsText) {
    // With a home URL every request would be prefixed and so lead to the site. Without one the
    // request itself becomes the link target, so its form has to be checked.
    settings.HomeURL[0] = '\0';
    Add("javascript:alert(1)//", 1);
    // Two leading slashes name another host to a browser, so this is no path on the site although
    // it starts with one.
    Add("//evil.example/x", 1);
    Add("/fine.html", 1);
    const std::string shown = Show(0, 0, 0, LIST_REQUESTS, 3);
    EXPECT_NE(shown.find("<td>javascript:alert(1)//</td></tr>\n"), std::string::npos);
    EXPECT_NE(shown.find("<td>//evil.example/x</td></tr>\n"), std::string::npos);
    EXPECT_NE(shown.find("<td><a href=\"/fine.html\" target=\"_blank\">/fine.html</a></td></tr>\n"),
              std::string::npos);
    // Exactly one link in the whole output shows that the other two requests are not linked
    // elsewhere either.
    EXPECT_EQ(Count(shown, "<a href"), 1u);
}

TEST_F(DisplayListTest, OneReferrerIsSingular) {
    add_item(&head, info, "/gone.html", "http://c.example.org/", nullptr, 0);
    EXPECT_NE(Show(0, 0, 0, LIST_REQUESTS, 1).find("<i>1&nbsp;referrer&nbsp;from:"),
              std::string::npos);
}

TEST_F(DisplayListTest, ReferralsLinkOnlySafeSchemes) {
    // Ampersands and quotes are legal input here and are escaped both in the href and in the
    // visible text, so the quote cannot end the attribute.
    Add("http://www.example.org/a?x=1&y=\"2\"", 2);
    // Other schemes are still listed, escaped, but as plain text, so a click on the report cannot
    // run them.
    Add("javascript:alert('x')", 1);
    Add("data:text/html,<b>", 1);
    const std::string shown = Show(0, 0, 0, LIST_REFERRALS, 4);
    EXPECT_NE(shown.find("<td><a href=\"http://www.example.org/a?x=1&amp;y=&quot;2&quot;\" "
                         "target=\"_blank\">http://www.example.org/a?x=1&amp;y=&quot;2&quot;</a>"
                         "</td></tr>\n"),
              std::string::npos);
    EXPECT_NE(shown.find("<td>javascript:alert(&#39;x&#39;)</td></tr>\n"), std::string::npos);
    EXPECT_NE(shown.find("<td>data:text/html,&lt;b&gt;</td></tr>\n"), std::string::npos);
    EXPECT_EQ(Count(shown, "<a href"), 1u);
}

// The charts are drawn from zeroed tallies, in which a test sets just the counters it needs. The
// totals have to be set as well, since the percentages are taken from them and not from the sum of
// the counters.
class ChartTest : public ::testing::Test {
   protected:
    void SetUp() override {
        initialize(settings, env);
        CopyText(settings.TallyweavePath, "/tw");
        ResetLevelledSettings();
    }
    // Ranges are built in local time, so the expected day names and dates hold in whatever time
    // zone the test runs.
    static time_t Day(int y, int m, int d, int h, int mi, int s) {
        return LocalTime(y, m, d, h, mi, s);
    }
    ReportSettings settings;
    CgiEnvironment env;
    AnalysisTallies t{};
};

TEST_F(ChartTest, FridayToMondayGivesFourDailyRows) {
    // 7 January 2000 was a Friday.
    t.RangeStart = Day(2000, 1, 7, 0, 0, 0);
    t.RangeEnd = Day(2000, 1, 10, 23, 59, 59);
    // DailyHits is indexed by day of the year from zero, so 7 January is entry 6.
    t.DailyHits[6] = 10;  // Fri 7 Jan
    t.DailyHits[7] = 5;   // Sat
    t.DailyHits[9] = 3;   // Mon (Sun has none)
    t.DailyTotal = 18;
    const std::string chart = CapturePage([&] { ShowDailyTotals(settings, t); });
    // Percentages are rounded: 10 of 18 is 56%, 5 is 28% and 3 is 17%, which add up to 101. Bars
    // are scaled to the busiest day, which gets 300: 5 * 300 / 10 is 150 and 3 * 300 / 10 is 90.
    // Sunday has no hits but keeps its row, with a plain 0 in place of a bar. Saturday's bar is
    // blue and the working days' bars are red.
    EXPECT_EQ(chart,
              "\n<p><a name=\"daily\"></a><hr noshade><p>\n"
              "<center><table border=1 width=\"80%\" cellspacing=0>\n<tr>\n"
              "<td bgcolor=\"#CC9966\" align=\"center\"><font size=\"+1\"><b>Daily "
              "Totals</b></font></td>\n</tr>\n<tr>\n"
              "<td bgcolor=\"#CC9966\">This report shows how many hits your site received on each "
              "day.</td>\n</tr>\n"
              "<tr>\n<td bgcolor=\"#FFFFCC\">\n<table border=0 width=\"100%\">\n"
              "<tr>\n<td align=right><b>Day</b></td>\n<td align=center><b>% of Total</b></td>\n"
              "<td><b>Number of Hits</b></td>\n</tr>\n"
              "<tr><td align=\"right\"><font size=\"-1\">Fri</font>&nbsp;1/7</td>\n"
              "<td align=center>56%</td>\n<td><img src=\"/tw/red2x5.gif\" height=\"5\" "
              "width=\"300\">&nbsp;10\n</td></tr>\n"
              "<tr><td align=\"right\"><font size=\"-1\">Sat</font>&nbsp;1/8</td>\n"
              "<td align=center>28%</td>\n<td><img src=\"/tw/blue2x5.gif\" height=\"5\" "
              "width=\"150\">&nbsp;5\n</td></tr>\n"
              "<tr><td align=\"right\"><font size=\"-1\">Sun</font>&nbsp;1/9</td>\n"
              "<td align=center>0%</td>\n<td>0\n</td></tr>\n"
              "<tr><td align=\"right\"><font size=\"-1\">Mon</font>&nbsp;1/10</td>\n"
              "<td align=center>17%</td>\n<td><img src=\"/tw/red2x5.gif\" height=\"5\" "
              "width=\"90\">&nbsp;3\n</td></tr>\n"
              "</table></td>\n</tr>\n</table></center><p>");
    // The fixture's reset leaves the month first; with DMY the same Monday reads 10/1.
    ZidarIre_SetDateFormat("DMY", LEVEL_FORM);
    EXPECT_NE(CapturePage([&] { ShowDailyTotals(settings, t); }).find("Mon</font>&nbsp;10/1</td>"),
              std::string::npos);
}

TEST_F(ChartTest, LeapYearCrossingUsesDayOfYear) {
    t.RangeStart = Day(2000, 12, 31, 0, 0, 0);
    t.RangeEnd = Day(2001, 1, 1, 23, 59, 59);
    // Counting from zero, 31 December is entry 365 in a leap year and 364 in others. The range
    // runs from the last entry back to entry 0, so the rows must follow the dates and not the
    // order of the array.
    t.DailyHits[365] = 4;  // 31 December of a leap year
    t.DailyHits[0] = 2;
    t.DailyTotal = 6;
    const std::string chart = CapturePage([&] { ShowDailyTotals(settings, t); });
    EXPECT_NE(chart.find("Sun</font>&nbsp;12/31</td>\n<td align=center>67%</td>\n<td><img "
                         "src=\"/tw/blue2x5.gif\" height=\"5\" width=\"300\">&nbsp;4\n"),
              std::string::npos);
    EXPECT_NE(chart.find("Mon</font>&nbsp;1/1</td>\n<td align=center>33%</td>\n<td><img "
                         "src=\"/tw/red2x5.gif\" height=\"5\" width=\"150\">&nbsp;2\n"),
              std::string::npos);
    EXPECT_EQ(Count(chart, "<tr><td align=\"right\">"), 2u);
}

// The daily counters hold one year: a range running on to the year 9999
// has the rows of a year from its start, and no more.
TEST_F(ChartTest, DailyRowsStopAYearAfterTheStartOfALongRange) {
    t.RangeStart = Day(2038, 1, 10, 0, 0, 0);
    // A date this far off needs a time_t of more than 32 bits.
    t.RangeEnd = Day(9999, 12, 31, 23, 59, 59);
    t.DailyHits[9] = 1;
    t.DailyTotal = 1;
    const std::string chart = CapturePage([&] { ShowDailyTotals(settings, t); });
    // 10 January 2038 to 10 January 2039.
    EXPECT_EQ(Count(chart, "<tr><td align=\"right\">"), 366u);
    EXPECT_NE(chart.find("&nbsp;1/20</td>"), std::string::npos);
}

TEST_F(ChartTest, HourLabelsAndEmptyCharts) {
    // Hour 0 is shown as 12 am and hour 13 as 1 pm. Noon, hour 12, must read 12 pm and not 0 pm.
    t.HourlyHits[0] = 1;
    t.HourlyHits[13] = 2;
    t.HourlyTotal = 3;
    const std::string chart = CapturePage([&] { ShowHourlyHits(settings, t); });
    EXPECT_NE(chart.find("<tr><td align=right>12&nbsp;am</td>\n<td align=center>33%</td>\n"
                         "<td><img src=\"/tw/red2x5.gif\" height=\"5\" width=\"150\">&nbsp;1\n"),
              std::string::npos);
    EXPECT_NE(chart.find("<tr><td align=right>1&nbsp;pm</td>\n<td align=center>67%</td>\n"),
              std::string::npos);
    EXPECT_NE(chart.find("<tr><td align=right>12&nbsp;pm</td>\n<td align=center>0%</td>\n<td>0\n"),
              std::string::npos);
    EXPECT_NE(chart.find("<tr><td align=right>11&nbsp;pm</td>"), std::string::npos);
    // Every hour has its row, with or without hits.
    EXPECT_EQ(Count(chart, "<tr><td align=right>"), 24u);

    // The weekday total is still zero, so the chart shows a message instead of seven empty rows,
    // and no percentage of zero is needed.
    const std::string week = CapturePage([&] { ShowWeekdayHits(settings, t); });
    EXPECT_NE(week.find("<tr>\n<td><b><i>No items found</i></b></td>\n</tr>\n</table></center><p>"),
              std::string::npos);
}

TEST_F(ChartTest, WeekdayColoursAndNames) {
    // Entry 0 is Sunday. The hits are 1 to 7, which add up to the total of 28 set below.
    for (int d = 0; d < 7; ++d) t.WeekdayHits[d] = d + 1;
    t.WeekdayTotal = 28;
    const std::string week = CapturePage([&] { ShowWeekdayHits(settings, t); });
    // Here the two roundings differ: 1 of 28 is 3.57%, rounded to 4%, but the bar of 1 * 300 / 7 =
    // 42.86 is cut to 42. The bar is blue for both weekend days.
    EXPECT_NE(week.find("<tr><td align=right>Sunday</td>\n<td align=center>4%</td>\n<td><img "
                        "src=\"/tw/blue2x5.gif\" height=\"5\" width=\"42\">&nbsp;1\n"),
              std::string::npos);
    EXPECT_NE(week.find("<tr><td align=right>Saturday</td>\n<td align=center>25%</td>\n<td><img "
                        "src=\"/tw/blue2x5.gif\" height=\"5\" width=\"300\">&nbsp;7\n"),
              std::string::npos);
    EXPECT_NE(
        week.find("Wednesday</td>\n<td align=center>14%</td>\n<td><img src=\"/tw/red2x5.gif\""),
        std::string::npos);
}

// Works like the list fixture above, with a list of search phrases whose items are added without
// subkeys and shown by display_keywords. Here too head and info refer into list and must be
// declared after it.
class KeywordsTest : public ::testing::Test {
   protected:
    void SetUp() override {
        initialize(settings, env);
        gListInfo.first = gListInfo.last = nullptr;
        init_list(&head, &info, "Google Search Phrases");
    }
    void TearDown() override {
        destroy(head);
        destroyListInfo();
    }
    void Add(const char* phrase, int times) {
        for (int i = 0; i < times; ++i) add_item(&head, info, phrase, nullptr, nullptr, 1);
    }
    ReportSettings settings;
    CgiEnvironment env;
    TallyList list{};
    TallyItem*& head = list.head;
    ListInfo*& info = list.info;
};

TEST_F(KeywordsTest, BlockWithShareAndTopPerEngine) {
    Add("widgets", 3);
    Add("<gadgets>", 1);
    Add("blue", 2);
    // The two most frequent phrases are kept, so <gadgets> with its single search drops out. The
    // share in the heading still counts it: 3 + 1 + 2 = 6 searches out of the 12 passed in make
    // 50%.
    settings.Search.Top = 2;
    const std::string block =
        CapturePage([&] { display_keywords(settings, list, list_length(head), 7, 12); });
    EXPECT_EQ(block,
              "<tr>\n<td colspan=2 align=\"left\" bgcolor=\"#40C080\">&nbsp;<i>Results from <a "
              "href=\"http://www.google.com\" target=\"_blank\">Google</a>: (50% of known "
              "searches)</i></td>\n</tr>\n"
              "<tr>\n<td align=\"center\">3</td>\n<td>widgets</td>\n</tr>\n"
              "<tr>\n<td align=\"center\">2</td>\n<td>blue</td>\n</tr>\n");
    // A negative Top lifts the limit, so the phrase left out above is listed, escaped.
    settings.Search.Top = -1;
    settings.Search.Greater = 0;
    const std::string all =
        CapturePage([&] { display_keywords(settings, list, list_length(head), 7, 12); });
    EXPECT_NE(all.find("<td>&lt;gadgets&gt;</td>"), std::string::npos);
    // The length passed in decides here: with 0 nothing is printed, not even the heading, although
    // the list still holds three phrases.
    EXPECT_EQ(CapturePage([&] { display_keywords(settings, list, 0, 7, 12); }), "");
}

}  // namespace
