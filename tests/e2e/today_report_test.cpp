// A report over a log of today's traffic (tests/data/e2e/today_access.log):
// a referrer of every search engine added for today, on http and https and
// with and without "www.", agents of today's browsers and crawlers, and
// UTF-8 and ill-formed bytes in a URL, a referrer and an agent. The page
// must be well-formed UTF-8 and say so, and count all of it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/utf8_check.h"
#include "run_program.h"

namespace {

using tw_test::IsWellFormedUtf8;
using tw_test::RunOptions;
using tw_test::RunProgram;
using tw_test::RunResult;
using tw_test::TempDir;

bool Has(const std::string& text, const std::string& piece) {
    return text.find(piece) != std::string::npos;
}

class TodayReport : public ::testing::Test {
   protected:
    void SetUp() override {
        std::filesystem::create_directories(dir.File("logs"));
        std::filesystem::copy_file(TW_TEST_DATA_DIR "/e2e/today_access.log",
                                   dir.File("logs/access.log"));
        dir.Write("tallyweave.conf",
                  "TallyweavePath=/img\n"
                  "user=t;password=*;logs=logs/*.log;url=http://www.example.com;find=/;"
                  "subdirs=1\n");
    }
    RunResult Run(bool cgi) {
        const std::string query =
            "username=t&date=03152026,03152026&requests=1&referrers=1&search=1&browsers=1,50";
        RunOptions opt;
        opt.cwd = dir.path();
        opt.env = {"PATH=/usr/bin:/bin", "TZ=UTC"};
        if (cgi) {
            opt.env.push_back("REQUEST_METHOD=POST");
            opt.env.push_back("CONTENT_LENGTH=" + std::to_string(query.size()));
            opt.stdin_body = query;
        } else {
            opt.args = {"username=t", "date=03152026,03152026", "requests=1", "referrers=1",
                        "search=1",   "browsers=1,50"};
        }
        opt.timeout_ms = 30000;
        return RunProgram(TW_BINARY, opt);
    }
    TempDir dir;
};

TEST_F(TodayReport, PageIsUtf8AndDeclaresIt) {
    const RunResult cgi = Run(true);
    ASSERT_EQ(cgi.status, 0) << cgi.err;
    EXPECT_EQ(cgi.out.rfind("Content-type: text/html; charset=utf-8\n\n<html>\n<head>\n"
                            "<meta charset=\"utf-8\">\n",
                            0),
              0u)
        << cgi.out.substr(0, 200);
    EXPECT_TRUE(IsWellFormedUtf8(cgi.out));

    const RunResult shell = Run(false);
    ASSERT_EQ(shell.status, 0) << shell.err;
    const std::string& page = shell.out;
    EXPECT_TRUE(IsWellFormedUtf8(page));
    EXPECT_TRUE(Has(page, "<meta name=\"viewport\" content=\"width=device-width"));
    // Well-formed UTF-8 in a URL and an agent stays; ill-formed bytes in a
    // URL, a referrer and an agent become U+FFFD; percent-encoded UTF-8 in a
    // phrase is decoded.
    EXPECT_TRUE(Has(page, ">/caf\xC3\xA9/men\xC3\xBC.html</a>"));
    EXPECT_TRUE(Has(page, "Firefox/126.0 \xC3\x84pfel</td>"));
    EXPECT_TRUE(Has(page, ">/bad\xEF\xBF\xBD\xEF\xBF\xBD.html</a>"));
    EXPECT_TRUE(Has(page, ">/cut\xEF\xBF\xBD.html</a>"));
    EXPECT_TRUE(Has(page,
                    ">http://example.org/r\xEF\xBF\xBD"
                    "f\xEF\xBF\xBDrence.html</a>"));
    EXPECT_TRUE(Has(page,
                    "Odd\xEF\xBF\xBD"
                    "Bot/1.0"));
    EXPECT_TRUE(Has(page, "<td>widgets g\xC3\xBCnstig</td>"));
    EXPECT_TRUE(Has(page, "<td>\xE2\x80\x9Cquoted\xE2\x80\x9D</td>"));
}

TEST_F(TodayReport, EveryAddedEngineIsRecognisedOnEveryScheme) {
    const RunResult r = Run(false);
    ASSERT_EQ(r.status, 0) << r.err;
    struct Engine {
        const char* href;
        const char* name;
        const char* phrase;
        int count;  // http and https, with and without www. where the engine has both
    };
    const Engine engines[] = {
        {"www.bing.com", "Bing", "bing widget", 4},
        {"duckduckgo.com", "DuckDuckGo", "duckduckgo widget", 4},
        {"yandex.com", "Yandex", "yandex widget", 4},
        {"www.baidu.com", "Baidu", "baidu widget", 4},
        {"www.ecosia.org", "Ecosia", "ecosia widget", 4},
        {"www.naver.com", "Naver", "naver widget", 2},
        {"www.seznam.cz", "Seznam", "seznam widget", 2},
        {"www.qwant.com", "Qwant", "qwant widget", 4},
        {"www.startpage.com", "Startpage", "startpage widget", 4},
        {"search.brave.com", "Brave Search", "brave search widget", 2},
        {"www.sogou.com", "Sogou", "sogou widget", 4},
        {"www.aol.com", "AOL", "aol widget", 2},
        {"www.ask.com", "Ask", "ask widget", 4},
    };
    size_t at = 0;
    for (const Engine& e : engines) {
        const std::string head = std::string("Results from <a href=\"http://") + e.href +
                                 "\" target=\"_blank\">" + e.name + "</a>:";
        const size_t found = r.out.find(head, at);
        ASSERT_NE(found, std::string::npos) << e.name;  // and in engine order
        at = found;
        EXPECT_NE(r.out.find("<td align=\"center\">" + std::to_string(e.count) + "</td>\n<td>" +
                                 e.phrase + "</td>",
                             found),
                  std::string::npos)
            << e.name;
    }
    // One phrase per engine, and the two of the UTF-8 lines.
    EXPECT_TRUE(Has(r.out, "<b>15</b> distinct phrases were found."));
}

TEST_F(TodayReport, BrowserSharesAndFamilies) {
    const RunResult r = Run(false);
    ASSERT_EQ(r.status, 0) << r.err;
    // Navigator: four of Netscape 8 and one of Navigator 4.7, not the
    // forty-odd "Mozilla/5.0" agents of today; Internet Explorer: the four
    // of version 11, which name only their engine.
    EXPECT_TRUE(Has(r.out,
                    "<b>5</b> of the requests (<b>11%</b>) were from versions of Netscape "
                    "Navigator-brand browsers."));
    EXPECT_TRUE(Has(r.out,
                    "<b>4</b> of the requests (<b>9%</b>) were from versions of Microsoft "
                    "Internet Explorer."));
    const std::string rows[] = {
        "<td align=center>5</td><td align=center>10.64%</td><td>Chrome</td>",
        "<td align=center>5</td><td align=center>10.64%</td><td>Safari</td>",
        "<td align=center>6</td><td align=center>12.77%</td><td>Firefox</td>",
        "<td align=center>5</td><td align=center>10.64%</td><td>Edge</td>",
        "<td align=center>4</td><td align=center>8.51%</td><td>Opera</td>",
        "<td align=center>4</td><td align=center>8.51%</td><td>Internet Explorer</td>",
        "<td align=center>9</td><td align=center>19.15%</td><td>Other browsers</td>",
        "<td align=center>9</td><td align=center>19.15%</td><td>Robots and crawlers</td>",
    };
    const size_t families = r.out.find("<a name=\"browserfamilies\"></a>");
    ASSERT_NE(families, std::string::npos);
    size_t at = families;
    for (const std::string& row : rows) {
        const size_t found = r.out.find(row, at);
        ASSERT_NE(found, std::string::npos) << row;
        at = found;
    }
}

}  // namespace
