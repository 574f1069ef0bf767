// The access check as a visitor meets it: the program refuses a report to a
// wrong password before anything of the report is written.
#include <gtest/gtest.h>

#include <string>

#include "e2e/run_program.h"

using tw_test::RunOptions;
using tw_test::RunProgram;
using tw_test::TempDir;

namespace {

// Sends body as a form POST and returns the page. CONTENT_LENGTH is taken from the body itself, so
// the two agree. Status 0 is expected for a refusal as well, so callers must tell the outcomes
// apart by the page text.
std::string PostTo(const TempDir& dir, const std::string& body) {
    RunOptions o;
    o.cwd = dir.path();
    o.stdin_body = body;
    o.env = {"PATH=/usr/bin:/bin",
             "REQUEST_METHOD=POST",
             "REMOTE_ADDR=192.0.2.7",
             "REMOTE_HOST=client.example",
             "CONTENT_TYPE=application/x-www-form-urlencoded",
             "CONTENT_LENGTH=" + std::to_string(body.size())};
    auto r = RunProgram(TW_BINARY, o);
    EXPECT_EQ(r.status, 0);
    return r.out;
}

}  // namespace

TEST(ReportAccess, RequestsNeedTheAccountPassword) {
    TempDir dir;
    dir.Write("tallyweave.conf",
              "ErrorLog=errors.log\n"
              "user=sales;password=Secret;logs=logs/*.log;url=http://www.example.com/\n");
    struct Case {
        const char* body;
        bool refused;
    } cases[] = {
        {"username=sales&password=wrong", true},
        {"username=sales", true},
        {"username=sales&password=Secret", false},
        {"username=sales&password=SECRET", false},  // plain passwords ignore case
    };
    // The cases share one directory, so errors.log is still there to be read after the loop. No
    // log files are written for the account, so an accepted case is judged only by the absence of
    // error 2, not by a finished report.
    for (const auto& c : cases) {
        std::string page = PostTo(dir, c.body);
        EXPECT_EQ(page.find("Error #2: Invalid user account") != std::string::npos, c.refused)
            << c.body << "\n"
            << page;
    }
    std::string log = dir.Read("errors.log");
    // The host and address are the REMOTE_HOST and REMOTE_ADDR values set in PostTo.
    EXPECT_NE(
        log.find("Unauthorized access from 'client.example' at '192.0.2.7' with username='sales'"),
        std::string::npos)
        << log;
}
