// A request with a long tracking query is counted with all its fields: its
// bytes, its referrer's search phrase and its browser; a line beyond the
// reader's limit is not counted at all.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "run_program.h"

namespace {

using tw_test::RunOptions;
using tw_test::RunProgram;
using tw_test::TempDir;

// Puts the given url, byte count and referrer unescaped into one log line, with the rest fixed.
// The newline at its end lets the results be joined with + into a whole log.
std::string Line(const std::string& url, int bytes, const std::string& referrer) {
    return "198.51.100.7 - - [02/Dec/2026:10:00:00 +0000] \"GET " + url + " HTTP/1.1\" 200 " +
           std::to_string(bytes) + " \"" + referrer +
           "\" \"Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)\"\n";
}

TEST(LongLineReport, EveryFieldOfALongLineIsCounted) {
    TempDir dir;
    dir.Write("tallyweave.conf",
              "user=t;password=*;logs=logs/*.log;url=http://www.example.com;find=/;subdirs=1;"
              "requests=1;search=1;browsers=1\n");
    std::filesystem::create_directories(dir.File("logs"));
    // The query here and the ei parameter below are each padded by 2,100 characters, so the first
    // line is over 4,200 long and must still be read whole.
    const std::string tracking =
        "?utm_source=news&utm_medium=email&gclid=" + std::string(2100, 'G');
    // The 70,000-character line sits between two good ones, so reading has to resume correctly at
    // /index.html.
    dir.Write("logs/access.log",
              Line("/landing.html" + tracking, 150,
                   "http://www.google.com/search?q=blue+widgets&ei=" + std::string(2100, 'e')) +
                  Line("/too-long.html?" + std::string(70000, 'x'), 99999, "-") +
                  Line("/index.html", 1000, "-"));
    RunOptions opt;
    opt.args = {"username=t", "date=12022026"};
    opt.cwd = dir.path();
    opt.env = {"PATH=/usr/bin:/bin", "TZ=UTC"};
    auto r = RunProgram(TW_BINARY, opt);
    ASSERT_EQ(r.status, 0);
    // Two requests and 150 + 1,000 = 1,150 bytes; had the oversized line counted, its 99,999 bytes
    // would show here.
    EXPECT_NE(r.out.find("<b>HTTP Requests:</b></td><td width=\"50%\">2</td>"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("<b>HTTP Bytes Served:</b></td><td width=\"50%\">1,150</td>"),
              std::string::npos);
    EXPECT_NE(r.out.find("blue widgets"), std::string::npos);
    EXPECT_EQ(r.out.find("too-long"), std::string::npos);
}

}  // namespace
