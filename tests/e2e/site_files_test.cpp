// Report runs against what a site directory may hold besides proper files:
// named pipes in place of the files the site names, logs the program may not
// read, stray files beside the logs. The built program runs in a scratch
// directory with its own configuration file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/run_program.h"

namespace {

using tw_test::RunOptions;
using tw_test::RunProgram;
using tw_test::RunResult;
using tw_test::TempDir;

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The number the summary box gives for "HTTP Requests", or -1.
int Requests(const std::string& page) {
    const std::string cell = "<b>HTTP Requests:</b></td><td width=\"50%\">";
    size_t at = page.find(cell);
    if (at == std::string::npos) return -1;
    return std::atoi(page.c_str() + at + cell.size());
}

const char* const kLine =
    "192.0.2.1 - - [15/Jan/2000:10:00:00 +0000] \"GET /a.html HTTP/1.0\" 200 10\n";

struct Site {
    TempDir dir;
    void Config(const std::string& siteKeys, const std::string& accountItems) {
        dir.Write("tallyweave.conf",
                  siteKeys + "user=t;logs=logs/*.log;url=http://www.example.com;find=/;subdirs=1;" +
                      accountItems + "\n");
    }
    void Log(const std::string& name, const std::string& content) {
        std::filesystem::create_directories(dir.File("logs"));
        dir.Write("logs/" + name, content);
    }
    // A shell run of account t over 15 January 2000, under a short timeout:
    // a run that waits on a pipe is killed.
    RunResult Run(std::vector<std::string> more = {}) const {
        RunOptions o;
        o.args = {"username=t", "password=pw", "date=01152000", "requests=1"};
        o.args.insert(o.args.end(), more.begin(), more.end());
        o.cwd = dir.path();
        o.env = {"PATH=/usr/bin:/bin", "TZ=UTC"};
        o.timeout_ms = 5000;
        return RunProgram(TW_BINARY, o);
    }
};

}  // namespace

TEST(SiteFiles, NamedPipeInPlaceOfASiteFileDoesNotHangTheRun) {
    // Opening a FIFO for reading (or for appending) waits for the other end;
    // each of these files is taken only when it is a regular file.
    struct Case {
        const char* siteKeys;
        const char* accountItems;
        const char* page;  // what the page shows instead
    } cases[] = {
        {"ErrorLog=pipe\n", "password=other", "Error #2: Invalid user account"},
        {"UserPasswords=pipe\n", "", "Error #10: Could not open passwords file"},
        {"Networks=pipe\n", "password=pw;domaintypes=1", "HTTP Requests"},
    };
    for (const Case& c : cases) {
        Site site;
        site.Config(c.siteKeys, c.accountItems);
        site.Log("access.log", kLine);
        ASSERT_EQ(mkfifo(site.dir.File("pipe").c_str(), 0666), 0);
        RunResult r = site.Run();
        EXPECT_FALSE(r.timed_out) << c.siteKeys;
        EXPECT_EQ(r.status, 0) << c.siteKeys;
        EXPECT_TRUE(Has(r.out, c.page)) << c.siteKeys << r.out;
        EXPECT_TRUE(r.out.ends_with("</html>\n")) << c.siteKeys;
    }
}

TEST(SiteFiles, UnreadableLogIsNamedWithoutTheServerDirectories) {
    Site site;
    site.Config("", "password=pw");
    site.Log("access.log", kLine);
    site.Log("secret.log", kLine);
    chmod(site.dir.File("logs/secret.log").c_str(), 0);
    RunOptions o;
    o.args = {"username=t", "password=pw", "date=01152000"};
    o.cwd = site.dir.path();
    o.env = {"PATH=/usr/bin:/bin", "TZ=UTC"};
    std::string program = TW_BINARY;
    if (geteuid() == 0) {
        // Permissions bind only an unprivileged run.
        if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "no setpriv to drop root";
        chmod(site.dir.path().c_str(), 0777);
        chmod(site.dir.File("logs").c_str(), 0777);
        chmod(site.dir.File("logs/access.log").c_str(), 0644);
        chmod(site.dir.File("tallyweave.conf").c_str(), 0644);
        o.args.insert(o.args.begin(),
                      {"--reuid=65534", "--regid=65534", "--clear-groups", TW_BINARY});
        program = "/usr/bin/setpriv";
    }
    RunResult r = RunProgram(program, o);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Has(r.out, "ERROR: couldn't open log file secret.log.<p>\n")) << r.out;
    EXPECT_FALSE(Has(r.out, site.dir.path())) << r.out;
    EXPECT_TRUE(Has(r.out, "HTTP Requests")) << r.out;
}

TEST(SiteFiles, TemporarySummaryFilesLeftBehindAreNotReadAndGo) {
    // A run killed before renaming its new summary file leaves the temporary
    // file behind; an account whose pattern is "logs/*" must not read it.
    Site site;
    site.Config("", "password=pw;logs=logs/*");
    site.Log("access.log", kLine);
    site.Log("s.TWS.bXR75q", kLine);  // named as earlier runs named them
    site.Log(".s.TWS.Ab12Cd", kLine);
    const std::string stale = site.dir.File("logs/s.TWS.bXR75q");
    const std::string hidden = site.dir.File("logs/.s.TWS.Ab12Cd");
    const time_t old = time(nullptr) - 3600;
    for (const std::string& f : {stale, hidden}) {
        struct timespec times[2] = {{old, 0}, {old, 0}};
        utimensat(AT_FDCWD, f.c_str(), times, 0);
    }
    RunResult r = site.Run();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(Requests(r.out), 1) << r.out;
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_FALSE(std::filesystem::exists(hidden));
    EXPECT_TRUE(std::filesystem::exists(site.dir.File("logs/s.TWS")));
}

TEST(SiteFiles, AlikeLogsAreCountedEachAndCopiesOnce) {
    // Two one-line logs of the same second and the same length differ only
    // in their URL: both count. A copy and a link of one of them do not.
    Site site;
    site.Config("", "password=pw");
    const std::string a =
        "192.0.2.1 - - [15/Jan/2000:10:00:00 +0000] \"GET /a.html HTTP/1.0\" 200 10\n";
    const std::string b =
        "192.0.2.1 - - [15/Jan/2000:10:00:00 +0000] \"GET /b.html HTTP/1.0\" 200 10\n";
    site.Log("1.log", a + a);
    site.Log("2.log", b + b);
    site.Log("3.log", a + a);
    ASSERT_EQ(symlink("2.log", site.dir.File("logs/4.log").c_str()), 0);
    for (int run = 0; run < 2; ++run) {  // the second from the summary file
        RunResult r = site.Run();
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(Requests(r.out), 4) << run << r.out;
        EXPECT_TRUE(Has(r.out, "/a.html")) << run;
        EXPECT_TRUE(Has(r.out, "/b.html")) << run;
    }
}
