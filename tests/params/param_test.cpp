/*
 * Checks the way from a "name=value" pair to a finished set of report settings. CompareParam
 * stores one pair, and its source, form or account, decides whether and where the value lands.
 * CheckParams then completes the settings: it fills in dates, title and search path, or ends the
 * process with an error page. ApplyRequestLimits weighs what the request asked for against the
 * site's own values. The fixtures supply fresh settings for each test, so pairs applied within one
 * test build on each other and their order matters.
 */
#include "params/param.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/html_out.h"
#include "base/levelled.h"
#include "base/text.h"
#include "intake/cgi_lib.h"
#include "intake/fresh_settings.h"

namespace {

// Form and Ini differ in both the source and the level they pass on. The source selects the rules
// for a keyword; the level is what the debug keyword records.
struct ParamTest : FreshSettings {
    void Form(const std::string& pair) {
        CompareParam(pair.c_str(), s, env, PARAM_FROM_FORM, LEVEL_FORM);
    }
    void Ini(const std::string& pair) {
        CompareParam(pair.c_str(), s, env, PARAM_FROM_ACCOUNT, LEVEL_ACCOUNT);
    }
};

}  // namespace

// Fields count from 1. Field 0, a field past the end, an empty field and a null source all give
// the empty string, so a caller cannot tell them apart.
TEST(ReturnValue, PicksTheNthCommaField) {
    char dst[TEXT_KEY];
    struct Case {
        const char* src;
        int n;
        const char* want;
    } cases[] = {
        {"a,b,c", 1, "a"}, {"a,b,c", 2, "b"}, {"a,b,c", 3, "c"}, {"a,b,c", 4, ""},
        {"a,b,c", 0, ""},  {"abc", 1, "abc"}, {"a,,c", 2, ""},   {"", 1, ""},
        {nullptr, 1, ""},  {"a,", 2, ""},     {",b", 1, ""},
    };
    for (const auto& c : cases) {
        ReturnValue(dst, c.src, c.n);
        EXPECT_STREQ(dst, c.want) << (c.src ? c.src : "(null)") << " " << c.n;
    }
    // A field of 300 characters is cut to 243 and still terminated.
    std::string longField(300, 'x');
    ReturnValue(dst, ("a," + longField).c_str(), 2);
    EXPECT_EQ(std::string(dst), std::string(243, 'x'));
}

TEST_F(ParamTest, SectionKeywordsSetEnabledTopAndGreater) {
    Form("Requests=1,20,5");
    EXPECT_EQ(s.Requests.Enabled, 1);
    EXPECT_EQ(s.Requests.Top, 20);
    EXPECT_EQ(s.Requests.Greater, 5);
    Form("requests=1");  // top reset to 0, greater left alone
    EXPECT_EQ(s.Requests.Top, 0);
    EXPECT_EQ(s.Requests.Greater, 5);
    // A single comma is enough to reset Greater: the missing third field counts as 0, whereas
    // "requests=1" without a comma left the 5 in place.
    Form("requests=1,20");
    EXPECT_EQ(s.Requests.Greater, 0);
    Form("referrers=1,10%");
    EXPECT_EQ(s.Referrals.Top, 10);
    EXPECT_EQ(s.Referrals.TopIsPercent, 1);
    // The keywords and the settings are named differently here: domaintypes fills Network, while
    // domains fills Domain.
    Form("domaintypes_top=7");
    Form("domains_greater=3");
    Form("BADURLS=1");
    Form("browsers=0,4");
    Form("search_top=9");
    // The empty middle field reads as 0 and does not shift the 2 out of third place.
    Form("badreferrers=1,,2");
    EXPECT_EQ(s.Network.Top, 7);
    EXPECT_EQ(s.Domain.Greater, 3);
    EXPECT_EQ(s.BadURLs.Enabled, 1);
    EXPECT_EQ(s.Browser.Enabled, 0);
    EXPECT_EQ(s.Browser.Top, 4);
    EXPECT_EQ(s.Search.Top, 9);
    EXPECT_EQ(s.BadReferrers.Top, 0);
    EXPECT_EQ(s.BadReferrers.Greater, 2);
}

TEST_F(ParamTest, TopIsPercentIsNeverCleared) {
    Form("requests_top=10%");
    Form("requests_top=5");
    EXPECT_EQ(s.Requests.Top, 5);
    EXPECT_EQ(s.Requests.TopIsPercent, 1);
}

TEST_F(ParamTest, SourceRulesDecideWhichKeywordsApply) {
    // The log locations are accepted from the account only; the same pairs sent by the form leave
    // both fields empty.
    Form("logs=/tmp/x");
    Form("AccessLog=/tmp/a");
    EXPECT_STREQ(s.LogsSpec, "");
    EXPECT_STREQ(s.AccessLog, "");
    Ini("logs=/tmp/x");
    Ini("accesslog=/tmp/a");
    EXPECT_STREQ(s.LogsSpec, "/tmp/x");
    EXPECT_STREQ(s.AccessLog, "/tmp/a");

    // Both passwords are kept, in separate fields, so neither source overwrites the other.
    Form("password=typed");
    Ini("password=stored");
    EXPECT_STREQ(s.Password, "typed");
    EXPECT_STREQ(s.AccountPassword, "stored");

    Form("username=visitor");
    // The account's username does not replace the one from the form.
    Ini("username=other");
    EXPECT_STREQ(s.Username, "visitor");

    Form("find=/f");
    Ini("find=/a/");
    EXPECT_STREQ(s.FormFind, "/f");
    EXPECT_STREQ(s.AccountFind, "/a/");

    // REQUEST_NOT_GIVEN has to survive the account's value, because it tells a request without the
    // switch from one that sent 0 or 1.
    Ini("smartmemorydisabled=1");
    EXPECT_EQ(s.RequestSmartMemoryDisabled, REQUEST_NOT_GIVEN);
    Form("smartmemorydisabled=1");
    EXPECT_EQ(s.RequestSmartMemoryDisabled, 1);

    Ini("config=other.conf");
    EXPECT_STREQ(s.ConfigFile, "tallyweave.conf");
}

// The form fills these two fields only while they are empty, so its second value is ignored. The
// account overwrites whatever is there, even a value the form set first.
TEST_F(ParamTest, AuthRealmFromTheFormOnlyWhileEmpty) {
    Form("authrealm=first");
    Form("authrealm=second");
    EXPECT_STREQ(s.AuthRealm, "first");
    Ini("authrealm=account");
    EXPECT_STREQ(s.AuthRealm, "account");
    Form("authuser=u1");
    Form("authuser=u2");
    Ini("AuthUser=u3");
    EXPECT_STREQ(s.AuthUser, "u3");
}

// The cases share one settings object and run in order: the first stores site.conf, and the later
// ones, with a directory part or no name, must leave it in place.
TEST_F(ParamTest, FileNamesFromTheFormAreTakenOnlyWithoutDirectoryPart) {
    struct Case {
        const char* pair;
        const char* config;
    } cases[] = {
        {"config=site.conf", "site.conf"},
        {"config=../x.conf", "site.conf"},
        {"config=/etc/passwd", "site.conf"},
        {"config=", "site.conf"},
    };
    for (const auto& c : cases) {
        Form(c.pair);
        EXPECT_STREQ(s.ConfigFile, c.config) << c.pair;
    }
    // The summary file is named by the configuration only.
    Form("summary=sum");
    EXPECT_STREQ(s.Summary, "");
    Ini("summary=/var/sum");
    EXPECT_STREQ(s.Summary, "/var/sum");
}

TEST_F(ParamTest, ValuesAreStoredAsTheTableSays) {
    // A trailing slash is dropped from the URL, so "/" alone becomes empty.
    Form("url=/site/");
    EXPECT_STREQ(s.HomeURL, "/site");
    Form("url=/");
    EXPECT_STREQ(s.HomeURL, "");
    // The second equals sign is removed from the value, not treated as its end.
    Form("find=/a=b");
    EXPECT_STREQ(s.FormFind, "/ab");
    Form("date=01012000,01312000");
    EXPECT_STREQ(s.DateStart, "01012000");
    EXPECT_STREQ(s.DateEnd, "01312000");
    // A date without a comma also clears the end left by the pair before it.
    Form("date=02022000");
    EXPECT_STREQ(s.DateStart, "02022000");
    EXPECT_STREQ(s.DateEnd, "");
    // Only the low eight bits count: 257 becomes 1 and 256 becomes 0.
    Form("find_casesensitive=257");
    EXPECT_EQ(s.FindCaseSensitive, 1);
    Form("find_casesensitive=256");
    EXPECT_EQ(s.FindCaseSensitive, 0);
    // The two-digit years follow the rule of StrToYear4: 99 is 1999 and 38 is 1938, not 2038.
    Form("sy=99");
    EXPECT_EQ(s.SY4, 1999);
    Form("sy=2039");
    EXPECT_EQ(s.SY4, 2039);
    Form("ey=38");
    EXPECT_EQ(s.EY4, 1938);
    // Leading spaces are skipped and reading stops at the first character that is no digit;
    // without digits the value is 0.
    Form("priority=abc");
    EXPECT_EQ(s.RequestPriority, 0);
    Form("priority= 12x");
    EXPECT_EQ(s.RequestPriority, 12);
    Form("dailytotals=1");
    Form("hitsperdayofweek=1");
    Form("hitsperhour=1");
    EXPECT_EQ(s.Yday + s.Weekday + s.Timing, 3);
    Form("dateformat=ymd");
    // The date format is not read from s but through a function of its own.
    EXPECT_EQ(ZidarIre_GetDateFormat(), 6);
    Form("extraheader=<b>raw</b>");
    ASSERT_NE(s.ExtraHeader, nullptr);
    EXPECT_STREQ(s.ExtraHeader, "<b>raw</b>");
}

// Each source adds its own bit, 4 for the form and 16 for the account, so the record shows both.
// Debug itself holds just the last value.
TEST_F(ParamTest, DebugRecordsTheLevelOfItsSource) {
    Form("debug=1");
    EXPECT_EQ(s.DebugSources, 4);
    Ini("debug=2");
    EXPECT_EQ(s.DebugSources, 4 | 16);
    EXPECT_EQ(s.Debug, 2);
}

// Each field has its own limit, and the two halves of a date are cut separately, to 19 characters
// each.
TEST_F(ParamTest, OverLongValuesAreCutToTheirField) {
    Form("sm=" + std::string(50, '1'));
    EXPECT_STREQ(s.SM, "11");
    Form("date=" + std::string(40, '2') + "," + std::string(40, '3'));
    EXPECT_EQ(std::string(s.DateStart), std::string(19, '2'));
    EXPECT_EQ(std::string(s.DateEnd), std::string(19, '3'));
    Form("username=" + std::string(500, 'u'));
    EXPECT_EQ(std::string(s.Username), std::string(99, 'u'));
    Form("title=" + std::string(500, 't'));
    EXPECT_EQ(std::string(s.Title), std::string(243, 't'));
    // A name cut to 243 characters never turns into a keyword.
    Form("title" + std::string(300, 'x') + "=no");
    EXPECT_EQ(std::string(s.Title), std::string(243, 't'));
}

TEST_F(ParamTest, UnknownAndEmptyNamesChangeNothing) {
    // Comparing the raw bytes catches a change in any field without listing them. The last pair
    // has a known section name with an unknown suffix.
    ReportSettings before = s;
    Form("unknownword=5");
    Form("=5");
    Form("");
    Form("requests_bottom=3");
    EXPECT_EQ(std::memcmp(&before, &s, sizeof s), 0);
}

namespace {

// Valid supplies the two settings CheckParams insists on, a URL and a log location. They go in as
// account values because the form may not set the logs.
struct CheckTest : ParamTest {
    void Valid() {
        Ini("url=http://example.com");
        Ini("logs=/logs/*.log");
    }
};

}  // namespace

TEST_F(CheckTest, StartPartsAloneCoverTheStartDay) {
    Valid();
    Form("sm=01");
    Form("sd=15");
    Form("sy=2000");
    // The three parts are joined to 01152000, and with no end given the start day serves as the
    // end. Title and Find were never set, so they receive their defaults.
    CheckParams(env, s);
    EXPECT_STREQ(s.DateStart, "01152000");
    EXPECT_STREQ(s.DateEnd, "01152000");
    EXPECT_STREQ(s.Title, "Web Site Analysis");
    EXPECT_STREQ(s.Find, "/");
}

TEST_F(CheckTest, DateParameterAloneCoversTheStartDay) {
    Valid();
    Form("date=01152000");
    CheckParams(env, s);  // must not be refused as a backward range
    EXPECT_STREQ(s.DateEnd, "01152000");
}

TEST_F(CheckTest, EndPartsNeedAnEndYear) {
    Valid();
    Form("sm=01");
    Form("sd=15");
    Form("sy=2000");
    Form("em=02");
    Form("ed=01");
    CheckParams(env, s);
    EXPECT_STREQ(s.DateEnd, "01152000");  // ey missing: EY4 stays 1900

    ReportSettings t = s;
    // The first call already filled both date texts. They are emptied so that the second call
    // builds them from the parts again, this time with an end year.
    t.DateStart[0] = t.DateEnd[0] = '\0';
    t.EY4 = 2000;
    CheckParams(env, t);
    EXPECT_STREQ(t.DateEnd, "02012000");
}

// Without any date both ends become the bare "1900". They are equal, so the range does not count
// as running backward.
TEST_F(CheckTest, NoDateAtAllPasses) {
    Valid();
    CheckParams(env, s);
    EXPECT_STREQ(s.DateStart, "1900");
    EXPECT_STREQ(s.DateEnd, "1900");
}

// The account's part comes first and the form's part is appended, with a doubled slash at the
// joint reduced to one. If one part is empty the other stands alone, and two empty parts give "/".
TEST_F(CheckTest, FindJoinsAccountAndForm) {
    struct Case {
        const char* account;
        const char* form;
        const char* want;
    } cases[] = {
        {"/a/", "b", "/a/b"},   {"/a", "/b", "/a/b"},
        {"/a/", "/b", "/a/b"},  {"/sales/", "/2000/", "/sales/2000/"},
        {"", "", "/"},          {"/acc", "", "/acc"},
        {"", "/form", "/form"},
    };
    for (const auto& c : cases) {
        ReportSettings t = s;
        CopyText(t.HomeURL, "/u");
        CopyText(t.LogsSpec, "x");
        CopyText(t.AccountFind, c.account);
        CopyText(t.FormFind, c.form);
        CheckParams(env, t);
        EXPECT_STREQ(t.Find, c.want) << c.account << " + " << c.form;
    }
    ReportSettings t = s;
    CopyText(t.HomeURL, "/u");
    CopyText(t.LogsSpec, "x");
    // No slash is added when neither part has one at the joint. The result is cut to 243
    // characters, which leaves all 200 of the account's and 43 of the form's.
    CopyText(t.AccountFind, std::string(200, 'a'));
    CopyText(t.FormFind, std::string(200, 'b'));
    CheckParams(env, t);
    EXPECT_EQ(std::string(t.Find), std::string(200, 'a') + std::string(43, 'b'));
}

TEST_F(CheckTest, WildcardRealmAndUserAreCleared) {
    Valid();
    // A lone asterisk ends up like a realm or user that was never given.
    Form("authrealm=*");
    Form("authuser=*");
    CheckParams(env, s);
    EXPECT_STREQ(s.AuthRealm, "");
    EXPECT_STREQ(s.AuthUser, "");
}

TEST_F(CheckTest, DebugFromTheFormNeedsRemoteDebugging) {
    Valid();
    // The copy is taken before the debug pair is applied, so both halves of the test start without
    // it and differ only in RemoteDebugEnabled.
    ReportSettings t = s;
    Form("debug=1");
    CheckParams(env, s);
    EXPECT_EQ(s.Debug, 0);
    CompareParam("debug=1", t, env, PARAM_FROM_FORM, LEVEL_FORM);
    t.RemoteDebugEnabled = 1;
    CheckParams(env, t);
    EXPECT_EQ(t.Debug, 1);
}

// Each case has a single fault, so the expected message can come from that check alone; in the
// last one the range starts in February and ends in January.
TEST_F(CheckTest, RefusalsEndWithTheirErrorPage) {
    struct Case {
        const char* url;
        const char* logs;
        const char* date;
        const char* error;
    } cases[] = {
        {"", "x", "", "Error #4: User account is missing the 'URL'"},
        {"/u", "", "", "Error #5: User account is missing the 'Logs'"},
        {"/u", "x", "02012000,01012000", "Error #7: Invalid date range or format"},
    };
    for (const auto& c : cases) {
        ReportSettings t = s;
        CopyText(t.HomeURL, c.url);
        CopyText(t.LogsSpec, c.logs);
        CompareParam((std::string("date=") + c.date).c_str(), t, env, PARAM_FROM_FORM, LEVEL_FORM);
        EXPECT_EXIT(
            {
                SetOut(stderr);
                CheckParams(env, t);
            },
            testing::ExitedWithCode(0), c.error);
    }
}

// The request's switches are applied over what the site and the account set:
// they may withdraw an allowance, never grant one.
TEST_F(ParamTest, RequestMayTightenButNeverLoosenTheSiteSwitches) {
    // The two switches tighten in opposite directions. DNS lookup stays on only if the site allows
    // it and the request does not say 0. Smart memory may be switched on by the request but not
    // off: site 0 with "smartmemorydisabled=0" gives 1, and site 1 with "smartmemorydisabled=1"
    // stays 1.
    struct Case {
        int siteDns;          // DNSLookupEnabled after the configuration file
        const char* formDns;  // null: not in the request
        int wantDns;
        int siteSmartMemory;    // SmartMemoryEnabled after the configuration file
        const char* formSmart;  // smartmemorydisabled from the request
        int wantSmartMemory;
    } cases[] = {
        {0, "dnslookupenabled=1", 0, 1, "smartmemorydisabled=1", 1},
        {1, "dnslookupenabled=0", 0, 0, "smartmemorydisabled=0", 1},
        {1, "dnslookupenabled=1", 1, 0, "smartmemorydisabled=1", 0},
        {1, nullptr, 1, 1, nullptr, 1},
        {0, nullptr, 0, 0, nullptr, 0},
    };
    for (const Case& c : cases) {
        initialize(s, env);
        if (c.formDns) Form(c.formDns);
        if (c.formSmart) Form(c.formSmart);
        // The site's values are written after the request's pairs, as the configuration file would
        // set them; ApplyRequestLimits comes last because it needs both.
        s.DNSLookupEnabled = c.siteDns;
        s.SmartMemoryEnabled = c.siteSmartMemory;
        ApplyRequestLimits(s);
        const std::string what =
            std::string(c.formDns ? c.formDns : "-") + " " + (c.formSmart ? c.formSmart : "-");
        EXPECT_EQ(s.DNSLookupEnabled, c.wantDns) << what;
        EXPECT_EQ(s.SmartMemoryEnabled, c.wantSmartMemory) << what;
        EXPECT_EQ(s.SmartMemoryDisabled, c.wantSmartMemory ? 0 : 1) << what;
    }
}

// A niceness bounds the report's priority from below: the request may only
// lower the priority further.
TEST_F(ParamTest, RequestMayOnlyLowerThePriority) {
    // A larger number means a lower priority, so the larger of the two values wins: 10 against 1
    // stays 10, and 10 against 15 gives 15. A 20 lies beyond 19, the highest niceness, and is
    // ignored in the request.
    struct Case {
        int site;  // Priority after the configuration file
        const char* form;
        int want;
    } cases[] = {
        {10, "priority=1", 10}, {10, "priority=15", 15}, {10, "priority=20", 10},
        {0, "priority=5", 5},   {0, "priority=0", 0},    {10, nullptr, 10},
        {25, "priority=5", 5},  // the site's 25 lowers nothing
    };
    for (const Case& c : cases) {
        initialize(s, env);
        if (c.form) Form(c.form);
        s.Priority = c.site;
        ApplyRequestLimits(s);
        EXPECT_EQ(s.Priority, c.want) << c.site << " " << (c.form ? c.form : "-");
    }
}

TEST_F(ParamTest, TrafficSectionsAndOutputFromFormAndAccount) {
    Form("statuscodes=1");
    Ini("Visitors=1");
    Form("methods=1");
    // The section takes its three fields from the account just as others do from the form, and the
    // suffixed keywords below then change single fields.
    Ini("bandwidth=1,30,5000");
    EXPECT_EQ(s.StatusCodes, 1);
    EXPECT_EQ(s.Visitors, 1);
    EXPECT_EQ(s.Methods, 1);
    EXPECT_EQ(s.BandwidthUrls.Enabled, 1);
    EXPECT_EQ(s.BandwidthUrls.Top, 30);
    EXPECT_EQ(s.BandwidthUrls.Greater, 5000);
    Form("bandwidth_top=10%");
    Form("bandwidth_greater=7");
    EXPECT_EQ(s.BandwidthUrls.Top, 10);
    EXPECT_EQ(s.BandwidthUrls.TopIsPercent, 1);
    EXPECT_EQ(s.BandwidthUrls.Greater, 7);

    EXPECT_EQ(s.Output, OUTPUT_HTML);
    struct Case {
        const char* pair;
        int want;
    };
    // The cases run in order on the same settings. An unknown or empty format leaves the previous
    // one, so "xml" still shows CSV, and "jsonx" shows that the whole word must match. Case is
    // ignored.
    const Case cases[] = {{"output=json", OUTPUT_JSON}, {"output=CSV", OUTPUT_CSV},
                          {"output=xml", OUTPUT_CSV},   {"output=", OUTPUT_CSV},
                          {"output=Html", OUTPUT_HTML}, {"output=jsonx", OUTPUT_HTML}};
    for (const Case& c : cases) {
        Form(c.pair);
        EXPECT_EQ(s.Output, c.want) << c.pair;
    }
    Ini("output=json");
    EXPECT_EQ(s.Output, OUTPUT_JSON);
}
