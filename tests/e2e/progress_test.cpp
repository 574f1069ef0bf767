// The progress line as a person at a terminal sees it: the built program
// runs with its standard error on a pseudo-terminal and its page going to a
// pipe. A shell run draws the line and clears it; a piped, CGI or switched
// off run writes nothing at all to standard error, and the page is the same
// in every case.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "logs/gzip_fixture.h"
#include "run_program.h"

namespace {

using tw_test::RunOptions;
using tw_test::RunProgram;
using tw_test::RunResult;
using tw_test::TempDir;

const std::string DRAW = "\r";
const std::string CLEAR_TO_END = "\033[K";

std::string Lines(int count, int day) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        char line[160];
        snprintf(line, sizeof line,
                 "10.0.0.%d - - [%02d/Mar/2026:10:%02d:%02d +0000] \"GET /p%d.html HTTP/1.0\" "
                 "200 %d\n",
                 i % 200, day, i / 60 % 60, i % 60, i % 37, 100 + i);
        text += line;
    }
    return text;
}

// The report date and run time change from run to run.
std::string Steady(std::string page) {
    const std::string dateCell = "<b>Date of Report:</b></td><td width=\"50%\">";
    size_t at = page.find(dateCell);
    if (at != std::string::npos) {
        at += dateCell.size();
        page.replace(at, page.find("</td>", at) - at, "DATE");
    }
    const std::string timeLine = "Time required to generate report = ";
    at = page.find(timeLine);
    if (at != std::string::npos) page.replace(at + timeLine.size(), 5, "MM:SS");
    return page;
}

class ProgressRun : public ::testing::Test {
   protected:
    void SetUp() override {
        dir.Write("tallyweave.conf",
                  "TallyweavePath=/img\nuser=t;password=*;logs=logs/access.log*;url=http://"
                  "www.example.com;find=/;subdirs=1;requests=1,10;dailytotals=1\n");
        std::filesystem::create_directories(dir.File("logs"));
        dir.Write("logs/access.log.1", Lines(3000, 1));
        gztest::WriteBytes(dir.File("logs/access.log.2.gz"), gztest::Gzip(Lines(2000, 2)));
    }
    // A shell run, or with method a CGI run whose form asks for the same.
    RunResult Run(bool terminal, std::vector<std::string> env = {}, const char* method = "") {
        const std::string form = "username=t&password=&date=03012026,03022026";
        RunOptions opt;
        opt.cwd = dir.path();
        opt.env = {"PATH=/usr/bin:/bin", "TZ=UTC"};
        opt.env.insert(opt.env.end(), env.begin(), env.end());
        if (method[0] != '\0') {
            opt.env = tw_test::CgiEnv(method,
                                      {"CONTENT_LENGTH=" + std::to_string(form.size()), "TZ=UTC"});
            opt.stdin_body = form;
        } else {
            opt.args = {"username=t", "password=", "date=03012026,03022026"};
        }
        opt.stderr_terminal = terminal;
        opt.timeout_ms = 30000;
        RunResult r = RunProgram(TW_BINARY, opt);
        EXPECT_EQ(r.status, 0);
        EXPECT_FALSE(r.timed_out);
        return r;
    }
    TempDir dir;
};

TEST_F(ProgressRun, ShellRunOnATerminalDrawsTheLineAndClearsIt) {
    const RunResult piped = Run(false);
    const RunResult shown = Run(true);
    ASSERT_NE(piped.out.find("HTTP Requests:</b></td><td width=\"50%\">5,000"), std::string::npos)
        << piped.out;
    EXPECT_EQ(Steady(shown.out), Steady(piped.out));

    // The first file is drawn as soon as it is opened; every draw starts at
    // the line's beginning and clears what an earlier, longer one left.
    const std::string& err = shown.err;
    EXPECT_EQ(err.rfind(DRAW + "file 1/2 access.log.1  0 lines  0.0 MB  0%" + CLEAR_TO_END, 0), 0u)
        << err;
    for (size_t at = err.find(DRAW); at != std::string::npos; at = err.find(DRAW, at + 1)) {
        const size_t end = err.find(CLEAR_TO_END, at);
        ASSERT_NE(end, std::string::npos) << err;
        EXPECT_LE(end - at - 1, 99u) << "wider than the terminal: " << err;
    }
    EXPECT_EQ(err.find('\n'), std::string::npos) << err;
    // At the end the line is cleared, and nothing follows.
    ASSERT_GE(err.size(), 4u);
    EXPECT_EQ(err.substr(err.size() - 4), DRAW + CLEAR_TO_END) << err;
}

// Nobody watches: nothing goes to standard error, whatever it is.
TEST_F(ProgressRun, NothingWithoutAPersonAtATerminal) {
    const std::string page = Steady(Run(false).out);
    struct Case {
        const char* what;
        bool terminal;
        std::vector<std::string> env;
        const char* method;
    } cases[] = {
        {"shell run into a pipe", false, {}, ""},
        {"CGI run on a terminal", true, {}, "POST"},
        {"switched off with 0", true, {"TALLYWEAVE_PROGRESS=0"}, ""},
        {"switched off with off", true, {"TALLYWEAVE_PROGRESS=Off"}, ""},
        {"a terminal that cannot clear a line", true, {"TERM=dumb"}, ""},
    };
    for (const Case& c : cases) {
        const RunResult r = Run(c.terminal, c.env, c.method);
        EXPECT_EQ(r.err, "") << c.what;
        if (c.method[0] == '\0') {
            EXPECT_EQ(Steady(r.out), page) << c.what;
        }
    }
}

// An error page ends the run before any file is read: no line to clear.
TEST_F(ProgressRun, ErrorPageOnATerminalLeavesNothingThere) {
    dir.Write("tallyweave.conf",
              "TallyweavePath=/img\nuser=t;password=*;logs=nothing/*;url=http://"
              "www.example.com;requests=1\n");
    const RunResult r = Run(true);
    EXPECT_NE(r.out.find("No log files found"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");
}

}  // namespace
