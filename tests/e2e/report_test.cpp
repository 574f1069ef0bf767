// Report runs from the request to the page, over small logs made for each
// behaviour: the built program runs in a scratch directory with its own
// configuration file, as a shell command or as a CGI program.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netdb.h>

#include <cstdio>
#include <string>
#include <vector>

#include "golden_page.h"
#include "run_program.h"

namespace {

using tw_test::RunOptions;
using tw_test::RunProgram;
using tw_test::RunResult;
using tw_test::TempDir;

// The search resumes one character after each hit, so overlapping occurrences are counted too. The
// row openings counted in these tests cannot overlap.
size_t Count(const std::string& text, const std::string& piece) {
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

// One Apache combined line; "-" leaves a field empty.
std::string Line(const std::string& host, const std::string& when, const std::string& url,
                 int status = 200, int bytes = 1000, const std::string& referrer = "-",
                 const std::string& agent = "-") {
    // The url, referrer and agent go in unescaped, which lets a test place markup in them. The
    // zone is fixed at +0000 to agree with the TZ=UTC that Run sets.
    return host + " - - [" + when + " +0000] \"GET " + url + " HTTP/1.0\" " +
           std::to_string(status) + " " + std::to_string(bytes) + " \"" + referrer + "\" \"" +
           agent + "\"\n";
}

// The text between the opening of a section's anchor line and the next
// jump bar or the footer.
std::string Section(const std::string& page, const std::string& anchor) {
    // An absent section gives an empty string. A check that some text is missing from a section
    // therefore also passes when the section itself is not there, while a check for present text
    // fails.
    const size_t start = page.find("<a name=\"" + anchor + "\">");
    if (start == std::string::npos) return "";
    const size_t end = page.find("</table></center><p>", start);
    return page.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Each test gets its own fixture object and so its own directory. A test writes its settings with
// Config and its records with Log before it asks for a page; both may be called again between runs
// to change what the next run sees.
class ReportRun : public ::testing::Test {
   protected:
    // Writes the configuration with one account "t" whose items follow.
    void Config(const std::string& accountItems, const std::string& siteKeys = "") {
        // The whole file is rewritten, so a second call replaces the earlier settings instead of
        // adding to them. The site keys stand before the user line and must end with their own
        // newline; the account items continue the user line and are separated by semicolons.
        dir.Write("tallyweave.conf", "TallyweavePath=/img\n" + siteKeys +
                                         "user=t;password=*;logs=logs/*.log;url=http://"
                                         "www.example.com;" +
                                         accountItems + "\n");
    }
    // The name has to end in .log to match the pattern that Config sets. Writing the same name
    // again replaces the log.
    void Log(const std::string& name, const std::string& content) {
        std::filesystem::create_directories(dir.File("logs"));
        dir.Write("logs/" + name, content);
    }
    // The test's arguments follow the account name and the empty password. The program starts in
    // the scratch directory, so the relative logs path of the configuration leads to this test's
    // files.
    RunResult Run(std::vector<std::string> args) {
        RunOptions opt;
        opt.args = {"username=t", "password="};
        opt.args.insert(opt.args.end(), args.begin(), args.end());
        opt.cwd = dir.path();
        opt.env = {"PATH=/usr/bin:/bin", "TZ=UTC"};
        opt.timeout_ms = 30000;
        return RunProgram(TW_BINARY, opt);
    }
    // The checks are EXPECT and not ASSERT because ASSERT can only be used in a function that
    // returns void. After a failed run the test therefore goes on with whatever page came out.
    std::string Page(std::vector<std::string> args) {
        RunResult r = Run(std::move(args));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_FALSE(r.timed_out);
        return r.out;
    }
    TempDir dir;
};

// A small log with every kind of entry, reported with every section on; the
// whole page is compared with its reviewed text.
TEST_F(ReportRun, FullReportMatchesReviewedPage) {
    Config(
        "title=Test Site;find=/;subdirs=1;requests=1;referrers=1;search=1;browsers=1;badurls=1;"
        "badurl_referrers=1;badreferrers=1;domains=1;domaintypes=1;dailytotals=1;"
        "hitsperdayofweek=1;hitsperhour=1",
        "Networks=networks.txt\n");
    // The Networks key above names this file by a relative path. Its two lines give descriptions
    // for the domain types COM and UNKNOWN, the only ones that this log's clients fall under.
    dir.Write("networks.txt", "COM Commercial organizations\nUNKNOWN Numeric addresses\n");
    const std::string ie = "Mozilla/4.0 (compatible; MSIE 5.5; Windows 98)";
    const std::string nav = "Mozilla/4.7 [en] (X11; I; Linux)";
    // The five records leave 3 March without any, so the range has an empty day. They also hold
    // the same page with and without a query, a 404 with a referrer, a numeric client and two
    // search phrases.
    Log("a.log", Line("pc1.office.example.com", "01/Mar/2024:09:15:00", "/index.html", 200, 2000,
                      "http://www.google.com/search?q=blue+widgets", ie) +
                     Line("pc2.office.example.com", "01/Mar/2024:13:30:00", "/index.html?x=1", 200,
                          2000, "-", nav) +
                     Line("192.0.2.7", "02/Mar/2024:00:05:00", "/products.html", 200, 600000,
                          "http://links.example.org/list.html", ie) +
                     Line("192.0.2.7", "02/Mar/2024:23:59:59", "/old.html", 404, 0,
                          "http://links.example.org/list.html", ie) +
                     Line("pc1.office.example.com", "04/Mar/2024:12:00:00", "/index.html", 200,
                          2000, "http://search.yahoo.com/bin/search?p=Widgets", "Lynx/2.8"));
    golden::ExpectSameAsReviewed(Page({"date=03012024,03042024"}), "e2e/full_report.html");
}

TEST_F(ReportRun, TopPercentTopAndGreaterLimits) {
    Config("find=/;subdirs=1");
    std::string log;
    // /p00 is requested once, /p01 twice, ... /p09 ten times.
    for (int i = 0; i < 10; ++i) {
        // Zero padding keeps every name the same length, /p00 to /p09, so no URL is the beginning
        // of another.
        char url[16];
        snprintf(url, sizeof url, "/p%02d", i);
        // The inclusive bound gives /pNN one request more than its number, which makes every count
        // different and the order of the rows certain. Together they are 55 records.
        for (int n = 0; n <= i; ++n) log += Line("h.example.com", "01/Mar/2024:10:00:00", url);
    }
    Log("a.log", log);
    const std::string rowStart = "<tr><td align=center>";
    // The second value is the number of rows: /p09, /p08 and /p07 with 10, 9 and 8 requests. The
    // distinct count still covers all ten URLs, not only those listed.
    std::string urls = Section(Page({"date=03012024,03012024", "requests=1,3"}), "urls");
    EXPECT_EQ(Count(urls, rowStart), 3u);
    EXPECT_NE(urls.find("This report shows the top 3 URLs requested.<br>\n<b>10</b> distinct URLs "
                        "were found."),
              std::string::npos);
    // The larger count must come first. If /p09 were absent its position would be npos, the
    // largest size_t, and the comparison would fail.
    const size_t p09 = urls.find(">/p09</a>"), p08 = urls.find(">/p08</a>");
    EXPECT_LT(p09, p08);

    // The share is taken of the distinct URLs, not of the requests: 20% of 10 URLs is 2 rows.
    urls = Section(Page({"date=03012024,03012024", "requests=1,20%"}), "urls");
    EXPECT_EQ(Count(urls, rowStart), 2u);
    EXPECT_NE(urls.find("This report shows the top 20% of URLs requested."), std::string::npos);

    // With a top of 0 the third value decides: it is the least count that a URL needs to be
    // listed.
    urls = Section(Page({"date=03012024,03012024", "requests=1,0,8"}), "urls");
    EXPECT_EQ(Count(urls, rowStart), 3u);  // counts 10, 9 and 8
    EXPECT_NE(urls.find("This report shows all URLs with at least 8 requests."), std::string::npos);

    // A negative top lists every row.
    urls = Section(Page({"date=03012024,03012024", "requests=1,-1,-1"}), "urls");
    EXPECT_EQ(Count(urls, rowStart), 10u);
    EXPECT_NE(urls.find("<b>10</b> distinct URLs were found.</td>"), std::string::npos);
}

TEST_F(ReportRun, FindPrefixPatternAndExactRules) {
    // The find text is left out here so that each request below can bring its own rule for the
    // same log.
    Config("requests=1");
    Log("a.log", Line("h.example.com", "01/Mar/2024:10:00:00", "/docs/a.html") +
                     Line("h.example.com", "01/Mar/2024:10:00:01", "/docsearch.html") +
                     Line("h.example.com", "01/Mar/2024:10:00:02", "/docs?page=2") +
                     Line("h.example.com", "01/Mar/2024:10:00:03", "/other.html"));
    // With subdirs the text is a plain prefix, not a directory name, so /docsearch.html matches
    // /docs as well. The query is cut off before listing, which turns /docs?page=2 into /docs.
    std::string urls = Section(Page({"date=03012024,03012024", "find=/docs", "subdirs=1"}), "urls");
    EXPECT_NE(urls.find(">/docs/a.html</a>"), std::string::npos);
    EXPECT_NE(urls.find(">/docsearch.html</a>"), std::string::npos);
    EXPECT_NE(urls.find(">/docs</a>"), std::string::npos);
    EXPECT_EQ(urls.find("/other.html"), std::string::npos);

    // Without subdirs the URL has to equal the find text. /docs?page=2 passes because its query is
    // removed before the comparison.
    urls = Section(Page({"date=03012024,03012024", "find=/docs"}), "urls");
    EXPECT_EQ(Count(urls, "<tr><td align=center>"), 1u);  // only /docs (query removed)
    EXPECT_NE(urls.find(">/docs</a>"), std::string::npos);

    urls = Section(Page({"date=03012024,03012024", "find=/docs/*", "find_pattern=1"}), "urls");
    EXPECT_EQ(Count(urls, "<tr><td align=center>"), 1u);
    EXPECT_NE(urls.find(">/docs/a.html</a>"), std::string::npos);
}

TEST_F(ReportRun, FilteredFileTypeStillCountsAsBadUrlAndSearch) {
    Config("find=/;subdirs=1;filter_filetypes=gif");
    // The two gif records differ in what they may still feed: the first is a 404 that came from a
    // search, the second a plain success from an ordinary page.
    Log("a.log", Line("h.example.com", "01/Mar/2024:10:00:00", "/missing.gif", 404, 0,
                      "http://www.google.com/search?q=lost+image") +
                     Line("h.example.com", "01/Mar/2024:10:00:01", "/logo.gif", 200, 5000,
                          "http://ref.example.org/page.html") +
                     Line("h.example.com", "01/Mar/2024:10:00:02", "/page.html", 200, 700));
    const std::string page =
        Page({"date=03012024,03012024", "requests=1", "referrers=1", "badurls=1", "search=1"});
    // Only /page.html reaches the totals: one request and 700 bytes, without the 5,000 of
    // /logo.gif.
    EXPECT_NE(page.find("<b>HTTP Requests:</b></td><td width=\"50%\">1</td>"), std::string::npos);
    EXPECT_NE(page.find("<b>HTTP Bytes Served:</b></td><td width=\"50%\">700</td>"),
              std::string::npos);
    EXPECT_NE(page.find("<b>Omit Requests for Files with Extensions:</b></td><td "
                        "width=\"50%\">gif</td>"),
              std::string::npos);
    // The extension filter keeps a record out of the URL and referrer lists and the totals, but
    // the bad URL and the search phrase of the same filtered record are still taken.
    EXPECT_NE(Section(page, "badurls").find(">/missing.gif</a>"), std::string::npos);
    EXPECT_NE(Section(page, "search").find("<td>lost image</td>"), std::string::npos);
    EXPECT_EQ(Section(page, "referrers").find("ref.example.org"), std::string::npos);
    EXPECT_EQ(Section(page, "urls").find(".gif"), std::string::npos);
}

TEST_F(ReportRun, RecordAfterTheRangeDoesNotEndTheFile) {
    Config("find=/;subdirs=1;requests=1");
    // The days run 1, 2, 3 and then 1 again. Reading that stopped at the first record past the
    // range would count 1 request instead of 2.
    Log("a.log", Line("h.example.com", "01/Jan/2024:10:00:00", "/first.html") +
                     Line("h.example.com", "02/Jan/2024:10:00:00", "/second.html") +
                     Line("h.example.com", "03/Jan/2024:10:00:00", "/third.html") +
                     Line("h.example.com", "01/Jan/2024:11:00:00", "/late.html"));
    // The late record of 1 January, written after later ones, is counted.
    const std::string page = Page({"date=01012024,01012024"});
    EXPECT_NE(page.find("<b>HTTP Requests:</b></td><td width=\"50%\">2</td>"), std::string::npos);
    EXPECT_NE(page.find(">/late.html</a>"), std::string::npos);
    EXPECT_NE(page.find(">/first.html</a>"), std::string::npos);
    EXPECT_EQ(page.find("/second.html"), std::string::npos);
}

TEST_F(ReportRun, MemoryWarningNamesTheListsThatLostEntries) {
    // The limits are set low enough for the 4,001 distinct URLs below to exceed them, while the
    // browser list stays at a couple of entries.
    Config("find=/;subdirs=1;requests=1,10;browsers=1",
           "SmartMemoryMaxMemoryToAllocate=500\nSmartMemoryKeepEntries=10\n"
           "SmartMemoryReclaimSize=100\n");
    std::string log;
    // Every one of these URLs is requested once, so none has a better claim to be kept than
    // another. The five requests for /popular.html come after all of them and add up to 4,005
    // records.
    for (int i = 0; i < 4000; ++i) {
        log += Line("h.example.com", "01/Mar/2024:10:00:00",
                    "/single/" + std::to_string(i) + ".html", 200, 100, "-", "Agent/1");
    }
    for (int i = 0; i < 5; ++i)
        log += Line("h.example.com", "01/Mar/2024:11:00:00", "/popular.html");
    Log("a.log", log);
    const std::string page = Page({"date=03012024,03012024"});
    // The cell closes right after Top URLs, so the browser list, which is also switched on but
    // lost nothing, must not be named.
    EXPECT_NE(page.find("<font color=red><b>Warning:</b></font> Processing this report required "
                        "more memory than was available. The results for the following reports "
                        "may not be accurate after the top few results.</td>\n<td "
                        "width=\"50%\">Top URLs<br>\n</td>\n</tr>\n"),
              std::string::npos);
    // The total is exact although the URL list lost entries: 4,000 + 5 requests.
    EXPECT_NE(page.find("<b>HTTP Requests:</b></td><td width=\"50%\">4,005</td>"),
              std::string::npos);
    // The most requested URL survives the reclaim and heads the list.
    const std::string urls = Section(page, "urls");
    EXPECT_NE(urls.find("<tr><td align=center>5</td>"), std::string::npos);

    // The request cannot switch the accounting off and so lift the bound.
    const std::string asked = Page({"date=03012024,03012024", "smartmemorydisabled=1"});
    // Both pages are masked first, because texts such as the run time differ between two runs of
    // the same report. After that they must be equal, warning included.
    EXPECT_EQ(golden::MaskRunTexts(asked), golden::MaskRunTexts(page));

    // With the accounting switched off by the site, no warning.
    Config("find=/;subdirs=1;requests=1,10;browsers=1",
           "SmartMemoryEnabled=0\nSmartMemoryMaxMemoryToAllocate=500\n");
    // The limit of 500 is still configured but has no effect with the accounting off, so all 4,000
    // + 1 URLs stay in the list and are counted as distinct.
    const std::string plain = Page({"date=03012024,03012024"});
    EXPECT_EQ(plain.find("Warning:</b>"), std::string::npos);
    EXPECT_NE(plain.find("<b>4001</b> distinct URLs were found."), std::string::npos);
}

TEST_F(ReportRun, SearchPhrasesEngineByEngine) {
    Config("find=/;subdirs=1;search=1");
    // Four of the six referrers carry a phrase from a known engine. The other two are a Google
    // address with an empty q and a site that is not an engine although its address looks like a
    // search.
    Log("a.log", Line("h.example.com", "01/Mar/2024:10:00:00", "/", 200, 1,
                      "http://search.yahoo.com/bin/search?p=widgets") +
                     Line("h.example.com", "01/Mar/2024:10:00:01", "/", 200, 1,
                          "https://www.google.co.uk/search?hl=en&q=Widgets") +
                     Line("h.example.com", "01/Mar/2024:10:00:02", "/", 200, 1,
                          "http://www.google.com/search?q=widgets") +
                     Line("h.example.com", "01/Mar/2024:10:00:03", "/", 200, 1,
                          "http://www.altavista.com/cgi-bin/query?q=cheap%20gadgets") +
                     Line("h.example.com", "01/Mar/2024:10:00:04", "/", 200, 1,
                          "http://www.google.com/search?q=") +
                     Line("h.example.com", "01/Mar/2024:10:00:05", "/", 200, 1,
                          "http://www.example.net/search?q=not+an+engine"));
    const std::string search = Section(Page({"date=03012024,03012024"}), "search");
    // One AltaVista, two Google and one Yahoo! phrase make 20%, 40% and 20%. The base is thus five
    // searches, one more than the phrases listed, and the shares do not add up to 100%.
    const size_t alta = search.find("AltaVista</a>: (20% of known searches)");
    const size_t google = search.find("Google</a>: (40% of known searches)");
    const size_t yahoo = search.find("Yahoo!</a>: (20% of known searches)");
    ASSERT_NE(alta, std::string::npos) << search;
    ASSERT_NE(google, std::string::npos);
    ASSERT_NE(yahoo, std::string::npos);
    // The engines follow each other by name and not by share: Google has the most phrases but
    // stands between the other two.
    EXPECT_LT(alta, google);
    EXPECT_LT(google, yahoo);
    // The two Google phrases differ only in case and count as one, shown as
    // first seen.
    EXPECT_NE(search.find("<tr>\n<td align=\"center\">2</td>\n<td>Widgets</td>\n</tr>\n"),
              std::string::npos);
    EXPECT_NE(search.find("<td>cheap gadgets</td>"), std::string::npos);
    EXPECT_EQ(search.find("not an engine"), std::string::npos);
    // Phrases are distinct within an engine, not over the whole page: cheap gadgets, Google's
    // Widgets and Yahoo!'s widgets make 3, while merging across engines would give 2.
    EXPECT_NE(search.find("<b>3</b> distinct phrases were found."), std::string::npos);
}

TEST_F(ReportRun, ChartsOverFridayToMonday) {
    Config("find=/;subdirs=1;dailytotals=1;hitsperdayofweek=1;hitsperhour=1");
    // 1 March 2024 was a Friday.
    Log("a.log", Line("h.example.com", "01/Mar/2024:00:30:00", "/a") +
                     Line("h.example.com", "01/Mar/2024:13:10:00", "/a") +
                     Line("h.example.com", "02/Mar/2024:13:20:00", "/a") +
                     Line("h.example.com", "04/Mar/2024:23:59:59", "/a"));
    const std::string page = Page({"date=03012024,03042024"});
    const std::string daily = Section(page, "daily");
    // There is a row for each of the four days of the range, including Sunday, which has no
    // record.
    EXPECT_EQ(Count(daily, "<tr><td align=\"right\">"), 4u);
    // Friday has 2 of the 4 requests, 50%. The busiest row gets the full width of 300 and the
    // others are scaled to it, so Saturday's single request is drawn 300 * 1 / 2 = 150 wide.
    EXPECT_NE(daily.find("Fri</font>&nbsp;3/1</td>\n<td align=center>50%</td>\n<td><img "
                         "src=\"/img/red2x5.gif\" height=\"5\" width=\"300\">&nbsp;2\n"),
              std::string::npos);
    EXPECT_NE(daily.find("Sat</font>&nbsp;3/2</td>\n<td align=center>25%</td>\n<td><img "
                         "src=\"/img/blue2x5.gif\" height=\"5\" width=\"150\">&nbsp;1\n"),
              std::string::npos);
    // A day without requests shows a bare 0 in place of a bar image.
    EXPECT_NE(daily.find("Sun</font>&nbsp;3/3</td>\n<td align=center>0%</td>\n<td>0\n"),
              std::string::npos);
    EXPECT_NE(daily.find("Mon</font>&nbsp;3/4</td>"), std::string::npos);
    // An hour is summed over all days: 13:10 on Friday and 13:20 on Saturday together make the 2
    // requests of 1 pm. Half past midnight belongs to the row 12 am.
    const std::string hourly = Section(page, "hourly");
    EXPECT_NE(hourly.find("<tr><td align=right>12&nbsp;am</td>\n<td align=center>25%</td>"),
              std::string::npos);
    EXPECT_NE(hourly.find("<tr><td align=right>1&nbsp;pm</td>\n<td align=center>50%</td>\n<td><img "
                          "src=\"/img/red2x5.gif\" height=\"5\" width=\"300\">&nbsp;2\n"),
              std::string::npos);
    EXPECT_NE(hourly.find("<tr><td align=right>11&nbsp;pm</td>\n<td align=center>25%</td>"),
              std::string::npos);
    // The range is shorter than a week, so Friday's share here is the same 2 of 4 as in the daily
    // chart.
    const std::string weekly = Section(page, "weekly");
    EXPECT_NE(weekly.find("<tr><td align=right>Friday</td>\n<td align=center>50%</td>"),
              std::string::npos);

    // Day-first labels with a day-first date order.
    const std::string dmy = Section(Page({"date=03012024,03042024", "dateformat=DMY"}), "daily");
    // Only the label turns round, from 3/4 to 4/3. The date argument is still read month first, or
    // 03042024 would mean 3 April, which was not a Monday.
    EXPECT_NE(dmy.find("Mon</font>&nbsp;4/3</td>"), std::string::npos);
}

TEST_F(ReportRun, LeapYearCrossing) {
    Config("find=/;subdirs=1;dailytotals=1");
    Log("a.log", Line("h.example.com", "30/Dec/2000:10:00:00", "/a") +
                     Line("h.example.com", "31/Dec/2000:10:00:00", "/a") +
                     Line("h.example.com", "31/Dec/2000:11:00:00", "/a") +
                     Line("h.example.com", "01/Jan/2001:10:00:00", "/a"));
    // The range spans the turn of a leap year, whose 31 December is day 366. The record of 30
    // December lies outside it, so the shares are 2 of 3 and 1 of 3, shown as 67% and 33%.
    const std::string daily = Section(Page({"date=12312000,01012001"}), "daily");
    EXPECT_EQ(Count(daily, "<tr><td align=\"right\">"), 2u);
    EXPECT_NE(daily.find("Sun</font>&nbsp;12/31</td>\n<td align=center>67%</td>"),
              std::string::npos);
    EXPECT_NE(daily.find("Mon</font>&nbsp;1/1</td>\n<td align=center>33%</td>"), std::string::npos);
}

TEST_F(ReportRun, OutsideTextsAreEscapedAndUnsafeLinksAreText) {
    Config("find=/;subdirs=1;requests=1;referrers=1;browsers=1",
           "ExtraFooter=<p class=\"site\">Site footer</p>\n");
    // Markup arrives here through the three log fields that reach the page: URL, referrer and
    // browser. The second record has a normal referrer with characters that need escaping inside a
    // link.
    Log("a.log", Line("h.example.com", "01/Mar/2024:10:00:00", "/<script>alert(1)</script>", 200, 1,
                      "javascript:alert(document.cookie)", "<b>Agent</b>") +
                     Line("h.example.com", "01/Mar/2024:10:00:01", "/ok.html", 200, 1,
                          "http://ref.example.org/?a=1&b=<2>"));
    // The title and the extra header come with the request, unlike the footer, which the
    // configuration file sets.
    const std::string page = Page(
        {"date=03012024,03012024", "title=<i>Mine</i>", "extraheader=<script>evil()</script>"});
    // Searching the whole page covers both sources at once, the URL from the log and the header
    // from the request.
    EXPECT_EQ(page.find("<script>"), std::string::npos);
    EXPECT_EQ(page.find("<i>Mine</i>"), std::string::npos);
    EXPECT_NE(page.find("<title>&lt;i&gt;Mine&lt;/i&gt;</title>"), std::string::npos);
    EXPECT_NE(page.find("<!-- Begin extra header -->\n&lt;script&gt;evil()&lt;/script&gt;\n"),
              std::string::npos);
    // The footer from the configuration file is put out as written, with its tags intact, while
    // the header from the request above appears escaped.
    EXPECT_NE(page.find("<!-- Begin extra footer -->\n<p class=\"site\">Site footer</p>\n"),
              std::string::npos);
    // The javascript referrer is still listed, but as plain text in its cell. Only the http one
    // becomes a link, with &, < and > escaped in its href.
    EXPECT_EQ(page.find("href=\"javascript"), std::string::npos);
    EXPECT_NE(Section(page, "referrers").find("<td>javascript:alert(document.cookie)</td>"),
              std::string::npos);
    EXPECT_NE(Section(page, "referrers")
                  .find("<a href=\"http://ref.example.org/?a=1&amp;b=&lt;2&gt;\" "
                        "target=\"_blank\">"),
              std::string::npos);
    EXPECT_NE(Section(page, "browsers").find("<td>&lt;b&gt;Agent&lt;/b&gt;</td>"),
              std::string::npos);
}

// With FlushToServer, one blank goes out after every 1001 records read.
TEST_F(ReportRun, KeepAliveBlankAfterEvery1001Records) {
    Config("find=/;subdirs=1;requests=1", "FlushToServer=1\n");
    auto lines = [](int n) {
        std::string log;
        for (int i = 0; i < n; ++i) log += Line("h.example.com", "01/Mar/2024:10:00:00", "/a");
        return log;
    };
    // The blanks go out between the head and the box, on the line that is empty here. Matching the
    // newlines exactly makes one extra space visible.
    const std::string boxAfterHead =
        "<body bgcolor=\"#FFFFFF\" text=\"#000000\">\n\n\n<center><table border=1";
    // 1,000 records are one short of the first blank; 1,001 give one and 2,002 give two. Each call
    // replaces the log, so the counts do not add up between the runs.
    Log("a.log", lines(1000));
    EXPECT_NE(Page({"date=03012024,03012024"}).find(boxAfterHead), std::string::npos);
    Log("a.log", lines(1001));
    EXPECT_NE(Page({"date=03012024,03012024"})
                  .find("<body bgcolor=\"#FFFFFF\" text=\"#000000\">\n \n\n<center>"),
              std::string::npos);
    Log("a.log", lines(2002));
    EXPECT_NE(Page({"date=03012024,03012024"})
                  .find("<body bgcolor=\"#FFFFFF\" text=\"#000000\">\n  \n\n<center>"),
              std::string::npos);
}

TEST_F(ReportRun, DebuggingTableShowsMemoryRows) {
    Config("find=/;subdirs=1;requests=1", "Debug=1\n");
    Log("a.log", Line("h.example.com", "01/Mar/2024:10:00:00", "/a"));
    const std::string page = Page({"date=03012024,03012024"});
    // The later searches start from this position and from the memory heading after it, so the
    // same words elsewhere on the page cannot satisfy them.
    const size_t table = page.find(
        "<tr><td colspan=6 align=center><font size=\"+1\"><b>Debugging "
        "Information</b></font></td></tr>\n");
    // The run must stop here if the table is missing, because npos would be useless as the start
    // of the next search.
    ASSERT_NE(table, std::string::npos);
    const size_t memory = page.find("<b>Memory Usage</b>", table);
    ASSERT_NE(memory, std::string::npos);
    // No SmartMemory key is set in this test, so 100 entries and 1000K are the values the program
    // uses by itself. The byte count after them varies and is left out of the comparison.
    EXPECT_NE(page.find("<tr><td>Smart Memory: Enabled</td><td>True<td></tr>\n"
                        "<tr><td>Smart Memory: minimum list entries to keep</td><td>100<td></tr>\n"
                        "<tr><td>Smart Memory: size of memory to reclaim</td><td>1000K<td></tr>\n"
                        "<tr><td>Current Bytes Allocated</td><td>",
                        memory),
              std::string::npos);
    EXPECT_NE(page.find("<tr><td>Memory used to Log bytes read ratio:</td><td>", memory),
              std::string::npos);
    // The debugging table has to be closed before the summary box begins. The closing tag is
    // looked for after the memory heading, so one from an earlier table does not count.
    EXPECT_LT(page.find("</table></center><p>\n", memory), page.find("<b>HTTP Requests:</b>"));
}

TEST_F(ReportRun, DomainAndUserFilters) {
    Config("find=/;subdirs=1;requests=1;domains=1");
    // Writes the shorter log form, which ends after the byte count, with the user name in the
    // third field. Line always puts a dash there.
    auto withUser = [](const std::string& host, const std::string& user, const std::string& url) {
        return host + " - " + user + " [01/Mar/2024:10:00:00 +0000] \"GET " + url +
               " HTTP/1.0\" 200 10\n";
    };
    Log("a.log", withUser("a.example.org", "bob", "/bob-org") +
                     withUser("b.example.com", "bob", "/bob-com") +
                     withUser("c.example.com", "alice", "/alice-com") +
                     withUser("10.1.2.3", "-", "/numeric"));
    // The list may have a blank after the comma, names match in any letter case, and a numeric
    // entry matches the beginning of an address. That removes /bob-org and /numeric and leaves 2
    // of the 4 requests.
    std::string page = Page({"date=03012024,03012024", "filter_domains=Example.ORG, 10.1."});
    EXPECT_NE(page.find("<b>HTTP Requests:</b></td><td width=\"50%\">2</td>"), std::string::npos);
    // The box repeats the filter as it was asked for, with its own capitals and spacing.
    EXPECT_NE(page.find("<b>Ignore Requests from Domains:</b></td><td width=\"50%\">Example.ORG, "
                        "10.1.</td></tr>"),
              std::string::npos);
    EXPECT_EQ(page.find("/bob-org"), std::string::npos);
    EXPECT_EQ(page.find("/numeric"), std::string::npos);

    // The domain filter belonged to the previous request only, so both of bob's records count
    // again. BOB matches them in spite of its case, and the record without a user is left out.
    page = Page({"date=03012024,03012024", "authuser=BOB"});
    EXPECT_NE(page.find("<b>HTTP Requests:</b></td><td width=\"50%\">2</td>"), std::string::npos);
    EXPECT_NE(page.find("<b>For Authenticated User:</b></td><td width=\"50%\">BOB</td></tr>"),
              std::string::npos);
    EXPECT_EQ(page.find("/alice-com"), std::string::npos);
}

// Reverse lookups through the system's resolver, on the loopback address
// that the hosts file names on every machine (no other address is looked up,
// so the test needs no network).
TEST_F(ReportRun, ReverseLookupsNameNumericClients) {
    // inet_addr returns the address in network byte order, which is the form gethostbyaddr expects
    // behind its pointer.
    in_addr_t loop = inet_addr("127.0.0.1");
    hostent* he = gethostbyaddr(&loop, sizeof loop, AF_INET);
    // The null checks must come first, since building a string from a null pointer is undefined. A
    // name with dots is passed over because the domain list shortens such names, as
    // a.b.example.com to b.example.com, and the search for the full name could fail.
    if (!he || !he->h_name || std::string(he->h_name).find('.') != std::string::npos ||
        std::string(he->h_name).empty())
        GTEST_SKIP() << "127.0.0.1 has no single-label name in this machine's hosts file";
    // The name is copied because gethostbyaddr returns static storage that a later lookup may
    // overwrite.
    const std::string name = he->h_name;
    Config("find=/;subdirs=1;domains=1;domaintypes=1;dnslookupenabled=1");
    Log("a.log", Line("127.0.0.1", "01/Mar/2024:10:00:00", "/a") +
                     Line("127.0.0.1", "01/Mar/2024:11:00:00", "/b") +
                     Line("www.example.org", "01/Mar/2024:12:00:00", "/c"));  // never resolved
    // Numeric filter: lookups only for numeric clients (the late mode); a
    // name filter: every record is looked up and filtered again by its name.
    for (const char* filter : {"filter_domains=10.9.", "filter_domains=nothing.example"}) {
        const std::string page = Page({"date=03012024,03012024", filter});
        const std::string domains = Section(page, "domains");
        EXPECT_NE(domains.find(name), std::string::npos) << filter << "\n" << domains;
        // An address left unresolved would be counted under its first three parts, so this text
        // would betray a lookup that was not made or not used.
        EXPECT_EQ(domains.find("127.0.0"), std::string::npos) << filter << "\n" << domains;
    }
    // A name the lookup finds is filtered like a name read from the log.
    const std::string page = Page({"date=03012024,03012024", "filter_domains=" + name});
    EXPECT_NE(page.find("<b>HTTP Requests:</b></td><td width=\"50%\">1</td>"), std::string::npos)
        << page;
}

TEST_F(ReportRun, FindPatternIsCompletedWithAStar) {
    Config("requests=1;subdirs=1;find_pattern=1");
    Log("a.log", Line("h.example.com", "01/Mar/2024:10:00:00", "/a/b.html"));
    std::string page = Page({"date=03012024,03012024", "find=/"});
    EXPECT_NE(page.find("<b>URL Analyzed:</b></td><td width=\"50%\">/*</td>"), std::string::npos);
    EXPECT_NE(page.find(">/a/b.html</a>"), std::string::npos);

    // A find text of 243 characters has its last one replaced.
    const std::string full = "/" + std::string(241, 'a') + "x";
    page = Page({"date=03012024,03012024", "find=" + full});
    EXPECT_NE(page.find("<b>URL Analyzed:</b></td><td width=\"50%\">/" + std::string(241, 'a') +
                        "*</td>"),
              std::string::npos);
}

TEST_F(ReportRun, NoLogInRangeGivesTheBoxAndFooterOnly) {
    Config("find=/;subdirs=1;requests=1;referrers=1");
    Log("a.log", Line("h.example.com", "01/Mar/2024:10:00:00", "/a"));
    // The log exists but its only record is of March, while June is asked for. That gives a normal
    // page with a notice, not the error page that follows when no log file is found.
    const std::string page = Page({"date=06012024,06022024"});
    EXPECT_NE(page.find("No log files found containing date range specified."), std::string::npos);
    EXPECT_EQ(page.find("<a name=\"urls\">"), std::string::npos);
    // The jump bar must not offer a link to a section that was left out, so the link text is
    // checked as well as the anchor.
    EXPECT_EQ(page.find("#referrers"), std::string::npos);
    EXPECT_NE(page.find("Time required to generate report"), std::string::npos);
    EXPECT_NE(page.find("</html>\n"), std::string::npos);
}

TEST_F(ReportRun, NoLogFileAtAllIsError11) {
    Config("find=/;subdirs=1;requests=1");
    // Log is never called, so not even the logs directory exists. The error is reported on the
    // page only: the exit status stays 0 and there is no summary box.
    const RunResult r = Run({"date=03012024,03012024"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("No log files found"), std::string::npos);
    EXPECT_EQ(r.out.find("HTTP Requests"), std::string::npos);
}

// A numeric client is counted under its network: the first three parts of a
// dotted address, the /48 of an IPv6 one, however the address is written;
// its domain type is "UNKNOWN".
TEST_F(ReportRun, NumericClientsCountUnderTheirNetwork) {
    Config("find=/;subdirs=1;requests=1;domains=1;domaintypes=1");
    // The two spellings that begin with 2001:db8 and a zero third group, one shortened and one
    // written out with capitals, must meet in one row. The address in ::ffff: form holds an IPv4
    // one and counts under its first three parts, like a plain dotted address.
    const char* hosts[] = {"192.168.10.25",
                           "192.168.10.7",
                           "2001:db8::1",
                           "2001:0DB8:0000:1::5",
                           "2001:db8:85a3::8a2e:370:7334",
                           "fe80::1",
                           "::ffff:192.0.2.7",
                           "www.example.com"};
    std::string log;
    for (const char* host : hosts) log += Line(host, "01/Mar/2024:10:00:00", "/a");
    Log("a.log", log);
    const std::string page = Page({"date=03012024,03012024"});
    const std::string domains = Section(page, "domains");
    // The shares are of all eight requests: 2 of 8 is 25.00% and 1 of 8 is 12.50%. The counts of
    // the six rows add up to 8, so no client is missing or listed twice.
    const struct {
        int count;
        const char* share;
        const char* domain;
    } rows[] = {{2, "25.00", "192.168.10"},    {2, "25.00", "2001:db8:0"},
                {1, "12.50", "2001:db8:85a3"}, {1, "12.50", "fe80:0:0"},
                {1, "12.50", "192.0.2"},       {1, "12.50", "example.com"}};
    for (const auto& row : rows) {
        // Count, share and domain are matched as one piece, so a right number in another domain's
        // row does not pass.
        const std::string cells = "<td align=center>" + std::to_string(row.count) +
                                  "</td><td align=center>" + row.share + "%</td><td>" + row.domain +
                                  "</td>";
        EXPECT_NE(domains.find(cells), std::string::npos) << cells << "\n" << domains;
    }
    // The network is shown without the dot that followed its third part in the address.
    EXPECT_EQ(domains.find("192.168.10.<"), std::string::npos) << domains;
    const std::string types = Section(page, "networks");
    EXPECT_NE(types.find("<td align=center>7</td><td align=center>87.50%</td><td>UNKNOWN</td>"),
              std::string::npos)
        << types;
    EXPECT_NE(types.find("<td>COM</td>"), std::string::npos) << types;
    // Every request reached the URL list whole: shortening a client's
    // address wrote nothing into the rest of its line.
    EXPECT_NE(Section(page, "urls").find("<td align=center>8</td>"), std::string::npos);
}

TEST_F(ReportRun, CgiPostGivesTheSamePage) {
    Config("find=/;subdirs=1;requests=1;domains=1;domaintypes=1");
    Log("a.log", Line("a.b.example.com", "01/Mar/2024:10:00:00", "/a") +
                     Line("192.0.2.9", "01/Mar/2024:10:00:00", "/a"));
    // The comma of the date range is sent as %2C, so the form has to be decoded before the date
    // can be read.
    const std::string body = "username=t&password=&date=03012024%2C03012024";
    RunOptions opt;
    opt.cwd = dir.path();
    // CONTENT_LENGTH is taken from the body itself, so the two stay equal when the form text is
    // changed.
    opt.env = tw_test::CgiEnv("POST", {"CONTENT_LENGTH=" + std::to_string(body.size()),
                                       "CONTENT_TYPE=application/x-www-form-urlencoded", "TZ=UTC"});
    opt.stdin_body = body;
    const RunResult r = RunProgram(TW_BINARY, opt);
    ASSERT_EQ(r.status, 0) << r.err;
    // Searching backwards from position 0 can only match at the very start, so nothing may come
    // before the header. The blank line after it ends the CGI header and the page follows at once.
    EXPECT_EQ(r.out.rfind("Content-type: text/html; charset=utf-8\n\n<html>\n", 0), 0u)
        << r.out.substr(0, 200);
    const std::string domains = Section(r.out, "domains");
    // A name loses its first label, a numeric address its last part; both are listed under what
    // remains, just as in a shell run.
    EXPECT_NE(domains.find("<td>b.example.com</td>"), std::string::npos);
    EXPECT_NE(domains.find("<td>192.0.2</td>"), std::string::npos);
    const std::string types = Section(r.out, "networks");
    EXPECT_NE(types.find("<td>COM</td>"), std::string::npos);
    EXPECT_NE(types.find("<td>UNKNOWN</td>"), std::string::npos);
}

}  // namespace
