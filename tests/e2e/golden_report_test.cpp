// The whole report page of a fixed log, compared with a reviewed page.
//
// The log (tests/data/golden/access.log.gz) is 20,000 generated Apache
// combined lines over 14 days, made once with
//   bench/gen_combined.py --lines 20000 --days 14 --urls 2000 --seed 7
// It holds numeric and named clients, 404s, internal, external and search-
// engine referrers, old and new browsers. The program runs from a shell with
// every section on and the range cut at both ends, in UTC, and its page must
// equal tests/data/golden/report.html except for the two texts that change
// from run to run: the date of the report and the time the report took.
// Any change of speed work that changes a count, an order or a byte of the
// page shows here (golden_page.h: how to store a reviewed new page).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "golden_page.h"

namespace {

namespace fs = std::filesystem;

int RunShell(const std::string& command) {
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class GoldenReport : public ::testing::Test {
   protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("tw_golden_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "logs");
        const std::string log = (dir_ / "logs" / "access.log").string();
        ASSERT_EQ(RunShell("gzip -dc '" TW_TEST_DATA_DIR "/golden/access.log.gz' > '" + log + "'"),
                  0);
        std::ofstream conf(dir_ / "tallyweave.conf");
        conf << "# Golden report account\n"
                "TallyweavePath=/tw-images\n"
                "user=golden;logs="
             << log << ";url=http://www.example.com;password=*;subdirs=1;title=Golden Report\n";
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path dir_;
};

TEST_F(GoldenReport, FullReportEqualsTheReviewedPage) {
    const std::string page_path = (dir_ / "page.html").string();
    // 2 to 13 March of a log that runs from 1 to 14 March: records of the
    // first and the last day are skipped, and the file is read to its end.
    const std::string command =
        "cd '" + dir_.string() +
        "' && TZ=UTC '" TW_BINARY
        "' username=golden sm=03 sd=02 sy=2026 em=03 ed=13 ey=2026"
        " requests=1,25 referrers=1,20 search=1,5 browsers=1,15 badurls=1,10 badurl_referrers=1"
        " badreferrers=1,10 domains=1,20 domaintypes=1 dailytotals=1 hitsperdayofweek=1"
        " hitsperhour=1 > '" +
        page_path + "'";
    ASSERT_EQ(RunShell(command), 0);
    golden::ExpectSameAsReviewed(golden::ReadWhole(page_path), "golden/report.html");
}

}  // namespace
