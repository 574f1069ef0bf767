// Reports over the layouts of today's servers, from the program as a shell
// command: the samples of tests/data/logs/layouts are counted, lines that
// cannot be understood are told in the summary box, and an account whose
// files hold no readable line is told which files they are.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "run_program.h"

namespace {

using tw_test::RunOptions;
using tw_test::RunProgram;
using tw_test::RunResult;
using tw_test::TempDir;

std::string SampleText(const std::string& name) {
    std::ifstream in(std::string(TW_TEST_DATA_DIR) + "/logs/layouts/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string Requests(const std::string& page) {
    const std::string cell = "<b>HTTP Requests:</b></td><td width=\"50%\">";
    size_t at = page.find(cell);
    if (at == std::string::npos) return "(none)";
    at += cell.size();
    return page.substr(at, page.find('<', at) - at);
}

class LayoutReport : public ::testing::Test {
   protected:
    void Config(const std::string& items) {
        dir.Write("tallyweave.conf",
                  "TallyweavePath=/img\nuser=t;password=*;logs=logs/*.log;url=http://"
                  "www.example.com;find=/;subdirs=1;requests=1,20;" +
                      items + "\n");
    }
    void Log(const std::string& name, const std::string& content) {
        std::filesystem::create_directories(dir.File("logs"));
        dir.Write("logs/" + name, content);
    }
    std::string Page() {
        RunOptions opt;
        opt.args = {"username=t", "password=", "date=12022026,12022026"};
        opt.cwd = dir.path();
        opt.env = {"PATH=/usr/bin:/bin", "TZ=UTC"};
        opt.timeout_ms = 30000;
        RunResult r = RunProgram(TW_BINARY, opt);
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out;
    }
    TempDir dir;
};

// Each layout is found in range and counted; a file with bad lines says how
// many it could not understand, a clean one has no such row.
TEST_F(LayoutReport, EverySampleIsCounted) {
    struct Case {
        const char* file;
        const char* requests;
        const char* linesRow;  // null: no row
    } cases[] = {
        {"clf_shifted.log", "3", nullptr},
        {"other_vhosts_access.log", "3", nullptr},
        {"w3c_httpsys.log", "2", nullptr},
        {"w3c_netscaler.log", "2", nullptr},
        {"w3c_oracle.log", "2", nullptr},
        {"cloudfront.log", "2", nullptr},
        {"alb.log", "2", "3 (1 not understood)"},
        {"classic_elb.log", "2", "3 (1 not understood)"},
        {"caddy.log", "2", "3 (1 not understood)"},
        {"traefik.log", "2", "3 (1 not understood)"},
        {"nginx_json.log", "2", "3 (1 not understood)"},
    };
    for (const auto& c : cases) {
        std::filesystem::remove_all(dir.File("logs"));
        Config("");
        Log("a.log", SampleText(c.file));
        const std::string page = Page();
        EXPECT_EQ(Requests(page), c.requests) << c.file << "\n" << page;
        const std::string row = "<b>Log Lines Read:</b></td><td width=\"50%\">";
        if (c.linesRow)
            EXPECT_NE(page.find(row + c.linesRow + "</td>"), std::string::npos) << c.file << page;
        else
            EXPECT_EQ(page.find(row), std::string::npos) << c.file;
        EXPECT_NE(page.find(">/index.html</a>"), std::string::npos) << c.file;
    }
}

// The account's VirtualHost item: only that host's lines are counted.
TEST_F(LayoutReport, VirtualHostItem) {
    Config("VirtualHost=www.example.org");
    Log("other_vhosts_access.log", SampleText("other_vhosts_access.log"));
    const std::string page = Page();
    EXPECT_EQ(Requests(page), "2") << page;
    EXPECT_EQ(page.find("/feed/"), std::string::npos);
    EXPECT_EQ(page.find("Log Lines Read:"), std::string::npos);  // excluded lines are no fault
}

// Files of no known layout: named, instead of blaming the dates.
TEST_F(LayoutReport, UnreadableFilesAreNamed) {
    Config("");
    Log("a.log", SampleText("unknown_layout.log"));
    Log("b<x>.log", "nothing here either\n");
    const std::string page = Page();
    EXPECT_EQ(page.find("No log files found containing date range specified"), std::string::npos)
        << page;
    EXPECT_NE(page.find("No line of the log files could be read: the layout of logs/a.log, "
                        "logs/b&lt;x&gt;.log was not recognised."),
              std::string::npos)
        << page;

    // One readable file beside them: the usual message when it is out of
    // range, and no mention of the others.
    Log("c.log", "10.0.0.1 - - [01/Mar/2024:10:00:00 +0000] \"GET / HTTP/1.0\" 200 1\n");
    const std::string other = Page();
    EXPECT_NE(other.find("No log files found containing date range specified"), std::string::npos);
    EXPECT_EQ(other.find("could be read"), std::string::npos);
}

// As a CGI program: a form posted for a JSON-lines log whose account names
// its virtual host.
TEST_F(LayoutReport, CgiRunOverJsonLines) {
    Config("VirtualHost=blog.example.com");
    Log("caddy.log", SampleText("caddy.log"));
    const std::string body = "username=t&password=&date=12022026,12022026";
    RunOptions opt;
    opt.cwd = dir.path();
    opt.stdin_body = body;
    opt.env = {"PATH=/usr/bin:/bin",
               "TZ=UTC",
               "REQUEST_METHOD=POST",
               "REMOTE_ADDR=192.0.2.7",
               "CONTENT_TYPE=application/x-www-form-urlencoded",
               "CONTENT_LENGTH=" + std::to_string(body.size())};
    opt.timeout_ms = 30000;
    RunResult r = RunProgram(TW_BINARY, opt);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("Content-type: text/html", 0), 0u);
    EXPECT_EQ(Requests(r.out), "1") << r.out;
    EXPECT_NE(r.out.find(">/feed.xml</a>"), std::string::npos);
    EXPECT_EQ(r.out.find("/index.html"), std::string::npos);
    // The cut line at the end is the one not understood.
    EXPECT_NE(r.out.find("<b>Log Lines Read:</b></td><td width=\"50%\">2 (1 not understood)"),
              std::string::npos)
        << r.out;
}

}  // namespace
