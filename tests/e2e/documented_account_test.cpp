// The account lines and the example request of the administrator's notes
// report on the whole site: they are taken from docs/apache.md and
// docs/tallyweave.conf.sample as written, pointed at a small log, and every
// request of the log must be counted, not only those for "/".
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "run_program.h"

namespace {

using tw_test::RunOptions;
using tw_test::RunProgram;
using tw_test::RunResult;
using tw_test::TempDir;

std::string ReadDoc(const std::string& name) {
    return TempDir::ReadFile(std::string(TW_SOURCE_DIR) + "/docs/" + name);
}

// The first line of text that matches pattern, whole; "" when none does.
std::string FirstLine(const std::string& text, const std::string& pattern) {
    const std::regex re(pattern);
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (std::regex_match(line, m, re)) return m.size() > 1 ? m[1].str() : line;
    }
    return "";
}

// The value of the summary cell "HTTP Requests:", "" when the page has none.
std::string HttpRequests(const std::string& page) {
    std::smatch m;
    if (std::regex_search(page, m, std::regex("<b>HTTP Requests:</b></td><td[^>]*>([^<]*)</td>")))
        return m[1].str();
    return "";
}

class DocumentedAccount : public ::testing::Test {
   protected:
    void SetUp() override {
        const char* urls[] = {"/",           "/index.html", "/docs/guide.html", "/img/a.gif",
                              "/p.html?x=1", "/",           "/missing.html"};
        std::string log;
        int minute = 0;
        for (const char* url : urls) {
            char when[48];
            snprintf(when, sizeof when, "15/Mar/2026:10:%02d:00 +0000", minute++);
            log += std::string("192.0.2.8 - - [") + when + "] \"GET " + url + " HTTP/1.1\" 200 " +
                   "512 \"-\" \"Mozilla/5.0\"\n";
        }
        logPath = dir.Write("access.log", log);
    }
    // Writes tallyweave.conf with accountLine, its logs item pointed at the
    // test's log.
    void Configure(const std::string& accountLine) {
        ASSERT_NE(accountLine.find("logs="), std::string::npos) << accountLine;
        dir.Write(
            "tallyweave.conf",
            std::regex_replace(accountLine, std::regex("logs=[^;]*"), "logs=" + logPath) + "\n");
    }
    RunResult Post(const std::string& body) {
        RunOptions opt;
        opt.cwd = dir.path();
        opt.env =
            tw_test::CgiEnv("POST", {"CONTENT_LENGTH=" + std::to_string(body.size()),
                                     "CONTENT_TYPE=application/x-www-form-urlencoded", "TZ=UTC"});
        opt.stdin_body = body;
        return RunProgram(TW_BINARY, opt);
    }
    TempDir dir;
    std::string logPath;
};

TEST_F(DocumentedAccount, ApacheNotesCountTheWholeSite) {
    const std::string notes = ReadDoc("apache.md");
    const std::string account = FirstLine(notes, R"(\s+(user=www;.*))");
    const std::string body = FirstLine(notes, R"(\s*curl -s -d '([^']*)'.*)");
    ASSERT_FALSE(account.empty());
    ASSERT_FALSE(body.empty());
    Configure(account);
    const RunResult r = Post(body);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(HttpRequests(r.out), "7") << r.out.substr(0, 3000);
    // The account alone decides: a form that leaves find and subdirs out
    // gets the whole site too.
    const RunResult plain =
        Post("username=www&password=A-GOOD-PASSWORD&sm=01&sd=01&sy=2026&em=12&ed=31&ey=2026");
    EXPECT_EQ(HttpRequests(plain.out), "7") << plain.out.substr(0, 3000);
}

TEST_F(DocumentedAccount, SampleConfigurationExampleCountsTheWholeSite) {
    const std::string account = FirstLine(ReadDoc("tallyweave.conf.sample"), R"(#(user=www;.*))");
    ASSERT_FALSE(account.empty());
    Configure(account);
    const RunResult r =
        Post("username=www&password=CHOOSE-A-PASSWORD&sm=01&sd=01&sy=2026&em=12&ed=31&ey=2026");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(HttpRequests(r.out), "7") << r.out.substr(0, 3000);
}

}  // namespace
