// Bounded work through the whole program: reverse lookups against a name
// server that never answers, the access check's forward confirmation, the
// bound on reports running at once, and a page head that goes out before a
// slow report is done. Every lookup goes to a DNS server of the test's own
// on the loopback interface (the site key DNSServers).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "net/fake_dns.h"
#include "run_program.h"

namespace {

using tw_test::FakeDns;
using tw_test::RunOptions;
using tw_test::RunProgram;
using tw_test::RunResult;
using tw_test::TempDir;

std::string Line(const std::string& host, const std::string& url) {
    return host + " - - [01/Mar/2024:10:00:00 +0000] \"GET " + url +
           " HTTP/1.0\" 200 100 \"-\" \"-\"\n";
}

// The five client addresses of the slow log, all without an answer.
std::string FiveClientsLog() {
    std::string log;
    for (int i = 1; i <= 5; ++i)
        log += Line("192.0.2." + std::to_string(i), "/p" + std::to_string(i));
    return log;
}

long long MsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start)
        .count();
}

class LimitsRun : public ::testing::Test {
   protected:
    void Config(const std::string& siteKeys, const std::string& accountItems) {
        dir.Write("tallyweave.conf", "TallyweavePath=/img\nErrorLog=" + dir.File("errors.log") +
                                         "\n" + siteKeys +
                                         "user=t;logs=logs/*.log;url=http://www.example.com;"
                                         "find=/;subdirs=1;domains=1;" +
                                         accountItems + "\n");
        std::filesystem::create_directories(dir.File("logs"));
        dir.Write("logs/a.log", FiveClientsLog());
    }
    RunOptions Options(std::vector<std::string> pairs, std::vector<std::string> env = {}) {
        RunOptions opt;
        opt.args = {"username=t", "password=secret", "date=03012024,03012024"};
        opt.args.insert(opt.args.end(), pairs.begin(), pairs.end());
        opt.cwd = dir.path();
        opt.env = {"PATH=/usr/bin:/bin", "TZ=UTC"};
        opt.env.insert(opt.env.end(), env.begin(), env.end());
        opt.timeout_ms = 60000;
        return opt;
    }
    // A CGI request whose body holds the pairs.
    RunOptions Cgi(const std::string& body, std::vector<std::string> env) {
        RunOptions opt;
        opt.stdin_body = body;
        opt.cwd = dir.path();
        opt.env =
            tw_test::CgiEnv("POST", {"CONTENT_LENGTH=" + std::to_string(body.size()),
                                     "CONTENT_TYPE=application/x-www-form-urlencoded", "TZ=UTC"});
        opt.env.insert(opt.env.end(), env.begin(), env.end());
        opt.timeout_ms = 60000;
        return opt;
    }
    TempDir dir;
};

// A resolver that never answers used to hold the report 10 s per client
// address; now the five lookups run together under the per-lookup limit,
// and each address is shown as its number.
TEST_F(LimitsRun, UnansweredLookupsEndAtTheirLimitAndShowNumbers) {
    FakeDns dns(true);
    Config("DNSServers=" + dns.Server() + "\nDNSLookupTimeout=2\nDNSLookupTimeLimit=20\n",
           "password=*;dnslookupenabled=1");
    const auto start = std::chrono::steady_clock::now();
    RunResult r = RunProgram(TW_BINARY, Options({}));
    const long long took = MsSince(start);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(dns.Asked().size(), 5u);
    EXPECT_LT(dns.Spread(), 1000) << "the lookups were asked one after the other";
    EXPECT_LT(took, 10000) << "well under the old 50 s, and under five lookups' limits";
    EXPECT_NE(r.out.find("<b>HTTP Requests:</b></td><td width=\"50%\">5</td>"), std::string::npos);
    EXPECT_NE(r.out.find("<td>192.0.2</td>"), std::string::npos);
}

// The run's budget holds even when every lookup is asked on its own.
TEST_F(LimitsRun, TheRunBudgetBoundsAllLookups) {
    FakeDns dns(true);
    Config("DNSServers=" + dns.Server() + "\nDNSLookupTimeout=2\nDNSLookupTimeLimit=1\n",
           "password=*;dnslookupenabled=1");
    const auto start = std::chrono::steady_clock::now();
    RunResult r = RunProgram(TW_BINARY, Options({}));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_LT(MsSince(start), 5000);
    EXPECT_NE(r.out.find("<b>HTTP Requests:</b></td><td width=\"50%\">5</td>"), std::string::npos);
}

// Reading ahead for the lookups hands the loop the same records: over three
// logs of 400 lines, whose dates run past the range, the page with lookups
// that find no name equals the page without lookups.
TEST_F(LimitsRun, ReadingAheadChangesNothingCounted) {
    FakeDns dns(false);  // no names: every address stays a number
    std::filesystem::create_directories(dir.File("logs"));
    for (int file = 0; file < 3; ++file) {
        std::string log;
        for (int i = 0; i < 400; ++i) {
            const int day = 1 + i / 150;  // days 1 to 3 of March
            char when[32];
            snprintf(when, sizeof when, "%02d/Mar/2024:%02d:%02d:00", day, i % 24, i % 60);
            log += "192.0.2." + std::to_string((i * 7 + file) % 90) + " - - [" + when +
                   " +0000] \"GET /f" + std::to_string(file) + "/p" + std::to_string(i % 37) +
                   ".html?q=" + std::string(i % 300, 'x') + " HTTP/1.0\" " +
                   (i % 11 == 0 ? "404" : "200") + " " + std::to_string(i) + " \"http://r" +
                   std::to_string(i % 13) + ".example.com/\" \"Agent/" + std::to_string(i % 5) +
                   "\"\n";
        }
        dir.Write("logs/f" + std::to_string(file) + ".log", log);
    }
    auto page = [&](const char* lookups) {
        dir.Write("tallyweave.conf",
                  "TallyweavePath=/img\nDNSServers=" + dns.Server() + "\n" +
                      "user=t;password=*;logs=logs/*.log;url=http://www.example.com;find=/;"
                      "subdirs=1;showquery=1;requests=1;referrers=1;browsers=1;badurls=1;"
                      "badurl_referrers=1;domains=1;domaintypes=1;hitsperhour=1;methods=1;"
                      "statuscodes=1;visitors=1;bandwidth=1;" +
                      lookups + "\n");
        RunOptions opt = Options({});
        opt.args[2] = "date=03022024,03022024";
        RunResult r = RunProgram(TW_BINARY, opt);
        EXPECT_EQ(r.status, 0) << r.err;
        std::string out = r.out;
        const std::string dateCell = "<b>Date of Report:</b></td><td width=\"50%\">";
        size_t date = out.find(dateCell);
        if (date != std::string::npos) {
            date += dateCell.size();
            out.replace(date, out.find("</td>", date) - date, "DATE");
        }
        const std::string timeLine = "Time required to generate report = ";
        size_t at = out.find(timeLine);
        if (at != std::string::npos) out.replace(at + timeLine.size(), 5, "MM:SS");
        return out;
    };
    const std::string without = page("dnslookupenabled=0");
    const std::string with = page("dnslookupenabled=1");
    EXPECT_FALSE(dns.Asked().empty());
    EXPECT_NE(without.find("<td>192.0.2</td>"), std::string::npos);
    EXPECT_EQ(with, without);
}

// The site turned lookups off: a visitor's dnslookupenabled=1 asks nothing.
TEST_F(LimitsRun, AVisitorCannotTurnLookupsOn) {
    FakeDns dns(true);
    Config("DNSServers=" + dns.Server() + "\nDNSLookupEnabled=0\n", "password=*");
    // The loopback address, which the hosts file names, shows whether a
    // lookup was made through any resolver.
    dir.Write("logs/a.log", FiveClientsLog() + Line("127.0.0.1", "/local"));
    RunResult r = RunProgram(TW_BINARY, Options({"dnslookupenabled=1"}));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(dns.Asked().empty());
    EXPECT_NE(r.out.find("<b>HTTP Requests:</b></td><td width=\"50%\">6</td>"), std::string::npos);
    EXPECT_NE(r.out.find("<td>127.0.0</td>"), std::string::npos);
    EXPECT_EQ(r.out.find("localhost"), std::string::npos);
}

// A host name handed over by the web server is internal only when it
// resolves back to the client's address.
TEST_F(LimitsRun, RemoteHostMustResolveBackToTheClient) {
    FakeDns dns(false);
    dns.Add("pc.intra.example.com", "192.0.2.9");
    dns.Add6("pc.intra.example.com", "2001:db8::9");
    Config("DNSServers=" + dns.Server() + "\nInternalIp=intra.example.com\n", "password=secret");
    const std::string body = "username=t&password=wrong&date=03012024,03012024";
    RunResult refused = RunProgram(
        TW_BINARY, Cgi(body, {"REMOTE_HOST=pc.intra.example.com", "REMOTE_ADDR=203.0.113.9"}));
    ASSERT_EQ(refused.status, 0) << refused.err;
    EXPECT_NE(refused.out.find("Tallyweave Error #2:"), std::string::npos) << refused.out;
    EXPECT_EQ(refused.out.find("HTTP Requests:"), std::string::npos);

    for (const char* addr : {"REMOTE_ADDR=192.0.2.9", "REMOTE_ADDR=2001:db8::9"}) {
        RunResult granted =
            RunProgram(TW_BINARY, Cgi(body, {"REMOTE_HOST=pc.intra.example.com", addr}));
        ASSERT_EQ(granted.status, 0) << granted.err;
        EXPECT_NE(granted.out.find("<b>HTTP Requests:</b></td><td width=\"50%\">5</td>"),
                  std::string::npos)
            << addr << "\n"
            << granted.out;
    }
}

// Holds the lock of one slot file, as a running report does.
struct HeldSlot {
    int fd = -1;
    HeldSlot(const std::string& path) {
        fd = open(path.c_str(), O_RDWR | O_CREAT, 0600);
        if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0) {
            close(fd);
            fd = -1;
        }
    }
    ~HeldSlot() {
        if (fd >= 0) close(fd);
    }
};

TEST_F(LimitsRun, ARequestOverTheBoundGetsTheBusyPage) {
    std::filesystem::create_directories(dir.File("slots"));
    Config("ReportSlots=" + dir.File("slots") + "\nMaxReports=2\n", "password=*");
    {
        HeldSlot first(dir.File("slots/slot.0"));
        HeldSlot second(dir.File("slots/slot.1"));
        ASSERT_GE(first.fd, 0);
        ASSERT_GE(second.fd, 0);
        RunResult busy = RunProgram(TW_BINARY, Options({}));
        ASSERT_EQ(busy.status, 0) << busy.err;
        EXPECT_NE(busy.out.find("<title>Tallyweave: Error #13</title>"), std::string::npos)
            << busy.out;
        EXPECT_NE(busy.out.find("Tallyweave Error #13: Server busy, try again</h2>"),
                  std::string::npos);
        EXPECT_EQ(busy.out.find("HTTP Requests:"), std::string::npos);
        EXPECT_NE(dir.Read("errors.log").find("] Server busy: no free report slot in "),
                  std::string::npos);
    }
    // Once a slot is free again (a run that ends, however, frees its own).
    HeldSlot one(dir.File("slots/slot.0"));
    RunResult r = RunProgram(TW_BINARY, Options({}));
    EXPECT_NE(r.out.find("<b>HTTP Requests:</b></td><td width=\"50%\">5</td>"), std::string::npos)
        << r.out;
}

// Two reports at once with one slot: the second, sent while the first waits
// on its lookups, is told to try again; the first completes.
TEST_F(LimitsRun, ConcurrentReportsBeyondTheBoundAreTurnedAway) {
    FakeDns dns(true);
    std::filesystem::create_directories(dir.File("slots"));
    Config("DNSServers=" + dns.Server() + "\nDNSLookupTimeout=3\nReportSlots=" + dir.File("slots") +
               "\nMaxReports=1\n",
           "password=*;dnslookupenabled=1");
    RunResult slow;
    std::thread first([&] { slow = RunProgram(TW_BINARY, Options({})); });
    // The first run holds its slot once its lookups are asked.
    for (int i = 0; i < 200 && dns.Asked().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const bool firstIsWaiting = !dns.Asked().empty();
    RunResult second = RunProgram(TW_BINARY, Options({}));
    first.join();
    ASSERT_TRUE(firstIsWaiting) << "the first report asked no lookup";
    EXPECT_NE(second.out.find("Tallyweave Error #13: Server busy, try again</h2>"),
              std::string::npos)
        << second.out;
    EXPECT_NE(slow.out.find("<b>HTTP Requests:</b></td><td width=\"50%\">5</td>"),
              std::string::npos);
}

// The CGI header and the page head arrive while a slow report is still
// running, so the web server never waits for headers until its timeout.
TEST_F(LimitsRun, ThePageHeadIsSentBeforeTheReportIsDone) {
    FakeDns dns(true);
    Config("DNSServers=" + dns.Server() + "\nDNSLookupTimeout=3\n",
           "password=*;dnslookupenabled=1;title=Slow");
    const std::string body = "username=t&date=03012024,03012024";
    int in[2], out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    RunOptions opt = Cgi(body, {});
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
        if (chdir(opt.cwd.c_str()) != 0) _exit(126);
        std::vector<char*> envp;
        for (auto& e : opt.env) envp.push_back(e.data());
        envp.push_back(nullptr);
        char* argv[] = {const_cast<char*>(TW_BINARY), nullptr};
        execve(TW_BINARY, argv, envp.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    ASSERT_EQ(write(in[1], body.data(), body.size()), static_cast<ssize_t>(body.size()));
    close(in[1]);
    const std::string head = "Content-type: text/html; charset=utf-8\n\n<html>\n<head>\n";
    const std::string bodyStart = "<body bgcolor=\"#FFFFFF\" text=\"#000000\">\n";
    std::string got;
    char buf[4096];
    bool runningWhenHeadCame = false;
    for (;;) {
        ssize_t n = read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, n);
        if (got.find(bodyStart) != std::string::npos) {
            // The rest of the page is still to come while the lookups wait.
            runningWhenHeadCame = got.find("</html>") == std::string::npos;
            break;
        }
    }
    while (read(out[0], buf, sizeof buf) > 0) {
    }
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_EQ(got.compare(0, head.size(), head), 0) << got;
    EXPECT_NE(got.find("<title>Slow</title>"), std::string::npos) << got;
    EXPECT_TRUE(runningWhenHeadCame) << "the head came only with the end of the report";
}

}  // namespace
