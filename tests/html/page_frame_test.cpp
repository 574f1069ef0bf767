/*
 * Checks the parts that surround a report: number and size formatting, the jump bar, the head, the
 * header box and the footer. Most tests set fields of the settings, run one writer inside
 * CapturePage, and compare or search the text it put out. The date order and the extra header and
 * footer are set at a level, and ResetLevelledSettings clears that state, so the fixture calls it
 * before each test and some tests call it again between two cases.
 */
#include "html/page_frame.h"

#include <gtest/gtest.h>

#include <string>

#include "analysis/logs.h"
#include "analysis/tallies.h"
#include "base/levelled.h"
#include "base/settings.h"
#include "base/text.h"
#include "capture.h"
#include "html/report_style.h"
#include "intake/cgi_lib.h"

namespace {

// When n is zero the value is high * 1,000,000,000 + low, so high 2 and low 5 give 2,000,000,005.
struct CommaCase {
    uint32_t n, high, low;
    const char* expected;
};

TEST(FormatWithCommas, GroupsDigitsInThrees) {
    const CommaCase cases[] = {
        {0, 0, 0, "0"},
        {999, 0, 0, "999"},
        {1000, 0, 0, "1,000"},
        {1234567, 0, 0, "1,234,567"},
        {4294967295u, 0, 0, "4,294,967,295"},
        {0, 0, 999999999, "999,999,999"},
        {0, 2, 5, "2,000,000,005"},
        {7, 2, 5, "7"},  // a non-zero count wins over the byte words
    };
    for (const CommaCase& c : cases) {
        char out[COMMAS_BUF_SIZE];
        FormatWithCommas(out, c.n, c.high, c.low);
        EXPECT_STREQ(out, c.expected) << c.n << " " << c.high << " " << c.low;
    }
}

// The adder leaves a sum of exactly 1,000,000,000 in the low word; the
// value is still high * 1e9 + low.
TEST(FormatWithCommas, LowWordOfExactlyOneThousandMillion) {
    char out[COMMAS_BUF_SIZE];
    FormatWithCommas(out, 0, 0, 1000000000u);
    EXPECT_STREQ(out, "1,000,000,000");
    FormatWithCommas(out, 0, 3, 1000000000u);
    EXPECT_STREQ(out, "4,000,000,000");
    // Both words at their largest: 4294967295 * 1e9 + 4294967295. The low word holds four whole
    // thousand millions, and adding these to the high word gives 4,294,967,299, which no longer
    // fits in 32 bits. The carry therefore has to be worked out in a wider type.
    FormatWithCommas(out, 0, 4294967295u, 4294967295u);
    EXPECT_STREQ(out, "4,294,967,299,294,967,295");
}

struct SuffixCase {
    uint32_t high, low;
    const char* expected;
};

TEST(PrintMbGbSuffix, ThresholdsAndRounding) {
    // The suffix starts at half a megabyte, 524288 bytes, and one byte less gives none. The unit
    // is chosen before rounding: 1073741823 bytes is one short of a gigabyte, so it stays in
    // megabytes and rounds up to 1024.0. The units are binary, so 2,000,000,005 bytes divided by
    // 1073741824 is 1.86, shown as 1.9.
    const SuffixCase cases[] = {
        {0, 524287, ""},
        {0, 524288, " (0.5 MB)"},
        {0, 1073741823, " (1024.0 MB)"},
        {0, 1073741824, " (1.0 GB)"},
        {2, 5, " (1.9 GB)"},
        {0, 1000000000u, " (953.7 MB)"},
        {1, 1000000000u, " (1.9 GB)"},
    };
    for (const SuffixCase& c : cases) {
        EXPECT_EQ(CapturePage([&] { PrintMbGbSuffix(c.high, c.low); }), c.expected)
            << c.high << " " << c.low;
    }
}

class FrameTest : public ::testing::Test {
   protected:
    void SetUp() override {
        initialize(settings, env);
        ResetLevelledSettings();
    }
    void TearDown() override { EndTallyweaveCleanup(settings); }
    ReportSettings settings;
    CgiEnvironment env;
};

TEST_F(FrameTest, JumpBarNeedsTwoSections) {
    settings.Requests.Enabled = 1;
    // With a single section there is nothing to jump between, so the bar is left out altogether,
    // frame included.
    EXPECT_EQ(CapturePage([&] { OutputJumpBar(settings); }), "");
    settings.Timing = 1;
    EXPECT_EQ(CapturePage([&] { OutputJumpBar(settings); }),
              "<center>\n<font face=\"Arial,Helv\" size=\"-1\"><b><a href=\"#urls\">URLs</a>  "
              "\xE2\x80\xA2 "
              "<a href=\"#hourly\">Hits Per Hour</a>\n</b></font></center><p>");
}

TEST_F(FrameTest, JumpBarListsEverySectionInOrder) {
    for (SectionLimits* s :
         {&settings.Requests, &settings.Referrals, &settings.Search, &settings.Browser,
          &settings.BadURLs, &settings.BadReferrers, &settings.Domain, &settings.Network})
        s->Enabled = 1;
    settings.Yday = settings.Weekday = settings.Timing = 1;
    const std::string bar = CapturePage([&] { OutputJumpBar(settings); });
    const char* anchors[] = {"#urls",    "#referrers",    "#search",  "#browsers",
                             "#badurls", "#badreferrers", "#domains", "#networks",
                             "#daily",   "#weekly",       "#hourly"};
    // Each search starts where the last anchor was found, so an anchor out of order is not found
    // and the test stops. The leading # matters: it keeps "#urls" from matching inside "#badurls".
    size_t at = 0;
    for (const char* anchor : anchors) {
        const size_t found = bar.find(anchor, at);
        ASSERT_NE(found, std::string::npos) << anchor;
        at = found;
    }
    size_t bullets = 0;
    for (size_t p = 0; (p = bar.find(" \xE2\x80\xA2 ", p)) != std::string::npos; ++p) ++bullets;
    // Eleven sections need ten separators, as there is none before the first or after the last.
    EXPECT_EQ(bullets, 10u);
}

TEST_F(FrameTest, FooterRunTimeIsMinutesAndSeconds) {
    EXPECT_NE(CapturePage([&] {
                  PrintFooter(settings, 75);
              }).find("Time required to generate report = 01:15 (minutes:seconds).<br>\n"),
              std::string::npos);
    // 3725 seconds is one hour, two minutes and five seconds, of which only the minutes and
    // seconds are printed.
    EXPECT_NE(CapturePage([&] { PrintFooter(settings, 3725); }).find("= 02:05 ("),
              std::string::npos);
}

TEST_F(FrameTest, HeadEscapesTitleAndWarnsOfRemoteDebugging) {
    CopyText(settings.Title, "Sales <b>&</b>");
    std::string head = CapturePage([&] { PrintHead(settings, env); });
    EXPECT_EQ(head,
              "<html>\n<head>\n<meta charset=\"utf-8\">\n"
              "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n" +
                  std::string(REPORT_PHONE_STYLE) +
                  "<title>Sales &lt;b&gt;&amp;&lt;/b&gt;</title>\n</head>\n\n\n\n\n"
                  "<body bgcolor=\"#FFFFFF\" text=\"#000000\">\n");
    settings.RemoteDebugEnabled = 1;
    head = CapturePage([&] { PrintHead(settings, env); });
    EXPECT_NE(head.find("<b><blink>Warning!  Remote debugging is enabled!</blink></b><br>"),
              std::string::npos);
    // RemoteDebugEnabled is still 1 here; the mode alone suppresses the warning, on the page that
    // is itself the debugging page.
    settings.Mode = MODE_REMOTE_DEBUG;
    head = CapturePage([&] { PrintHead(settings, env); });
    EXPECT_EQ(head.find("Remote debugging"), std::string::npos);
}

struct DateOrderCase {
    const char* order;
    const char* expected;
};

TEST_F(FrameTest, DateRangeInEachDateOrder) {
    // The stored dates are month, day, year whatever the display order, here 1 March 1999 and 30
    // April 2000. Day, month and year differ in both dates, so a swap of any two parts shows in
    // the text.
    CopyText(settings.DateStart, "03011999");
    CopyText(settings.DateEnd, "04302000");
    const DateOrderCase cases[] = {
        {"DMY", "01/03/1999 - 30/04/2000"}, {"DYM", "01/1999/03 - 30/2000/04"},
        {"MDY", "03/01/1999 - 04/30/2000"}, {"MYD", "03/1999/01 - 04/2000/30"},
        {"YDM", "1999/01/03 - 2000/30/04"}, {"YMD", "1999/03/01 - 2000/04/30"},
    };
    for (const DateOrderCase& c : cases) {
        // Drops the order set by the previous case, so that each case is tested from the same
        // start.
        ResetLevelledSettings();
        ZidarIre_SetDateFormat(c.order, LEVEL_FORM);
        const std::string box = CapturePage([&] { DisplayHeader(settings, AnalysisTallies{}); });
        EXPECT_NE(box.find(std::string("<b>Date Range Analyzed:</b></td><td width=\"50%\">") +
                           c.expected + "</td>\n"),
                  std::string::npos)
            << c.order;
    }
}

TEST_F(FrameTest, NoLogsInRangeRowAndEscapedRows) {
    CopyText(settings.Find, "/<x>");
    // AuthUser is left unset, so the realm row must appear and the user row must not. The quote in
    // the realm checks that escaping covers more than angle brackets.
    CopyText(settings.AuthRealm, "r\"1");
    const std::string box = CapturePage([&] { DisplayHeader(settings, AnalysisTallies{}); });
    EXPECT_NE(box.find("<b>URL Analyzed:</b></td><td width=\"50%\">/&lt;x&gt;</td>\n"),
              std::string::npos);
    EXPECT_NE(box.find("<td width=\"50%\"><b>For Authenticated Realm:</b></td><td "
                       "width=\"50%\">r&quot;1</td></tr>\n"),
              std::string::npos);
    EXPECT_EQ(box.find("For Authenticated User"), std::string::npos);
    EXPECT_NE(box.find("No log files found containing date range specified. Please go back"),
              std::string::npos);
    EXPECT_EQ(box.find("HTTP Requests"), std::string::npos);
}

// The configuration file's extra header is the site's own HTML; one sent
// with the request is only text.
TEST_F(FrameTest, ExtraHeaderRawOnlyFromConfigurationFile) {
    log_SetExtraHeader("<hr class=site>", LEVEL_SITE, settings);
    std::string box = CapturePage([&] { DisplayHeader(settings, AnalysisTallies{}); });
    EXPECT_EQ(
        box.rfind("<!-- Begin extra header -->\n<hr class=site>\n<!-- End extra header -->\n", 0),
        0u);

    // Removes the site's header, which would otherwise still be set when the form's header is
    // tested.
    ResetLevelledSettings();
    log_SetExtraHeader("<script>x()</script>", LEVEL_FORM, settings);
    box = CapturePage([&] { DisplayHeader(settings, AnalysisTallies{}); });
    EXPECT_EQ(box.find("<script>"), std::string::npos);
    EXPECT_NE(box.find("&lt;script&gt;x()&lt;/script&gt;"), std::string::npos);

    log_SetExtraFooter("<i>f</i>", LEVEL_FORM, settings);
    EXPECT_NE(CapturePage([&] { PrintFooter(settings, 0); }).find("&lt;i&gt;f&lt;/i&gt;"),
              std::string::npos);
    // No reset comes before this call: the account's footer has to take the place of the form's
    // footer set above. The same text is now printed raw, so the level that supplied it decides
    // whether it is escaped.
    log_SetExtraFooter("<i>f</i>", LEVEL_ACCOUNT, settings);
    EXPECT_NE(CapturePage([&] {
                  PrintFooter(settings, 0);
              }).find("<!-- Begin extra footer -->\n<i>f</i>\n<!-- End extra footer -->\n"),
              std::string::npos);
}

}  // namespace
