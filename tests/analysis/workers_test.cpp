// A report counted by worker processes is the report counted in one: the
// whole page, byte for byte, whatever the number of workers and however
// the files are cut into ranges (the debugging rows, the memory figures and
// "Log Bytes Read" included). Each case runs the pass in this process with
// one worker and with several, and compares the pages.
#include "analysis/workers.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/logs.h"
#include "analysis/robots.h"
#include "base/html_out.h"
#include "base/levelled.h"
#include "e2e/golden_page.h"
#include "html/report_data.h"
#include "html/report_page.h"
#include "logs/gzip_fixture.h"
#include "logs/log_fixture.h"
#include "net/dnslook.h"
#include "params/param.h"

using namespace logtest;

namespace {

// Every section on, 2 to 13 March 2026.
const char* const kReportPairs[] = {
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
    "badurl_referrers=1",
    "badreferrers=1,10",
    "domains=1,20",
    "domaintypes=1",
    "dailytotals=1",
    "hitsperdayofweek=1",
    "hitsperhour=1",
    "subdirs=1",
    "url=http://www.example.com",
};

std::string GoldenLog() {
    std::string text;
    FILE* p = popen("gzip -dc '" TW_TEST_DATA_DIR "/golden/access.log.gz'", "r");
    if (p == nullptr) return text;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
    pclose(p);
    return text;
}

// Names for the stand-in name service: most addresses have one, some not.
const char* FakeReverse(uint32_t address) {
    static char name[64];
    const uint32_t last = address >> 24;
    if (last % 5 == 0) return nullptr;
    snprintf(name, sizeof name, "Host-%u.Example.%s", last % 37, last % 2 ? "com" : "org");
    return name;
}

unsigned R(std::mt19937& rng, unsigned n) { return static_cast<unsigned>(rng() % n); }

// A CLF/ELF line of day d (March 2026) at second s of the day.
std::string Line(std::mt19937& rng, int day, int second, bool crlf) {
    static const char* const kPaths[] = {"/index.html",     "/Index.html", "/a/b.gif", "/c?q=1",
                                         "/search.cgi?x=Y", "/missing",    "/A/B.GIF", "/"};
    static const char* const kRefs[] = {"-",
                                        "http://www.google.com/search?q=Tally+Weave",
                                        "http://www.google.com/search?q=tally+weave",
                                        "http://www.example.com/index.html",
                                        "http://other.example.net/Page",
                                        "http://search.yahoo.com/search?p=Logs"};
    static const char* const kAgents[] = {"Mozilla/4.0 (compatible; MSIE 5.5; Windows 98)",
                                          "Mozilla/4.7 [en] (X11; Linux)", "Lynx/2.8", "-"};
    char host[32];
    if (rng() % 3 == 0) {
        snprintf(host, sizeof host, "10.0.%u.%u", R(rng, 4), R(rng, 40));
    } else {
        snprintf(host, sizeof host, "h%u.Site%u.%s", R(rng, 50), R(rng, 7),
                 rng() % 2 ? "com" : "EDU");
    }
    const int status = rng() % 6 == 0 ? 404 : 200;
    char line[512];
    snprintf(line, sizeof line,
             "%s - - [%02d/Mar/2026:%02d:%02d:%02d +0000] \"GET %s HTTP/1.0\" %d %u \"%s\" "
             "\"%s\"%s",
             host, day, second / 3600, second / 60 % 60, second % 60, kPaths[rng() % 8], status,
             R(rng, 5000), kRefs[rng() % 6], kAgents[rng() % 4], crlf ? "\r\n" : "\n");
    return line;
}

// A log of count lines from day first on, with what real logs hold between
// the records: blank lines, CR LF, short and over-long lines, comments, a
// record from after the range, times a little out of order.
std::string RandomLog(unsigned seed, int count, int first, bool withHeader) {
    std::mt19937 rng(seed);
    std::string text;
    int second = 0;
    int day = first;
    for (int i = 0; i < count; ++i) {
        second += static_cast<int>(rng() % 400);
        if (second >= 86400) {
            second -= 86400;
            ++day;
        }
        const unsigned pick = rng() % 100;
        if (pick == 0) {
            text += "\n\n";
        } else if (pick == 1) {
            text += "short line\n";
        } else if (pick == 2) {
            text += std::string(2000 + rng() % 3000, 'x') + " - - [03/Mar/2026:01:02:03 +0000]\n";
        } else if (pick == 3) {
            text += ";comment\n";
        } else if (pick == 4 && i > count / 2) {
            text += Line(rng, 20, 100, false);  // after the range; more records follow
        } else if (pick == 5) {
            text += Line(rng, day, second > 900 ? second - 900 : 0, false);
        } else {
            text += Line(rng, day > 14 ? 14 : day, second, rng() % 7 == 0);
        }
        if (withHeader && i == count / 3) text += "#Fields: date time c-ip cs-uri-stem\n";
    }
    return text;
}

// The same kind of requests in the other layouts: one JSON object per line,
// a W3C extended log led by its header lines, and load-balancer lines. kind
// 0, 1 or 2; count records from day first on.
std::string OtherLayoutLog(int kind, unsigned seed, int count, int first) {
    static const char* const kPaths[] = {"/index.html", "/a/b.gif", "/c", "/Missing", "/"};
    static const char* const kAgents[] = {"Mozilla/5.0 (X11; Linux x86_64)", "Lynx/2.8",
                                          "Googlebot/2.1 (+http://www.google.com/bot.html)"};
    std::mt19937 rng(seed);
    std::string text;
    if (kind == 1)
        text +=
            "#Software: Test Server 1.0\n#Version: 1.0\n#Fields: date time c-ip cs-method "
            "cs-uri-stem cs-uri-query sc-status sc-bytes cs(User-Agent) cs(Referer)\n";
    char line[1024];
    for (int i = 0; i < count; ++i) {
        const int day = first + static_cast<int>(rng() % 3);
        const int second = static_cast<int>(rng() % 86400);
        const int h = second / 3600, m = second / 60 % 60, sec = second % 60;
        const char* path = kPaths[rng() % 5];
        const char* agent = kAgents[rng() % 3];
        const unsigned a = R(rng, 30), bytes = R(rng, 90000);
        const int status = rng() % 5 == 0 ? 404 : 200;
        if (kind == 0) {
            snprintf(line, sizeof line,
                     "{\"time_local\":\"%02d/Mar/2026:%02d:%02d:%02d +0000\",\"remote_addr\":"
                     "\"10.1.0.%u\",\"remote_user\":\"\",\"request\":\"GET %s HTTP/1.1\","
                     "\"status\":\"%d\",\"body_bytes_sent\":\"%u\",\"http_referer\":"
                     "\"http://www.example.org/\",\"http_user_agent\":\"%s\"}\n",
                     day, h, m, sec, a, path, status, bytes, agent);
        } else if (kind == 1) {
            std::string plus = agent;
            std::replace(plus.begin(), plus.end(), ' ', '+');
            snprintf(line, sizeof line,
                     "2026-03-%02d %02d:%02d:%02d 10.2.0.%u GET %s - %d %u %s "
                     "http://www.example.org/\n",
                     day, h, m, sec, a, path, status, bytes, plus.c_str());
        } else {
            snprintf(line, sizeof line,
                     "https 2026-03-%02dT%02d:%02d:%02d.000000Z app/lb/50dc6c495c0c9188 "
                     "10.3.0.%u:2817 10.0.0.1:80 0.086 0.048 0.037 %d %d 0 %u \"GET "
                     "https://www.example.com:443%s HTTP/1.1\" \"%s\" ECDHE-RSA-AES128-GCM-SHA256 "
                     "TLSv1.2 arn:aws:elasticloadbalancing:us-east-2:1:targetgroup/t/7 "
                     "\"Root=1-5\" \"www.example.com\" \"-\" 1 "
                     "2026-03-%02dT%02d:%02d:%02d.000000Z \"forward\" \"-\" \"-\" "
                     "\"10.0.0.1:80\" \"%d\" \"-\" \"-\"\n",
                     day, h, m, sec, a, status, status, bytes, path, agent, day, h, m, sec, status);
        }
        text += line;
    }
    return text;
}

// The lines of text in a random order.
std::string Shuffled(const std::string& text, unsigned seed) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        const size_t next = end == std::string::npos ? text.size() : end + 1;
        lines.push_back(text.substr(at, next - at));
        at = next;
    }
    std::mt19937 rng(seed);
    std::shuffle(lines.begin(), lines.end(), rng);
    std::string out;
    for (const std::string& line : lines) out += line;
    return out;
}

// Empty when the pages are equal, else their first differing lines.
std::string FirstDifference(const std::string& a, const std::string& b) {
    if (a == b) return "";
    size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
    const size_t start = a.rfind('\n', at) == std::string::npos ? 0 : a.rfind('\n', at) + 1;
    return "at byte " + std::to_string(at) + ":\n  " + a.substr(start, at - start + 80) + "\n  " +
           b.substr(start, at - start + 80);
}

class WorkersTest : public LogDirTest {
   protected:
    void SetUp() override {
        LogDirTest::SetUp();
        setenv("TZ", "UTC", 1);
        tzset();
        SetWorkerSplitBytes(1, 0);
    }
    void TearDown() override {
        SetWorkerSplitBytes(0, 0);
        FailWorkerJob(-1, 0);
        FailMergerShare(-1);
        DelayWorkerJob(-1, 0);
        SetWorkerHeldBytes(0);
        SetReverseLookup(nullptr);
        SetRobotTest(nullptr);
        LogDirTest::TearDown();
    }

    // The page of one pass with threads workers; extra pairs after the
    // report's own, site settings through site.
    std::string Report(int threads, const std::vector<std::string>& extra = {},
                       void (*site)(ReportSettings&) = nullptr) {
        ZidarIre_Uninit();
        ReportSettings s;
        CgiEnvironment e;
        initialize(s, e);
        ResetLevelledSettings();
        CopyText(s.LogsSpec, dir + "/access_log.*");
        for (const char* pair : kReportPairs) CompareParam(pair, s, e, PARAM_FROM_FORM, LEVEL_FORM);
        for (const std::string& pair : extra)
            CompareParam(pair.c_str(), s, e, PARAM_FROM_FORM, LEVEL_FORM);
        s.ReportThreads = threads;
        s.RemoteDebugEnabled = 1;  // so that debug=1 shows the debugging table
        if (site) site(s);
        CheckParams(e, s);
        char* buf = nullptr;
        size_t len = 0;
        FILE* page = open_memstream(&buf, &len);
        SetOut(page);
        AnalysisTallies t{};
        do_bigass_analysis(s, e, t, nullptr);
        lastWorkers = WorkersStartedLastPass();
        lastRedone = WorkRedoneLastPass();
        lastReclaimed = !t.Memory.ReclaimedLists.empty();
        if (asJson) {
            WriteReportJson(s, t);
        } else {
            WriteReportPage(s, t);
        }
        ReleaseTallies(t);
        EndTallyweaveCleanup(s);
        fclose(page);
        SetOut(out);
        std::string text(buf, len);
        free(buf);
        static const std::regex reportDate("\"report_date\"[^,]*");
        return std::regex_replace(golden::MaskRunTexts(text), reportDate, "(report date)");
    }

    // One worker's page against the pages of several; each many-worker pass
    // must really have used workers.
    // redone: a file is to be counted again by the pass (its ranges did not
    // read the way one reader reads it).
    // piece 0: the pieces the pass chooses for the workers (of 1000 bytes
    // at least).
    void ExpectSamePages(const std::vector<std::string>& extra = {}, int64_t piece = 0,
                         bool redone = false) {
        SetWorkerSplitBytes(1, piece, 1000);
        Report(1, extra);  // the summary file is written once, before the comparison
        const std::string one = Report(1, extra);
        ASSERT_EQ(lastWorkers, 0);
        for (int threads : {2, 3, 8}) {
            const std::string many = Report(threads, extra);
            EXPECT_GT(lastWorkers, 1) << threads << " workers";
            // One process per worker, however many jobs each takes.
            EXPECT_LE(lastWorkers, threads);
            EXPECT_EQ(lastRedone > 0, redone) << threads << " workers";
            ASSERT_EQ(FirstDifference(many, one), "") << threads << " workers";
        }
    }

    // Writes text to base in the directory, compressed by the command
    // (bzip2 -c, xz -c, ...).
    void WriteCompressed(const std::string& base, const std::string& text, const char* command) {
        Write(base + ".plain", text);
        const std::string shell = std::string(command) + " '" + Path(base + ".plain") + "' > '" +
                                  Path(base) + "' && rm '" + Path(base + ".plain") + "'";
        ASSERT_EQ(std::system(shell.c_str()), 0);
    }

    bool asJson = false;  // the report as JSON rather than the page
    int lastWorkers = 0;
    int lastRedone = 0;
    bool lastReclaimed = false;
};

TEST_F(WorkersTest, GoldenLogCutIntoRangesGivesTheSamePage) {
    const std::string log = GoldenLog();
    ASSERT_GT(log.size(), 100000u);
    Write("access_log.1", log);
    ExpectSamePages({}, 0);
    ExpectSamePages({"debug=1"}, 40000);
    // Pieces smaller than a refill: several cuts inside one 8192-byte block.
    ExpectSamePages({"debug=1"}, 3000);
}

TEST_F(WorkersTest, PlainAndCompressedFilesWithDebugRows) {
    const std::string golden = GoldenLog();
    const size_t half = golden.find('\n', golden.size() / 2) + 1;
    Write("access_log.1", golden.substr(0, half));
    gztest::WriteBytes(Path("access_log.2"), gztest::Gzip(golden.substr(half)));
    Write("access_log.3", RandomLog(3, 3000, 13, false));  // runs past the range
    ExpectSamePages({"debug=1"}, 50000);
}

TEST_F(WorkersTest, ReverseLookupsInTheWorkers) {
    Write("access_log.1", RandomLog(11, 6000, 2, false));
    gztest::WriteBytes(Path("access_log.2"), gztest::Gzip(RandomLog(12, 2000, 9, false)));
    SetReverseLookup(FakeReverse);
    ExpectSamePages({"dnslookupenabled=1"}, 20000);
    // Numeric clients only: the lookup comes late.
    ExpectSamePages({"dnslookupenabled=1", "filter_domains=10.0.1"}, 20000);
}

// Random logs with everything a log may hold between its records; a header
// line in the middle of a cut file sends the file back to one reader.
TEST_F(WorkersTest, RandomLogSetsGiveTheSamePage) {
    for (unsigned seed = 1; seed <= 4; ++seed) {
        SCOPED_TRACE(seed);
        Write("access_log.1", RandomLog(seed, 4000, 1, false));
        Write("access_log.2", RandomLog(seed + 100, 4000, 6, seed == 2));
        gztest::WriteBytes(Path("access_log.3"),
                           gztest::Gzip(RandomLog(seed + 200, 1500, 10, false)));
        ExpectSamePages({"debug=1", "find=/", "filter_filetypes=gif"},
                        static_cast<int64_t>(1000 + seed * 7919), seed == 2);
    }
}

TEST_F(WorkersTest, ReclaimingMemoryBoundCountsInOneProcess) {
    const std::string golden = GoldenLog();
    const size_t half = golden.find('\n', golden.size() / 2) + 1;
    Write("access_log.1", golden.substr(0, half));
    Write("access_log.2", golden.substr(half));
    auto bound = [](ReportSettings& s) {
        s.SmartMemoryMaxMemoryToAllocate = 500;
        s.SmartMemoryKeepEntries = 5;
        s.SmartMemoryReclaimSize = 1;
    };
    Report(1, {"debug=1"}, bound);
    const std::string one = Report(1, {"debug=1"}, bound);
    ASSERT_TRUE(lastReclaimed);  // the bound really reclaims here
    const std::string many = Report(8, {"debug=1"}, bound);
    EXPECT_EQ(lastWorkers, 0);
    EXPECT_EQ(FirstDifference(many, one), "");
    // Without a bound the same set is counted by workers.
    Report(8, {"debug=1"});
    EXPECT_GT(lastWorkers, 1);
}

// The sections after the eleven on, over a set of every kind of file: a cut
// CLF log, JSON lines, a W3C extended log, load-balancer lines and bzip2 and
// xz archives. The JSON, W3C and load-balancer files and the archives are
// one job each (never cut), so nothing is counted again.
TEST_F(WorkersTest, EveryLayoutAndArchiveWithTheTrafficSections) {
    Write("access_log.1", RandomLog(21, 4000, 2, false));
    Write("access_log.2", OtherLayoutLog(0, 22, 1500, 4));
    Write("access_log.3", OtherLayoutLog(1, 23, 1500, 6));
    Write("access_log.4", OtherLayoutLog(2, 24, 1500, 8));
    WriteCompressed("access_log.5", RandomLog(25, 2000, 10, false), "bzip2 -c");
    WriteCompressed("access_log.6", OtherLayoutLog(0, 26, 800, 11), "xz -c");
    const std::vector<std::string> traffic = {"statuscodes=1", "visitors=1", "bandwidth=1,15",
                                              "methods=1", "robots=1,10"};
    ExpectSamePages(traffic, 7000);
    std::vector<std::string> debug = traffic;
    debug.push_back("debug=1");
    debug.push_back("excluderobots=1");
    ExpectSamePages(debug, 3000);
}

// Records out of time order, before, inside and after the range, on both
// sides of every cut: each range is read to its end, as one reader reads the
// whole file.
TEST_F(WorkersTest, RecordsOutOfOrderAcrossTheCuts) {
    std::string log = RandomLog(31, 3000, 1, false);
    log += RandomLog(32, 1500, 15, false);  // after the range
    log += RandomLog(33, 1500, 3, false);   // back inside it
    Write("access_log.1", Shuffled(log, 34));
    Write("access_log.2", RandomLog(35, 2000, 20, false) + RandomLog(36, 1000, 5, false));
    const std::vector<std::string> extra = {"visitors=1", "bandwidth=1,10", "debug=1"};
    for (int64_t piece : {2500, 9000, 40000}) {
        SCOPED_TRACE(piece);
        ExpectSamePages(extra, piece);
    }
    // The records after the range's end did not end the reading.
    const std::string one = Report(1, extra);
    Write("access_log.2", RandomLog(35, 2000, 20, false));
    EXPECT_NE(Report(1, extra), one);
}

// Files of the comma-separated layout and of CLF led by a virtual host are
// not cut: their first record shows a layout whose ranges cannot stand for
// one reader, so each is one job, and nothing is counted twice.
TEST_F(WorkersTest, LayoutsThatCannotBeCutAreOneJobEach) {
    std::string comma;
    std::string vhost;
    for (int i = 0; i < 3000; ++i) {
        char line[400];
        snprintf(line, sizeof line,
                 "10.0.%d.%d, -, 03/%02d/26, %d:%02d:%02d, W3SVC2, SERVER, 172.21.13.45, 4502, "
                 "163, %d, 200, 0, GET, /page%d.html, -,\n",
                 i % 7, i % 200, 2 + i % 9, i % 24, i % 60, i % 60, 1000 + i, i % 300);
        comma += line;
        snprintf(line, sizeof line,
                 "www.site%d.example:80 10.1.0.%d - - [%02d/Mar/2026:%02d:%02d:%02d +0000] \"GET "
                 "/v%d HTTP/1.0\" 200 %d \"-\" \"Lynx/2.8\"\n",
                 i % 5, i % 250, 2 + i % 9, i % 24, i % 60, i % 60, i % 400, 500 + i);
        vhost += line;
    }
    Write("access_log.1", comma);
    Write("access_log.2", vhost);
    Write("access_log.3",
          "10.9.9.9 - - [02/Mar/2026:00:00:01 +0000] \"GET /first HTTP/1.0\" 200 5 \"-\" "
          "\"Lynx/2.8\"\n" +
              RandomLog(41, 3000, 2, false));
    ExpectSamePages({"debug=1"}, 20000);
    const std::vector<int64_t> jobs = JobBytesLastPass();
    ASSERT_GE(jobs.size(), 4u);
    EXPECT_EQ(jobs[0], static_cast<int64_t>(comma.size()));
    EXPECT_EQ(jobs[1], static_cast<int64_t>(vhost.size()));
}

// More files to cut than first records read at once: the first record of
// each decides for that file, so the comma-separated files among the last
// ones are still one job each and nothing is counted twice.
TEST_F(WorkersTest, EachOfManyFilesIsCutByItsOwnFirstRecord) {
    std::vector<size_t> commaSizes;
    for (int f = 0; f < 20; ++f) {
        std::string log;
        if (f == 3 || f == 17 || f == 19) {
            for (int i = 0; i < 200 + f; ++i) {
                char line[300];
                snprintf(line, sizeof line,
                         "10.0.%d.%d, -, 03/%02d/26, %d:%02d:%02d, W3SVC2, SERVER, 172.21.13.45, "
                         "4502, 163, %d, 200, 0, GET, /c%d.html, -,\n",
                         f, i % 200, 2 + i % 9, i % 24, i % 60, i % 60, 1000 + i, i % 30);
                log += line;
            }
            commaSizes.push_back(log.size());
        } else {
            log = RandomLog(60 + f, 150 + 10 * f, 2 + f % 9, false);
        }
        char name[32];
        snprintf(name, sizeof name, "access_log.%02d", f);
        Write(name, log);
    }
    ExpectSamePages({}, 6000);
    const std::vector<int64_t> jobs = JobBytesLastPass();
    for (const size_t size : commaSizes)
        EXPECT_EQ(std::count(jobs.begin(), jobs.end(), static_cast<int64_t>(size)), 1) << size;
}

// Plain files of unequal sizes: with pieces chosen for the workers, no job
// is much more than 80 % of a worker's fair part of the whole (the largest
// file is cut most), one large file becomes two batches of pieces, one
// piece per worker each, the second's smaller, and the pages are the same.
TEST_F(WorkersTest, PiecesFillTheWorkersEvenly) {
    Write("access_log.1", RandomLog(51, 12000, 2, false));
    Write("access_log.2", RandomLog(52, 5000, 6, false));
    Write("access_log.3", RandomLog(53, 700, 10, false));
    ExpectSamePages({}, 0);  // at 8 workers last
    std::vector<int64_t> jobs = JobBytesLastPass();
    int64_t total = 0;
    for (int64_t bytes : jobs) total += bytes;
    EXPECT_GE(jobs.size(), 16u);
    EXPECT_LE(*std::max_element(jobs.begin(), jobs.end()), total / 10 + total / 40);

    std::remove(Path("access_log.2").c_str());
    std::remove(Path("access_log.3").c_str());
    SetWorkerSplitBytes(1, 0, 1000);
    for (int threads : {3, 8}) {
        SCOPED_TRACE(threads);
        Report(threads);
        jobs = JobBytesLastPass();
        ASSERT_EQ(jobs.size(), static_cast<size_t>(2 * threads));
        total = 0;
        for (int64_t bytes : jobs) total += bytes;
        // The batches' pieces, each its share of the file but for the
        // lines its cuts move on to (the log holds lines of several kB).
        const int64_t share[] = {80, 20};
        for (size_t k = 0; k < jobs.size(); ++k) {
            const int64_t expected = total * share[k / threads] / 100 / threads;
            EXPECT_LE(std::abs(jobs[k] - expected), 10000) << k;
        }
    }
}

// The plan's cuts: the work of the files in file order is one stream, cut
// into two batches of one piece per worker (80 % of the work, then 20 %);
// the cuts that fall in a file that may be cut are its own, unless they
// leave a piece of it under the smallest piece. A compressed file counts
// four times its bytes and is never cut.
TEST(PlanCuts, BatchesOfPiecesOverTheFiles) {
    using Cuts = std::vector<std::vector<int64_t>>;
    auto plain = [](int64_t size) { return PlanInput{size, false, true}; };
    auto packed = [](int64_t size) { return PlanInput{size, true, true}; };  // compressed
    auto whole = [](int64_t size) { return PlanInput{size, false, false}; };
    struct Case {
        const char* what;
        std::vector<PlanInput> files;
        int workers;
        int64_t pieceMin;
        Cuts cuts;
    };
    const Case cases[] = {
        {"one file", {plain(1000)}, 4, 10, Cuts{{200, 400, 600, 800, 850, 900, 950}}},
        {"two workers", {plain(1000)}, 2, 10, Cuts{{400, 800, 900}}},
        {"pieces kept at the smallest", {plain(1000)}, 4, 100, Cuts{{200, 400, 600, 800, 900}}},
        {"too small to cut", {plain(150)}, 4, 100, Cuts{{}}},
        {"compressed", {packed(100), plain(600)}, 4, 10, Cuts{{}, {200, 400, 450, 500, 550}}},
        {"not to be cut", {whole(600), plain(400)}, 4, 10, Cuts{{}, {200, 250, 300, 350}}},
        {"unequal files", {plain(500), plain(300), plain(200)}, 2, 10, Cuts{{400}, {}, {100}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(PlanCuts(c.files, c.workers, c.pieceMin), c.cuts);
    }
}

// Over random file sets: the cuts of a file rise inside it, no piece is
// under the smallest, and there are at most two batches of pieces (each
// cut falls in one file).
TEST(PlanCuts, PiecesStayWithinBounds) {
    std::mt19937 rng(17);
    for (int round = 0; round < 300; ++round) {
        std::vector<PlanInput> files(1 + rng() % 6);
        for (PlanInput& f : files)
            f = PlanInput{static_cast<int64_t>(1 + rng() % 1000000000), rng() % 5 == 0,
                          rng() % 4 != 0};
        const int workers = static_cast<int>(2 + rng() % 15);
        const int64_t pieceMin = int64_t{4} << 20;
        const auto cuts = PlanCuts(files, workers, pieceMin);
        ASSERT_EQ(cuts.size(), files.size());
        size_t count = 0;
        for (size_t i = 0; i < files.size(); ++i) {
            if (!files[i].cuttable) {
                EXPECT_TRUE(cuts[i].empty());
            }
            int64_t last = 0;
            for (int64_t at : cuts[i]) {
                EXPECT_GE(at - last, pieceMin);
                last = at;
            }
            if (!cuts[i].empty()) {
                EXPECT_GE(files[i].size - last, pieceMin);
            }
            count += cuts[i].size();
        }
        EXPECT_LT(count, static_cast<size_t>(2 * workers));
    }
}

// A worker that gives the lists of its jobs back before each next job (as
// one whose heap holds too much does) still counts every job right, into
// a record of its own.
TEST_F(WorkersTest, ListsGivenBackBetweenJobs) {
    const std::string log = GoldenLog();
    ASSERT_GT(log.size(), 100000u);
    Write("access_log.1", log);
    SetWorkerHeldBytes(1);
    ExpectSamePages({"debug=1", "visitors=1", "robots=1,10"}, 9000);
}

// Many keys of equal counts, spread over every share and range: the sorted
// shares merged give the one-process order of the ties.
TEST_F(WorkersTest, TiesAcrossSharesKeepTheOneProcessOrder) {
    std::string log;
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 1500; ++i) {
            char line[300];
            const int key = (i * 7919 + round * 13) % 1500;
            snprintf(line, sizeof line,
                     "10.2.%d.%d - - [%02d/Mar/2026:10:%02d:%02d +0000] \"GET /Tie%d.html "
                     "HTTP/1.0\" %d 100 \"http://ref%d.example/\" \"Agent/%d\"\n",
                     key % 9, key % 250, 2 + round * 3, i % 60, key % 60, key,
                     key % 11 == 0 ? 404 : 200, key % 700, key % 90);
            log += line;
        }
    }
    Write("access_log.1", log);
    ExpectSamePages({"requests=1,400", "referrers=1,300", "browsers=1,90", "badurls=1,100",
                     "badurl_referrers=1", "domains=1,100"},
                    7000);
}

// The mergers send each list only as far as its section shows it (with the
// figures of the rest): whatever the limits, the rows shown, their
// sub-lists, the distinct counts, the phrases' shares and the memory
// figures are the one-process ones. Counts tie across the shares and at
// the cut; referrers are case-blind; limits go from one row to more than
// any share holds, none at all, percentages, and counts of at least some
// number, up to more than any key has (a list shown with no row).
TEST_F(WorkersTest, ShownRowsAloneCrossTheSharesAtEveryLimit) {
    std::string log;
    for (int i = 0; i < 6000; ++i) {
        char line[400];
        const int key = (i * 7919) % 600;
        const int ref = (i * 31) % 170;
        snprintf(
            line, sizeof line,
            "10.4.%d.%d - - [%02d/Mar/2026:09:%02d:%02d +0000] \"GET /Top%d.html HTTP/1.0\" %d "
            "100 \"http://%s%d.example/search?q=word+%d\" \"Agent/%d\"\n",
            key % 13, key % 97, 2 + i % 10, i % 60, key % 60, key % (i % 3 == 0 ? 40 : 300),
            key % 9 == 0 ? 404 : 200, ref % 2 != 0 ? "Ref" : "ref", ref % 60, key % 25, key % 70);
        log += line;
    }
    // A search engine's phrases too.
    for (int i = 0; i < 900; ++i) {
        char line[300];
        snprintf(line, sizeof line,
                 "10.5.0.%d - - [05/Mar/2026:12:00:%02d +0000] \"GET /s.html HTTP/1.0\" 200 10 "
                 "\"http://www.google.com/search?q=phrase+%d\" \"Agent/1\"\n",
                 i % 50, i % 60, (i * 13) % (i % 2 == 0 ? 30 : 200));
        log += line;
    }
    Write("access_log.1", log);
    ASSERT_NE(Report(1, {"debug=1"}).find("<b>Memory Usage</b>"), std::string::npos);
    const std::vector<std::vector<std::string>> limits = {
        {"requests=1,1", "referrers=1,1", "search=1,1", "domains=1,1"},
        {"requests=1,7", "referrers=1,3", "search=1,2", "badurls=1,2", "browsers=1,4"},
        {"requests=1,5000", "referrers=1,900", "search=1,900", "domains=1,900"},
        {"requests=1,0", "referrers=1,-1", "search=1,0", "badurls=1,0"},
        {"requests=1,10%", "referrers=1,3%", "search=1,5%", "domains=1,0%", "badurls=1,100%"},
        {"requests_greater=12", "referrers=1,0,30", "search=1,0,4", "badurls=1,2,3"},
        {"requests=1,30,100000", "referrers=1,0,100000", "search=1,5,100000", "domains=1,0,100000",
         "browsers=1,2,100000"},
    };
    // The JSON report reads the same figures: a few of the sets.
    for (const bool json : {false, true}) {
        asJson = json;
        for (size_t k = 0; k < limits.size(); k += json ? 2 : 1) {
            SCOPED_TRACE(testing::Message() << (json ? "json " : "page ") << limits[k][0] << " "
                                            << limits[k][1] << " " << limits[k][2]);
            std::vector<std::string> extra = limits[k];
            extra.push_back("debug=1");
            ExpectSamePages(extra, 9000);
        }
    }
}

// The mergers take the jobs' records as the jobs end, and the first job
// ending last is merged last: a case-blind referrer still keeps the
// spelling of the first job, and a failure after the mergers started still
// gives the one-process page.
TEST_F(WorkersTest, FirstJobEndingLastStillGivesItsSpelling) {
    std::string log;
    for (int i = 0; i < 4000; ++i) {
        char line[300];
        const bool early = i < 1000;
        snprintf(line, sizeof line,
                 "10.3.%d.%d - - [%02d/Mar/2026:11:%02d:%02d +0000] \"GET /p%d.html HTTP/1.0\" "
                 "200 100 \"%s%d/\" \"Agent/%d\"\n",
                 i % 7, i % 200, 2 + i / 500, i % 60, i % 60, i % 50,
                 early ? "http://Mixed.Example/Ref" : "http://mixed.example/ref", i % 3, i % 20);
        log += line;
    }
    Write("access_log.1", log);
    const std::vector<std::string> extra = {"referrers=1,30", "requests=1,60"};
    SetWorkerSplitBytes(1, static_cast<int64_t>(log.size() / 4 + 1));
    Report(1, extra);
    const std::string one = Report(1, extra);
    ASSERT_NE(one.find("Mixed.Example/Ref1"), std::string::npos);
    DelayWorkerJob(0, 300);
    EXPECT_EQ(FirstDifference(Report(4, extra), one), "");
    EXPECT_GT(lastWorkers, 3);
    EXPECT_EQ(lastRedone, 0);
    // A worker failing while the mergers wait for the first job.
    FailWorkerJob(2, 3);
    EXPECT_EQ(FirstDifference(Report(4, extra), one), "");
    EXPECT_GT(lastRedone, 0);
}

// Whichever job ends last, the mergers take the others' shares first and
// the page is the one-process page: every quarter of the log spells the
// URLs, referrers and search phrases its own way (keys missing from the
// first quarters too), so each case-blind list, the Bandwidth table (equal
// bytes: the spelling orders them) and the bad URLs' referrers keep the
// spelling of the earliest quarter that holds the key.
TEST_F(WorkersTest, AnyJobEndingLastGivesTheOneProcessPage) {
    std::string log;
    for (int i = 0; i < 4000; ++i) {
        const int quarter = i / 1000;
        const int k = (i * 7) % 60;
        if (k % 4 < quarter && k % 3 == 0) continue;  // first met in a later quarter
        auto spell = [&](std::string text) {
            for (size_t c = 0; c < text.size(); ++c) {
                const bool up = (quarter + k) % 3 == 1 || ((quarter + k) % 3 == 2 && c % 2 == 0);
                if (up)
                    text[c] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[c])));
            }
            return text;
        };
        const std::string url = spell("/page" + std::to_string(k) + ".html");
        const std::string ref =
            k % 2 == 0 ? spell("http://ref.example/r" + std::to_string(k % 20))
                       : spell("http://www.google.com/search?q=word+" + std::to_string(k % 9));
        char line[400];
        snprintf(line, sizeof line,
                 "10.5.%d.%d - - [%02d/Mar/2026:10:%02d:%02d +0000] \"GET %s HTTP/1.0\" %d %d "
                 "\"%s\" \"Agent/%d\"\n",
                 i % 5, i % 90, 2 + i / 800, i % 60, (i * 7) % 60, url.c_str(),
                 k % 10 == 0 ? 404 : 200, 100 + k % 4, ref.c_str(), i % 6);
        log += line;
    }
    Write("access_log.1", log);
    const std::vector<std::string> extra = {"statuscodes=1", "visitors=1",  "bandwidth=1,80",
                                            "methods=1",     "robots=1,20", "referrers=1,40",
                                            "requests=1,80", "search=1,20"};
    SetWorkerSplitBytes(1, static_cast<int64_t>(log.size() / 4 + 1));
    for (bool json : {false, true}) {
        asJson = json;
        Report(1, extra);
        const std::string one = Report(1, extra);
        ASSERT_NE(one.find("/pAgE"), std::string::npos);  // the mixed spellings show
        for (int last : {0, 1, 3}) {
            SCOPED_TRACE(std::to_string(last) + (json ? " json" : " page"));
            DelayWorkerJob(last, 150);
            EXPECT_EQ(FirstDifference(Report(4, extra), one), "");
            EXPECT_EQ(lastWorkers, 4);
            EXPECT_EQ(lastRedone, 0);
        }
    }
}

// The sections after the eleven over hosts that come back on every day,
// days that cross the cuts, URLs of equal bytes in two spellings and robots
// of equal requests, spread over every share: the mergers' counts add up to
// the one-process figures and their ordered tables merge into its order.
TEST_F(WorkersTest, TrafficAcrossDaysCutsAndShares) {
    std::string log;
    for (int i = 0; i < 6000; ++i) {
        char line[400];
        const int day = 2 + i / 1100;
        const int url = (i * 7) % 600;
        char agentText[200];
        if (i % 4 == 0) {
            snprintf(agentText, sizeof agentText,
                     "Mozilla/5.0 (compatible; Googlebot/2.%d; +http://www.google.com/bot.html)",
                     (i / 4) % 25);
        } else {
            snprintf(agentText, sizeof agentText, "Lynx/2.%d", i % 25);
        }
        snprintf(line, sizeof line,
                 "10.4.%d.%d - - [%02d/Mar/2026:%02d:%02d:%02d +0000] \"%s /%s%d.html "
                 "HTTP/1.%d\" %d %d \"-\" \"%s\"\n",
                 (i * 13) % 5, (i * 31) % 120, day, i / 60 % 24, i % 60, (i * 7) % 60,
                 i % 9 == 0 ? "POST" : "GET", (i / 600) % 3 == 1 ? "T" : "t", url, i % 2,
                 i % 11 == 0 ? 404 : 200, url < 300 ? 100 : i % 50, agentText);
        log += line;
    }
    Write("access_log.1", log);
    SetRobotTest(
        [](std::string_view agent) { return agent.find("bot") != std::string_view::npos; });
    const std::vector<std::string> traffic = {"statuscodes=1", "visitors=1", "bandwidth=1,400",
                                              "methods=1", "robots=1,30"};
    const std::string one = Report(1, traffic);
    ASSERT_NE(one.find("Googlebot/2.24"), std::string::npos);  // the robots are told apart
    for (int64_t piece : {3000, 20000}) {
        SCOPED_TRACE(piece);
        ExpectSamePages(traffic, piece);
    }
}

// A worker that exits with an error, sends half its record or crashes: its
// job is counted again by the pass; a merger that crashes leaves the merge
// to the pass. The page stays the same.
TEST_F(WorkersTest, FailedWorkerIsCountedAgainByThePass) {
    Write("access_log.1", RandomLog(7, 4000, 2, false));
    gztest::WriteBytes(Path("access_log.2"), gztest::Gzip(RandomLog(8, 3000, 7, false)));
    SetWorkerSplitBytes(1, 30000);
    Report(1, {"debug=1"});
    const std::string one = Report(1, {"debug=1"});
    for (int how : {1, 2, 3}) {
        for (int job : {0, 2}) {
            FailWorkerJob(job, how);
            EXPECT_EQ(FirstDifference(Report(4, {"debug=1"}), one), "")
                << "job " << job << " how " << how;
            EXPECT_GT(lastWorkers, 1);
            // The pass merges the records itself and counts the failed
            // job's file again; the other jobs are counted by the workers,
            // another process in the place of one that ended.
            EXPECT_EQ(lastRedone, 2) << "job " << job << " how " << how;
        }
    }
    FailWorkerJob(-1, 0);
    // A merger of list entries that crashes: the pass merges the records.
    for (int part : {0, 3}) {
        FailMergerShare(part);
        EXPECT_EQ(FirstDifference(Report(4, {"debug=1"}), one), "") << "share " << part;
        EXPECT_EQ(lastRedone, 1);
    }
    // The same with the traffic sections, whose sets and tables the mergers
    // merge too: the pass reads them back from the workers' shares.
    const std::vector<std::string> traffic = {"debug=1",   "statuscodes=1",  "visitors=1",
                                              "methods=1", "bandwidth=1,30", "robots=1,10"};
    FailMergerShare(-1);
    const std::string withTraffic = Report(1, traffic);
    for (int part : {0, 3}) {
        FailMergerShare(part);
        EXPECT_EQ(FirstDifference(Report(4, traffic), withTraffic), "") << "share " << part;
        EXPECT_EQ(lastRedone, 1);
    }
}

// The workers and mergers end by themselves once the pass has their texts,
// and are left to be reaped after the page: ReapEndedWorkers leaves no
// child behind, nor a text of theirs mapped, whether the pass took the
// texts or a worker or a merger failed.
TEST_F(WorkersTest, EndedProcessesAreAllReapedAfterThePage) {
    Write("access_log.1", RandomLog(11, 4000, 2, false));
    Write("access_log.2", RandomLog(12, 2000, 6, false));
    SetWorkerSplitBytes(1, 30000);
    const std::string one = Report(1);
    const struct {
        int failJob;
        int failShare;
        int redone;
    } cases[] = {{-1, -1, 0}, {1, -1, 2}, {-1, 2, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE("job " + std::to_string(c.failJob) + " share " + std::to_string(c.failShare));
        FailWorkerJob(c.failJob, 3);
        FailMergerShare(c.failShare);
        EXPECT_EQ(FirstDifference(Report(4), one), "");
        EXPECT_GT(lastWorkers, 1);
        EXPECT_EQ(lastRedone, c.redone);
        ReapEndedWorkers();
        errno = 0;
        EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
        EXPECT_EQ(errno, ECHILD);
        // Nor any text of the pass still mapped here.
        std::ifstream maps("/proc/self/maps");
        std::string line;
        int texts = 0;
        while (std::getline(maps, line)) texts += line.find("tallyweave-text") != std::string::npos;
        EXPECT_EQ(texts, 0);
    }
}

// A web server may start the program with SIGCHLD ignored: the workers'
// records are still taken.
TEST_F(WorkersTest, IgnoredChildSignalStillTakesTheRecords) {
    Write("access_log.1", RandomLog(9, 3000, 2, false));
    Write("access_log.2", RandomLog(10, 3000, 8, false));
    const std::string one = Report(1);
    struct sigaction ignore {};
    struct sigaction before {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGCHLD, &ignore, &before);
    const std::string many = Report(4);
    sigaction(SIGCHLD, &before, nullptr);
    EXPECT_GT(lastWorkers, 1);
    EXPECT_EQ(lastRedone, 0);
    EXPECT_EQ(FirstDifference(many, one), "");
}

// The site's ReportThreads (the machine's cores when it names none) is a
// bound: the form's reportthreads may lower it, never raise it, and an
// account line or the form cannot set the site key.
TEST(ReportThreadsKeys, RequestCanOnlyLowerTheSiteCount) {
    struct Case {
        const char* siteKey;  // value of the site key, or null for none
        const char* request;  // the form's reportthreads=, or null for none
        int expected;         // -1: the machine's cores (at most the bound)
    };
    const Case cases[] = {
        {"4", nullptr, 4},
        {"4", "2", 2},
        {"4", "9", 4},
        {"1", "8", 1},
        {"99", nullptr, REPORT_THREADS_MAX},
        {"3", "-1", 3},
        {"3", "0", 3},
        {nullptr, nullptr, -1},
        {nullptr, "1", 1},
        {nullptr, "999", -1},
    };
    const int online = MachineCores();
    for (const Case& c : cases) {
        ReportSettings s;
        CgiEnvironment e;
        initialize(s, e);
        if (c.siteKey) {
            ASSERT_TRUE(ApplySiteKey("ReportThreads", c.siteKey, s));
        }
        if (c.request) {
            std::string pair = std::string("reportthreads=") + c.request;
            CompareParam(pair.c_str(), s, e, PARAM_FROM_FORM, LEVEL_FORM);
        }
        ApplyRequestLimits(s);
        const int n = ReportWorkerCount(s);
        if (c.expected >= 0) {
            EXPECT_EQ(n, c.expected)
                << (c.siteKey ? c.siteKey : "-") << " " << (c.request ? c.request : "-");
        } else {
            EXPECT_GE(n, 1);
            EXPECT_LE(n, REPORT_THREADS_MAX);
            EXPECT_LE(n, online);
        }
    }
    // Only the site sets it.
    ReportSettings s;
    CgiEnvironment e;
    initialize(s, e);
    CompareParam("ReportThreads=7", s, e, PARAM_FROM_ACCOUNT, LEVEL_ACCOUNT);
    EXPECT_EQ(s.ReportThreads, 0);
    EXPECT_EQ(s.RequestReportThreads, REQUEST_NOT_GIVEN);
}

// The ranges' byte counts add up to what one reader counts: the whole file
// when it reads to the end, the blocks up to the one it stopped in else.
TEST(RangeLogBytes, PartsAddUpToOneReader) {
    std::mt19937 rng(9);
    for (int round = 0; round < 200; ++round) {
        const int64_t size = 1 + rng() % 100000;
        std::vector<int64_t> cuts{0};
        // Up to more ranges than two batches of sixteen workers' pieces.
        const int ranges = 1 + static_cast<int>(rng() % 48);
        for (int k = 1; k < ranges; ++k) cuts.push_back(rng() % size);
        std::sort(cuts.begin(), cuts.end());
        cuts.push_back(size);
        int64_t sum = 0;
        for (size_t k = 0; k + 1 < cuts.size(); ++k)
            sum += RangeLogBytes(cuts[k], cuts[k + 1], size);
        EXPECT_EQ(sum, size);
        // Stopped after the line that ends at stop.
        const int64_t stop = 1 + rng() % size;
        sum = 0;
        for (size_t k = 0; k + 1 < cuts.size() && cuts[k] < stop; ++k)
            sum += RangeLogBytes(cuts[k], std::min(cuts[k + 1], stop), size);
        EXPECT_EQ(sum, std::min<int64_t>(size, (stop + 8191) / 8192 * 8192));
    }
}

TEST(NextLineStart, FindsTheStartAfterARunOfLineEnds) {
    char path[] = "/tmp/tw_lines_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    const std::string text = "ab\ncd\r\n\r\nef\rg";
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    struct Case {
        int64_t offset, expected;
    };
    const Case cases[] = {{0, 0}, {1, 3},   {3, 3},   {4, 9},  {6, 9},
                          {9, 9}, {10, 12}, {12, 12}, {13, -1}};
    for (const Case& c : cases)
        EXPECT_EQ(NextLineStart(fd, c.offset, static_cast<int64_t>(text.size())), c.expected)
            << c.offset;
    close(fd);
    unlink(path);
}

}  // namespace
