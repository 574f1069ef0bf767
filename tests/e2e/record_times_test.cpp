// Record times in whole reports: records out of time order are all counted,
// and times past the signed 32-bit era are read, asked for and counted.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "run_program.h"

namespace {

using tw_test::RunOptions;
using tw_test::RunProgram;
using tw_test::TempDir;

// One account over all .log files in logs. The .TWS summary written beside them does not match
// this pattern.
const char* const kConf =
    "user=t;password=*;logs=logs/*.log;url=http://www.example.com;find=/;subdirs=1;requests=1\n";

// Puts the account first and the test's arguments after it. TZ=UTC keeps the requested days in
// step with the +0000 times of the log. The status is left for the caller to check.
tw_test::RunResult RunReport(const TempDir& dir, const std::vector<std::string>& args) {
    RunOptions opt;
    opt.args = {"username=t"};
    opt.args.insert(opt.args.end(), args.begin(), args.end());
    opt.cwd = dir.path();
    opt.env = {"PATH=/usr/bin:/bin", "TZ=UTC"};
    return RunProgram(TW_BINARY, opt);
}

// The "HTTP Requests" figure of a page, or -1.
long Requests(const std::string& page) {
    // stol stops at the first character that is not a digit, so a figure such as 1,150 would come
    // back as 1; the counts compared in these tests stay below 1,000.
    const std::string marker = "<b>HTTP Requests:</b></td><td width=\"50%\">";
    size_t at = page.find(marker);
    if (at == std::string::npos) return -1;
    return std::stol(page.substr(at + marker.size()));
}

void MakeSite(const TempDir& dir, const std::string& log) {
    dir.Write("tallyweave.conf", kConf);
    std::filesystem::create_directories(dir.File("logs"));
    dir.Write("logs/access.log", log);
}

std::string Line(const std::string& when, const std::string& url) {
    return "192.0.2.9 - - [" + when + " +0000] \"GET " + url +
           " HTTP/1.1\" 200 512 \"-\" \"Mozilla/5.0 (X11; Linux x86_64) Firefox/133.0\"\n";
}

TEST(RecordTimes, RecordsOutOfTimeOrderAreAllCounted) {
    // 280 lines of 1 to 3 December 2026 in no order (only the first and the
    // last line are the earliest and the latest): 100, 80 and 100 a day.
    TempDir dir;
    // The range cases below add up by day: 100 + 80 = 180 for the first two days, 280 for all
    // three.
    MakeSite(dir, TempDir::ReadFile(std::string(TW_TEST_DATA_DIR) + "/logs/shuffled.log"));
    struct Case {
        const char* date;
        long requests;
    } cases[] = {
        {"date=12022026", 80},
        {"date=12012026,12022026", 180},
        {"date=12012026,12032026", 280},
        {"date=12032026", 100},
    };
    // The runs share one directory, so later cases also meet whatever earlier runs left beside the
    // log.
    for (const auto& c : cases) {
        auto r = RunReport(dir, {c.date});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(Requests(r.out), c.requests) << c.date;
    }
}

TEST(RecordTimes, TimesPast2038AreCounted) {
    TempDir dir;
    // Record /b is at 2147483648 seconds, one more than a signed 32-bit number holds; /e is the
    // last second a four-digit year can name.
    MakeSite(dir, Line("31/Dec/2037:23:00:00", "/a") + Line("19/Jan/2038:03:14:08", "/b") +
                      Line("02/Mar/2039:10:00:00", "/c") + Line("02/Mar/2039:11:00:00", "/d") +
                      Line("31/Dec/9999:23:59:59", "/e"));
    struct Case {
        std::vector<std::string> args;
        long requests;
    } cases[] = {
        {{"date=03022039"}, 2}, {{"sm=03", "sd=02", "sy=2039"}, 2},
        {{"date=01192038"}, 1}, {{"date=12312037,12312039"}, 4},
        {{"date=12319999"}, 1}, {{"date=01012000,12319999"}, 5},
    };
    // The range from 31 December 2037 to 31 December 2039 takes /a to /d and leaves out /e, hence
    // 4. The sm, sd and sy form must give the same 2 as date=03022039.
    for (const auto& c : cases) {
        auto r = RunReport(dir, c.args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(Requests(r.out), c.requests) << c.args[0];
    }
    // The summary file keeps the span as plain decimal numbers.
    std::string summary;
    for (const auto& e : std::filesystem::directory_iterator(dir.File("logs")))
        if (e.path().extension() == ".TWS") summary = TempDir::ReadFile(e.path().string());
    // The two numbers are the seconds of the earliest record, /a, and of the latest, /e; the
    // second needs more than 32 bits.
    EXPECT_NE(summary.find(",2145913200,253402300799,logs/access.log"), std::string::npos)
        << summary;
}

TEST(RecordTimes, AYearOfManyDigitsIsABadDate) {
    TempDir dir;
    MakeSite(dir, Line("02/Mar/2026:10:00:00", "/a"));
    // The years have eight, six and five digits. The log holds a record of 2 March 2026, so a year
    // cut to its first four digits would find it and give 1 instead of the error page, for which
    // Requests returns -1.
    for (std::vector<std::string> args :
         {std::vector<std::string>{"sm=03", "sd=02", "sy=20262026"},
          std::vector<std::string>{"date=0302202620"},
          std::vector<std::string>{"sm=03", "sd=02", "sy=2026", "em=03", "ed=02", "ey=99999"}}) {
        auto r = RunReport(dir, args);
        EXPECT_EQ(Requests(r.out), -1) << args.back();
        EXPECT_NE(r.out.find("Error #7"), std::string::npos) << args.back() << r.out;
    }
}

}  // namespace
