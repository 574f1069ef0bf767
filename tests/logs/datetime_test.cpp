#include "logs/datetime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "base/levelled.h"
#include "base/local_time.h"
#include "logs/line_reader.h"

namespace {

// Runs each test in a named time zone with the default settings.
class TimeZoneFixture : public ::testing::Test {
   protected:
    void Zone(const char* tz) {
        setenv("TZ", tz, 1);
        tzset();
        ZidarIre_InitTimeWindow();
    }
    void SetUp() override {
        ResetLevelledSettings();
        Zone("UTC");
    }
    void TearDown() override { ResetLevelledSettings(); }
};

struct tm Blank() {
    struct tm t = {};
    t.tm_isdst = -1;
    return t;
}

std::string Ymd(const struct tm& t) {
    char buf[64];
    snprintf(buf, sizeof buf, "%d-%d-%d %d:%d:%d", t.tm_year, t.tm_mon + 1, t.tm_mday, t.tm_hour,
             t.tm_min, t.tm_sec);
    return buf;
}

using DateTimeParsers = TimeZoneFixture;

TEST_F(DateTimeParsers, FieldCodeParsers) {
    struct Case {
        void (*parse)(const char*, struct tm&);
        const char* text;
        const char* order;  // date order, or null for the default
        const char* want;   // years since 1900, month 1-12; "unchanged" = 0-0-0 0:0:0
    } cases[] = {
        {ParseDateTime1, "10/Oct/2000:13:55:36 -0700", nullptr, "100-10-10 13:55:36"},
        {ParseDateTime1, "10/oct/2000:13:55:36 -0700", nullptr, "0-1-0 0:0:0"},  // case counts
        {ParseDateTime1, "10-Oct/2000:13:55:36", nullptr, "0-1-0 0:0:0"},
        {ParseDateTime1, "10/Oct/2000", nullptr, "100-10-10 0:0:0"},
        {ParseDateTime1, "10/Oct/2000:13x55", nullptr, "0-1-0 0:0:0"},
        {ParseDateTime1, "10/Oc", nullptr, "0-1-0 0:0:0"},
        // Near the usual fixed widths: one part shorter or longer, another
        // character after the month, seconds followed by more digits.
        {ParseDateTime1, "01/Mar/2026:00:00:02 +0000", nullptr, "126-3-1 0:0:2"},
        {ParseDateTime1, "1/Mar/2026:00:00:02 +0000", nullptr, "126-3-1 0:0:2"},
        {ParseDateTime1, "01/Mar-2026:7:00:02", nullptr, "126-3-1 7:0:2"},
        {ParseDateTime1, "01/Mar/02026:00:00:02", nullptr, "126-3-1 0:0:2"},
        {ParseDateTime1, "01/Mar/2026:00:00:023", nullptr, "126-3-1 0:0:23"},
        {ParseDateTime1, "31/Dec/1999:23:59:59x", nullptr, "99-12-31 23:59:59"},
        {ParseDateTime1, "01/Mar/2026:00:00:", nullptr, "126-3-1 0:0:0"},
        {ParseDateTime1, "01/Mar/2026:00/00:02", nullptr, "0-1-0 0:0:0"},
        {ParseDateTime1, "01/Mar", nullptr, "100-3-1 0:0:0"},
        {ParseDate2, "10/12/99", nullptr, "99-10-12 0:0:0"},
        {ParseDate2, "10/12/99", "DMY", "99-12-10 0:0:0"},
        {ParseDate2, "2000-12-10", "YMD", "100-12-10 0:0:0"},
        // Two-digit years: 00..68 are 2000..2068, 69..99 stay 1969..1999,
        // 100 and more are years since 1900.
        {ParseDate2, "03/20/01", nullptr, "101-3-20 0:0:0"},
        {ParseDate2, "1/1/00", nullptr, "100-1-1 0:0:0"},
        {ParseDate2, "1/1/68", nullptr, "168-1-1 0:0:0"},
        {ParseDate2, "1/1/69", nullptr, "69-1-1 0:0:0"},
        {ParseDate2, "1/1/101", nullptr, "101-1-1 0:0:0"},
        {ParseDate2, "1/1/1950", nullptr, "50-1-1 0:0:0"},
        {ParseDate2, "01/03/20", "YMD", "101-3-20 0:0:0"},
        {ParseDate2, "20/01/03", "DYM", "101-3-20 0:0:0"},
        {ParseDateTime1, "10/Oct/00:13:55:36 -0700", nullptr, "100-10-10 13:55:36"},
        {ParseDateTime4, "03/20/01 07:55:20", nullptr, "101-3-20 7:55:20"},
        {ParseDate3, "01-03-20", nullptr, "101-3-20 0:0:0"},
        {ParseDate3, "2000-10-12", "DMY", "100-10-12 0:0:0"},
        {ParseDate5, "Tue, 20 Mar 01", nullptr, "101-3-20 0:0:0"},
        {ParseDateTime4, "10/12/99 13:55:36", nullptr, "99-10-12 13:55:36"},
        {ParseDateTime4, "12/10/1999 1:02", "DMY", "99-10-12 1:2:0"},
        {ParseDate5, "Tue, 10 Oct 2000", nullptr, "100-10-10 0:0:0"},
        {ParseDate5, "Tue, 10 oct 2000", nullptr, "100-10-10 0:0:0"},
        {ParseDate5, "Tue, 10 Xyz 2000", nullptr, "100-1-10 0:0:0"},  // no month: January
        {ParseDate5, "Tue 10 Oct 2000", nullptr, "0-1-0 0:0:0"},
        {ParseDate5, "T,", nullptr, "0-1-0 0:0:0"},
        {ParseDate5, "1999-10-12", nullptr, "99-10-12 0:0:0"},
        {ParseDate5, "10/12/1999", nullptr, "99-10-12 0:0:0"},
        {ParseDate5, "10/12/12", nullptr, "0-1-0 0:0:0"},
        {ParseTime9, "13:55:36", nullptr, "0-1-0 13:55:36"},
        {ParseTime9, "13:55", nullptr, "0-1-0 13:55:0"},
        {ParseTime9, "13", nullptr, "0-1-0 0:0:0"},
        {ParseTime9, "13:55x", nullptr, "0-1-0 0:0:0"},
    };
    for (const auto& c : cases) {
        ResetLevelledSettings();
        if (c.order) ZidarIre_SetDateFormat(c.order, LEVEL_FORM);
        struct tm t = {};
        c.parse(c.text, t);
        EXPECT_EQ(Ymd(t), c.want) << c.text;
    }
}

TEST_F(DateTimeParsers, EveryMonthNameAndNearMisses) {
    const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (int i = 0; i < 12; ++i) {
        char full[64], brief[64];
        std::snprintf(full, sizeof full, "07/%s/2026:01:02:03 +0000", months[i]);
        std::snprintf(brief, sizeof brief, "7/%s/2026", months[i]);
        for (const char* text : {full, brief}) {
            struct tm t = Blank();
            ParseDateTime1(text, t);
            EXPECT_EQ(t.tm_mon, i) << text;
            EXPECT_EQ(t.tm_mday, 7) << text;
        }
    }
    for (const char* text : {"07/Jux/2026:01:02:03", "07/Jun", "07/Ju", "07/J", "07/MAR/2026",
                             "07/Mai/2026", "07/Ap/2026", "07/Xyz/2026", "07/Se"}) {
        struct tm t = Blank();
        t.tm_mon = 99;
        ParseDateTime1(text, t);
        EXPECT_EQ(t.tm_mon, std::strcmp(text, "07/Jun") == 0 ? 5 : 99) << text;
    }
}

// The measured form of code '1' reads every text as ParseDateTime1 does:
// each month, and texts that miss the usual form by one byte (a digit, a
// separator, the byte after the seconds, 8-bit bytes), every field left
// unset for a text it gives up on.
TEST_F(DateTimeParsers, MeasuredDateTime1ReadsAsTheGeneralOne) {
    std::vector<std::string> texts = {"10/Oct/2000:13:55:36 -0700", "10/Oct/2000:13:55:36",
                                      "99/Dec/9999:99:99:99 +0000", "00/Jan/0000:00:00:00]"};
    for (const char* m : {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct",
                          "Nov", "Dec", "jan", "MAR", "Jux", "Dex", "\xc3\xa9t"})
        texts.push_back(std::string("07/") + m + "/2026:01:02:03 +0000");
    const std::string usual = "10/Oct/2000:13:55:36 -0700";
    for (size_t i = 0; i <= 21; ++i) {
        for (char c : {'5', '/', ':', ' ', 'a', '\xfa', '\xff', '\x2f', '\x3a'}) {
            std::string t = usual;
            t[i] = c;
            texts.push_back(t);
        }
        texts.push_back(usual.substr(0, i));
    }
    for (const auto& text : texts) {
        struct tm general = Blank(), measured = Blank();
        general.tm_mday = measured.tm_mday = 77;
        ParseDateTime1(text.c_str(), general);
        ParseDateTime1N(text.c_str(), text.size(), measured);
        EXPECT_EQ(Ymd(measured), Ymd(general)) << text;
    }
}

TEST_F(DateTimeParsers, TripletYearFirstWhateverTheOrder) {
    ZidarIre_SetDateFormat("DMY", LEVEL_FORM);
    int n[3];
    ParseDateOrTimeTriplet("  2000-10-12", n);
    EXPECT_EQ(n[0], 100);
    EXPECT_EQ(n[1], 10);
    EXPECT_EQ(n[2], 12);
}

TEST_F(DateTimeParsers, HugeNumbersSaturateAndFailConversion) {
    struct tm t = Blank();
    ParseDateTime1("99999999999999999999/Oct/99999999999999999999:1:1:1", t);
    EXPECT_EQ(MakeLocalTime(t), -1);
    struct tm u = Blank();
    ParseDate2("1/1/1900", u);  // before the earliest time of a record
    EXPECT_EQ(MakeLocalTime(u), -1);
}

TEST_F(DateTimeParsers, TimesPastThe32BitEraUpToTheYear9999) {
    struct Case {
        const char* text;
        long long want;  // UTC, -1: cannot be converted
    } cases[] = {
        {"19/Jan/2038:03:14:08", 2147483648LL},
        {"02/Mar/2039:10:00:00", 2182672800LL},
        {"31/Dec/9999:23:59:59", 253402300799LL},
        {"01/Jan/10000:00:00:00", -1},
    };
    for (const auto& c : cases) {
        struct tm t = Blank();
        ParseDateTime1(c.text, t);
        time_t got = 0;
        if (c.want == -1) {
            EXPECT_FALSE(MakeRecordTime(t, 0, got)) << c.text;
        } else {
            ASSERT_TRUE(MakeRecordTime(t, 0, got)) << c.text;
            EXPECT_EQ(static_cast<long long>(got), c.want) << c.text;
        }
    }
    // Epoch seconds past 2038: in the guesser's window up to 2039, and
    // beyond 2^32 as seconds since 1970.
    struct tm e = Blank();
    ParseEpoch("2182672800", e);
    EXPECT_EQ(e.tm_year, 139);
    ParseEpoch("253402300799", e);
    EXPECT_EQ(e.tm_year, 8099);
    struct tm none = Blank();
    ParseEpoch("253402300800", none);
    EXPECT_EQ(none.tm_year, Blank().tm_year);
}

// The guesser over whole lines.
time_t Guess(const char* line) {
    SetLine(line);
    return GuessDateTimeFromLine();
}

time_t Local(int year, int mon, int day, int h, int m, int s) {
    return LocalTime(year, mon, day, h, m, s);
}

using Guesser = TimeZoneFixture;

TEST_F(Guesser, Shapes) {
    Zone("America/New_York");
    struct Case {
        const char* line;
        time_t want;
    } cases[] = {
        {"1.2.3.4 - - [10/Oct/2000:13:55:36 -0700] \"GET / HTTP/1.0\" 200 5",
         Local(2000, 10, 10, 13, 55, 36)},
        {"x 1999-10-12 y", Local(1999, 10, 12, 0, 0, 0)},
        {"x 1999-25-12 y", Local(1999, 12, 25, 0, 0, 0)},
        // Two '/' or two '-' make a date without a number above 91, in the
        // date order in force; ':' keeps a time.
        {"x 10/12/05 y", Local(2005, 10, 12, 0, 0, 0)},
        {"x 10-12-05 y", Local(2005, 10, 12, 0, 0, 0)},
        {"x 10/12/05 13:55:36 y", Local(2005, 10, 12, 13, 55, 36)},
        {"x 10:12:05 y", 0},
        {"x 10/12-05 y", 0},
        {"x 10.12.05 y", 0},
        {"10/12/99 13:55:36 00:00:12", Local(1999, 10, 12, 13, 55, 36)},
        {"\"10/12/99 13:55:36\" x", Local(1999, 10, 12, 13, 55, 36)},
        {"10/12/99 00:00:12 13:55:36", Local(1999, 10, 12, 13, 55, 36)},
        {"a\tTue, 10 Oct 2000\tb", Local(2000, 10, 10, 0, 0, 0)},
        {"a \"Tue, 10 Oct 2000\" b", Local(2000, 10, 10, 0, 0, 0)},
        {"x 946684800 y", 946684800},
        {"x 600000000 y", 0},
        {"2000-01-01 10:00:00 /a 200 946684800", 946684800},  // the lone number wins
        {"x 1700000000 y", 1700000000},                       // 2023, beyond 2020
        {"x 3155673600 y", 946684800},                        // 2000-01-01 counted from 1900
        {"no date here", 0},
        {"", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(Guess(c.line), c.want) << c.line;
}

TEST_F(Guesser, DatesWithoutAYearNumberFollowTheDateOrder) {
    struct Case {
        const char* order;
        const char* line;
        time_t want;
    } cases[] = {
        {"DMY", "x 10/12/05 y", Local(2005, 12, 10, 0, 0, 0)},
        {"MDY", "x 10/12/05 y", Local(2005, 10, 12, 0, 0, 0)},
        {"YMD", "x 05-12-10 y", Local(2005, 12, 10, 0, 0, 0)},
        {"YDM", "x 05-12-10 y", Local(2005, 10, 12, 0, 0, 0)},
        {"DYM", "x 10/05/12 y", Local(2005, 12, 10, 0, 0, 0)},
        {"MYD", "x 10/05/12 y", Local(2005, 10, 12, 0, 0, 0)},
        {"MDY", "x 1/2/69 y", Local(1969, 1, 2, 0, 0, 0)},
        // A year shown by its size still picks the order by the day's size.
        {"YMD", "x 1999-25-12 y", Local(1999, 12, 25, 0, 0, 0)},
    };
    for (const auto& c : cases) {
        ResetLevelledSettings();
        ZidarIre_SetDateFormat(c.order, LEVEL_FORM);
        EXPECT_EQ(Guess(c.line), c.want) << c.order << " " << c.line;
    }
}

TEST_F(Guesser, CommaAndTabLinesUseTheirCutters) {
    EXPECT_EQ(Guess("1.2.3.4, -, 03/20/98, 7:55:20, W3SVC2, SERVER, 5.6.7.8, 4502, 163, 3223, 200, "
                    "0, GET, /DeptLogo.gif, -,"),
              Local(1998, 3, 20, 7, 55, 20));
    // A two-digit year below 92 shows no year, but its '/' make it a date.
    EXPECT_EQ(Guess("1.2.3.4, -, 03/20/01, 7:55:20, W3SVC2, SERVER, 5.6.7.8, 4502, 163, 3223, 200, "
                    "0, GET, /DeptLogo.gif, -,"),
              Local(2001, 3, 20, 7, 55, 20));
    EXPECT_EQ(Guess("10/12/99\t13:55:36\thost"), Local(1999, 10, 12, 13, 55, 36));
}

TEST_F(Guesser, HostileLinesStayInside) {
    std::string big(LINE_MAX_CHARS, '1');
    EXPECT_EQ(Guess(big.c_str()), 0);  // one huge number: outside both windows
    std::string many;
    for (int i = 0; i < 300; ++i) many += "1/2/3 ";
    EXPECT_EQ(Guess(many.c_str()), Local(2003, 1, 2, 0, 0, 0));
    EXPECT_EQ(Guess("\"[' \"\t,,,,"), 0);
    EXPECT_EQ(Guess("99999999999/99999999999/99999999999"), -1);
}

using EpochRule = TimeZoneFixture;

TEST_F(EpochRule, WindowAndUnsignedCompare) {
    EXPECT_EQ(EpochAdjust(946684800u), 946684800);
    EXPECT_EQ(EpochAdjust(1700000000u), 1700000000);               // 2023 is in the window
    EXPECT_EQ(EpochAdjust(3155673600u), 946684800);                // counted from 1900
    EXPECT_EQ(EpochAdjust(2713996800u), 2713996800 - 2208988800);  // first value of that window
    EXPECT_EQ(EpochAdjust(4294967295u), 4294967295 - 2208988800);
    EXPECT_EQ(ZidarIre_GetEpochEnd(), Local(2038, 1, 19, 0, 0, 0));
    struct tm t = Blank();
    ParseEpoch("3155673600", t);
    EXPECT_EQ(Ymd(t), "100-1-1 0:0:0");
    struct tm u = {};
    ParseEpoch("", u);
    EXPECT_EQ(Ymd(u), "0-1-0 0:0:0");
}

TEST_F(EpochRule, WindowEndClampedWestOfUtc) {
    Zone("America/Los_Angeles");
    EXPECT_EQ(ZidarIre_GetEpochEnd(), 2147483647);
    EXPECT_EQ(ZidarIre_GetEpochStart(), 8 * 3600);
}

TEST_F(EpochRule, GmtOffsetOnlyWithTheSwitch) {
    Zone("America/New_York");
    ZidarIre_ComputeGmtOffset();
    EXPECT_EQ(ZidarIre_GetGmtOffset(), 0);
    ZidarIre_SetFixGmt("1", LEVEL_FORM);
    ZidarIre_ComputeGmtOffset();
    EXPECT_EQ(ZidarIre_GetGmtOffset(), -5 * 3600);
    Zone("Asia/Kolkata");
    ZidarIre_ComputeGmtOffset();
    EXPECT_EQ(ZidarIre_GetGmtOffset(), 5 * 3600 + 1800);
}

// The cached conversions must equal the library's for every minute of the
// days around both daylight-saving changes, including the hour that does not
// exist and the hour that happens twice.
using TimeCache = TimeZoneFixture;

TEST_F(TimeCache, MatchesLibraryAcrossDaylightSavingChanges) {
    for (const char* zone : {"America/New_York", "Europe/Berlin", "Australia/Lord_Howe"}) {
        Zone(zone);
        const int days[][3] = {{2024, 3, 9},  {2024, 3, 10}, {2024, 3, 11}, {2024, 11, 2},
                               {2024, 11, 3}, {2024, 11, 4}, {2024, 4, 7},  {2024, 10, 6},
                               {2024, 3, 31}, {2024, 10, 27}};
        for (auto& d : days) {
            for (int isdst : {-1, 0, 1}) {
                for (int m = 0; m < 24 * 60; m += 7) {
                    struct tm a = Blank(), b;
                    a.tm_year = d[0] - 1900;
                    a.tm_mon = d[1] - 1;
                    a.tm_mday = d[2];
                    a.tm_hour = m / 60;
                    a.tm_min = m % 60;
                    a.tm_sec = m % 60;
                    a.tm_isdst = isdst;
                    b = a;
                    time_t got = MakeLocalTime(a);
                    time_t want = std::mktime(&b);
                    ASSERT_EQ(got, want) << zone << " " << Ymd(b) << " isdst " << isdst;
                    ASSERT_EQ(Ymd(a), Ymd(b));
                    ASSERT_EQ(a.tm_isdst, b.tm_isdst);
                    ASSERT_EQ(a.tm_wday, b.tm_wday);
                    ASSERT_EQ(a.tm_yday, b.tm_yday);
                    ASSERT_EQ(a.tm_gmtoff, b.tm_gmtoff);
                }
            }
        }
        // Every quarter hour from 8 to 12 March and 1 to 5 November 2024.
        for (time_t start :
             {Local(2024, 3, 8, 0, 0, 0), Local(2024, 11, 1, 0, 0, 0), Local(2024, 3, 29, 0, 0, 0),
              Local(2024, 10, 25, 0, 0, 0), Local(2024, 4, 5, 0, 0, 0)}) {
            for (time_t t = start; t < start + 5 * 86400; t += 900) {
                struct tm mine, lib;
                ASSERT_TRUE(BreakDownLocalTime(t, mine));
                localtime_r(&t, &lib);
                ASSERT_EQ(Ymd(mine), Ymd(lib)) << zone << " " << t;
                ASSERT_EQ(mine.tm_isdst, lib.tm_isdst);
                ASSERT_EQ(mine.tm_wday, lib.tm_wday);
                ASSERT_EQ(mine.tm_yday, lib.tm_yday);
                struct tm back = mine;
                struct tm libBack = lib;
                ASSERT_EQ(MakeLocalTime(back), std::mktime(&libBack));
            }
        }
    }
}

// A record's time, the day before's conversion reused for the lines that
// follow on the same day: the library's mktime, plus the offset, and its
// localtime, line after line across both daylight-saving changes.
TEST_F(TimeCache, RecordTimeMatchesLibraryLineAfterLine) {
    for (const char* zone : {"America/New_York", "Australia/Lord_Howe", "UTC"}) {
        Zone(zone);
        for (int offset : {0, -5 * 3600, 1800}) {
            for (time_t start : {Local(2024, 3, 9, 0, 0, 0), Local(2024, 11, 2, 0, 0, 0),
                                 Local(2024, 4, 6, 0, 0, 0), Local(2024, 10, 5, 0, 0, 0)}) {
                // Local wall-clock times every 7 minutes over three days, now
                // and then one of a day already seen in between.
                for (int k = 0; k < 3 * 24 * 60 / 7; ++k) {
                    time_t at = start + k * 7 * 60;
                    if (k % 50 == 49) at -= 86400;
                    struct tm wall;
                    localtime_r(&at, &wall);
                    for (int isdst : {-1, wall.tm_isdst}) {
                        struct tm a = Blank();
                        a.tm_year = wall.tm_year;
                        a.tm_mon = wall.tm_mon;
                        a.tm_mday = wall.tm_mday;
                        a.tm_hour = wall.tm_hour;
                        a.tm_min = wall.tm_min;
                        a.tm_sec = wall.tm_sec;
                        a.tm_isdst = isdst;
                        struct tm b = a;
                        time_t got = 0;
                        ASSERT_TRUE(MakeRecordTime(a, offset, got));
                        time_t want = std::mktime(&b) + offset;
                        localtime_r(&want, &b);
                        ASSERT_EQ(got, want) << zone << " " << Ymd(b) << " offset " << offset;
                        ASSERT_EQ(Ymd(a), Ymd(b)) << zone;
                        ASSERT_EQ(a.tm_isdst, b.tm_isdst);
                        ASSERT_EQ(a.tm_wday, b.tm_wday);
                        ASSERT_EQ(a.tm_yday, b.tm_yday);
                        ASSERT_EQ(a.tm_gmtoff, b.tm_gmtoff);
                        ASSERT_STREQ(a.tm_zone, b.tm_zone);
                    }
                }
            }
        }
    }
    // A date that cannot be converted is refused.
    Zone("UTC");
    struct tm old = Blank();
    old.tm_year = 0;  // 1900
    old.tm_mday = 1;
    time_t t = 0;
    EXPECT_FALSE(MakeRecordTime(old, 0, t));
}

// A date text converted in one step, line after line: what ParseDateTime1N
// and the library's mktime (plus the offset) and localtime give, whether
// the line is of the hour before or not, across both daylight-saving
// changes and with texts near the usual form in between.
TEST_F(TimeCache, RecordTimeOfTextMatchesLibraryLineAfterLine) {
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const auto check = [](const std::string& text, int offset, const char* zone) {
        struct tm a = Blank(), b = Blank();
        time_t got = 0;
        ASSERT_TRUE(MakeRecordTimeOfText(text.c_str(), text.size(), a, offset, got)) << text;
        ParseDateTime1N(text.c_str(), text.size(), b);
        time_t want = std::mktime(&b) + offset;
        localtime_r(&want, &b);
        ASSERT_EQ(got, want) << zone << " " << text << " offset " << offset;
        ASSERT_EQ(Ymd(a), Ymd(b)) << zone << " " << text;
        ASSERT_EQ(a.tm_isdst, b.tm_isdst) << text;
        ASSERT_EQ(a.tm_wday, b.tm_wday) << text;
        ASSERT_EQ(a.tm_yday, b.tm_yday) << text;
        ASSERT_EQ(a.tm_gmtoff, b.tm_gmtoff) << text;
        ASSERT_STREQ(a.tm_zone, b.tm_zone) << text;
    };
    // Fields of the usual widths, any values; after the seconds the zone,
    // nothing, or one more digit.
    const auto text = [](int d, int mon, int y, int h, int m, int s, const char* tail) {
        char buf[64];
        snprintf(buf, sizeof buf, "%02d/%s/%04d:%02d:%02d:%02d%s", d, months[mon], y, h, m, s,
                 tail);
        return std::string(buf);
    };
    for (const char* zone : {"America/New_York", "Australia/Lord_Howe", "UTC"}) {
        Zone(zone);
        for (int offset : {0, 1800}) {
            for (time_t start : {Local(2024, 3, 9, 0, 0, 0), Local(2024, 11, 2, 0, 0, 0),
                                 Local(2024, 4, 6, 0, 0, 0), Local(2024, 10, 5, 0, 0, 0)}) {
                // Every 97 seconds over three days; now and then a line of
                // the day before, or one of out-of-range or longer fields.
                for (int k = 0; k < 3 * 86400 / 97; ++k) {
                    time_t at = start + k * 97;
                    if (k % 50 == 49) at -= 86400;
                    struct tm w;
                    localtime_r(&at, &w);
                    const int y = w.tm_year + 1900;
                    const char* tail = k % 3 == 0 ? "" : " +0000";
                    check(text(w.tm_mday, w.tm_mon, y, w.tm_hour, w.tm_min, w.tm_sec, tail), offset,
                          zone);
                    if (k % 40 == 7) {
                        check(text(w.tm_mday, w.tm_mon, y, w.tm_hour, 75, w.tm_sec, tail), offset,
                              zone);
                        check(text(w.tm_mday, w.tm_mon, y, w.tm_hour, w.tm_min, 60, tail), offset,
                              zone);
                        check(text(w.tm_mday, w.tm_mon, y, w.tm_hour, w.tm_min, w.tm_sec, "5"),
                              offset, zone);
                    }
                }
            }
        }
    }
    // The hour last converted in one zone is not reused in the next.
    Zone("UTC");
    check("10/Jul/2024:12:00:00", 0, "UTC");
    Zone("Europe/Berlin");
    check("10/Jul/2024:12:30:00", 0, "Europe/Berlin");
}

TEST_F(TimeCache, OutOfRangeFieldsNormaliseLikeTheLibrary) {
    Zone("America/New_York");
    struct tm a = Blank();
    a.tm_year = 124;
    a.tm_mon = 1;
    a.tm_mday = 31;  // 31 February
    a.tm_hour = 25;
    a.tm_min = 61;
    a.tm_sec = 60;
    struct tm b = a;
    EXPECT_EQ(MakeLocalTime(a), std::mktime(&b));
    EXPECT_EQ(Ymd(a), Ymd(b));
}

}  // namespace
