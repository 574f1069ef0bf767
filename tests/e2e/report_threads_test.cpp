// The built program over a log set of plain and compressed files: the page
// of a run with one worker (site key ReportThreads=1) equals the page of the
// default run (one worker per core) and of a run the request lowers, from a
// shell and as a CGI program, with the debugging rows on.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "golden_page.h"
#include "run_program.h"

namespace {

using tw_test::RunOptions;
using tw_test::RunProgram;
using tw_test::TempDir;

int System(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class ReportThreads : public ::testing::Test {
   protected:
    void SetUp() override {
        std::filesystem::create_directories(dir.File("logs"));
        // The golden log in three files: two compressed archives and the
        // live log.
        const std::string logs = dir.File("logs");
        ASSERT_EQ(System("gzip -dc '" TW_TEST_DATA_DIR "/golden/access.log.gz' > '" + logs +
                         "/all' && cd '" + logs +
                         "' && split -n l/3 -d all part && gzip -c part00 > access.log.2 && "
                         "gzip -c part01 > access.log.1 && mv part02 access.log && rm all part*"),
                  0);
    }
    void Conf(const std::string& site) {
        dir.Write("tallyweave.conf", "Debug=1\n" + site +
                                         "\nuser=t;password=*;logs=logs/access.log*;url=http://"
                                         "www.example.com;subdirs=1;title=Threads\n");
    }
    std::string Shell(const std::vector<std::string>& extra) {
        RunOptions opt;
        opt.args = {"username=t",
                    "sm=03",
                    "sd=02",
                    "sy=2026",
                    "em=03",
                    "ed=13",
                    "ey=2026",
                    "requests=1,25",
                    "referrers=1,20",
                    "search=1,5",
                    "browsers=1,15",
                    "badurls=1,10",
                    "badreferrers=1,10",
                    "domains=1,20",
                    "domaintypes=1",
                    "dailytotals=1",
                    "hitsperdayofweek=1",
                    "hitsperhour=1",
                    "debug=1"};
        opt.args.insert(opt.args.end(), extra.begin(), extra.end());
        opt.cwd = dir.path();
        opt.env = {"PATH=/usr/bin:/bin", "TZ=UTC"};
        const auto r = RunProgram(TW_BINARY, opt);
        EXPECT_EQ(r.status, 0) << r.err;
        return golden::MaskRunTexts(r.out);
    }
    std::string Cgi(const std::string& body) {
        RunOptions opt;
        opt.stdin_body = body;
        opt.cwd = dir.path();
        opt.env =
            tw_test::CgiEnv("POST", {"CONTENT_LENGTH=" + std::to_string(body.size()), "TZ=UTC",
                                     "CONTENT_TYPE=application/x-www-form-urlencoded"});
        const auto r = RunProgram(TW_BINARY, opt);
        EXPECT_EQ(r.status, 0) << r.err;
        return golden::MaskRunTexts(r.out);
    }
    TempDir dir;
};

TEST_F(ReportThreads, OneWorkerAndManyGiveTheSamePage) {
    Conf("ReportThreads=1");
    Shell({});  // the summary file is written once, before the comparison
    const std::string one = Shell({});
    ASSERT_NE(one.find("HTTP Requests:"), std::string::npos) << one;
    ASSERT_NE(one.find("access.log.2"), std::string::npos);  // the debugging rows
    EXPECT_EQ(Shell({"reportthreads=8"}), one);              // the request cannot raise it
    Conf("");
    EXPECT_EQ(Shell({}), one);
    EXPECT_EQ(Shell({"reportthreads=2"}), one);
    Conf("ReportThreads=3");
    EXPECT_EQ(Shell({}), one);

    const std::string form =
        "username=t&sm=03&sd=02&sy=2026&em=03&ed=13&ey=2026&requests=1,25&referrers=1,20&"
        "search=1,5&domains=1,20&dailytotals=1";
    Conf("ReportThreads=1");
    const std::string cgiOne = Cgi(form);
    ASSERT_NE(cgiOne.find("HTTP Requests:"), std::string::npos) << cgiOne;
    Conf("ReportThreads=8");
    EXPECT_EQ(Cgi(form), cgiOne);
}

// bzip2 and xz archives and the sections after the eleven: the same page at
// one worker and at many.
TEST_F(ReportThreads, OtherArchivesAndTheTrafficSections) {
    const std::string logs = dir.File("logs");
    ASSERT_EQ(System("cd '" + logs +
                     "' && gzip -dc access.log.2 | bzip2 -c > b && gzip -dc access.log.1 | xz -c > "
                     "x && mv b access.log.2 && mv x access.log.1"),
              0);
    const std::vector<std::string> traffic = {"statuscodes=1", "visitors=1", "bandwidth=1,10",
                                              "methods=1", "robots=1,10"};
    Conf("ReportThreads=1");
    Shell(traffic);
    const std::string one = Shell(traffic);
    ASSERT_NE(one.find("Bandwidth per URL"), std::string::npos) << one;
    ASSERT_NE(one.find("access.log.2"), std::string::npos);  // the debugging rows
    Conf("ReportThreads=4");
    EXPECT_EQ(Shell(traffic), one);
}

}  // namespace
