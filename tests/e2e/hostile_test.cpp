// Hostile requests and hostile log content against the built program.
//
// The program runs on public web servers: every form field is chosen by a
// visitor, and so is every request line, referrer and agent in the logs.
// Each case states the safe behaviour it expects: the run ends normally
// with a page (status 0, no timeout), nothing is written where the request
// points, and nothing from outside reaches the page unescaped.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "e2e/run_program.h"

using tw_test::CgiEnv;
using tw_test::RunOptions;
using tw_test::RunProgram;
using tw_test::RunResult;
using tw_test::TempDir;

namespace {

// Runs under the sanitizer build too, where the program is several times
// slower; the limit only catches a hang.
constexpr int kTimeoutMs = 60000;

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// One combined-format line of March 2024.
std::string Line(const std::string& url, const std::string& referrer = "-",
                 const std::string& agent = "-", const std::string& host = "192.0.2.1",
                 const std::string& day = "01") {
    return host + " - - [" + day + "/Mar/2024:10:00:00 +0000] \"GET " + url +
           " HTTP/1.0\" 200 100 \"" + referrer + "\" \"" + agent + "\"\n";
}

// The number the summary box gives for "HTTP Requests", or -1.
int Requests(const std::string& page) {
    const std::string cell = "<b>HTTP Requests:</b></td><td width=\"50%\">";
    size_t at = page.find(cell);
    if (at == std::string::npos) return -1;
    std::string n;
    for (at += cell.size(); at < page.size() && std::isdigit(static_cast<unsigned char>(page[at]));
         ++at)
        n += page[at];
    return n.empty() ? -1 : std::stoi(n);
}

// What an attacker would want to see raw in the page.
void ExpectNothingRaw(const std::string& page) {
    const std::string low = Lower(page);
    EXPECT_FALSE(Has(low, "<script")) << page;
    EXPECT_FALSE(Has(low, "href=\"javascript:")) << page;
    EXPECT_FALSE(Has(low, "\" onmouseover=")) << page;
    EXPECT_FALSE(Has(low, "<img src=x")) << page;
}

// Every file below root, as paths relative to it.
std::set<std::string> Files(const std::string& root) {
    std::set<std::string> names;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) break;
        names.insert(std::filesystem::relative(it->path(), root).string());
    }
    return names;
}

class Hostile : public ::testing::Test {
   protected:
    // The site lives in site/ below the scratch directory, so a path that
    // climbs out of it ("../") still lands where the test can look.
    void SetUp() override {
        site = dir.File("site");
        std::filesystem::create_directories(site + "/logs");
        Config("");
        Log("access_log.1", Line("/index.html"));
    }
    void Config(const std::string& items, const std::string& siteKeys = "") {
        dir.Write("site/tallyweave.conf",
                  "ErrorLog=errors.log\n" + siteKeys +
                      "user=t;password=*;logs=logs/access_log.*;accesslog=logs/access_log;"
                      "url=http://www.example.com;date=03012024,03312024;requests=1;referrers=1;"
                      "browsers=1;search=1;badurls=1;domains=1;subdirs=1" +
                      items + "\n");
    }
    void Log(const std::string& name, const std::string& content) {
        dir.Write("site/logs/" + name, content);
    }
    RunResult Post(const std::string& body, std::vector<std::string> env = {}) {
        RunOptions o;
        o.cwd = site;
        o.stdin_body = body;
        o.timeout_ms = kTimeoutMs;
        bool haveLength = false;
        for (auto& e : env) haveLength |= e.rfind("CONTENT_LENGTH=", 0) == 0;
        if (!haveLength) env.push_back("CONTENT_LENGTH=" + std::to_string(body.size()));
        env.push_back("TZ=UTC");
        o.env = CgiEnv("POST", env);
        return RunProgram(TW_BINARY, o);
    }
    RunResult Shell(std::vector<std::string> args) {
        RunOptions o;
        o.args = {"username=t"};
        o.args.insert(o.args.end(), args.begin(), args.end());
        o.cwd = site;
        o.env = {"PATH=/usr/bin:/bin", "TZ=UTC"};
        o.timeout_ms = kTimeoutMs;
        return RunProgram(TW_BINARY, o);
    }
    // A shell run that must end normally; returns its page.
    std::string Page(std::vector<std::string> args = {}) {
        RunResult r = Shell(std::move(args));
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out;
    }

    TempDir dir;
    std::string site;
};

// ---- The request ----

// The access check runs before any report: a visitor who does not know the
// account's password gets error 2 and never the report.
TEST_F(Hostile, ReportNeedsTheAccountsPassword) {
    Config(";password=Secret");
    struct Case {
        const char* body;
        bool granted;
    } cases[] = {
        {"username=t", false},
        {"username=t&password=", false},
        {"username=t&password=wrong", false},
        {"username=t&password=secret", true},  // compared without regard to case
        {"username=t&password=Secret%00x", true},
        {"username=T&password=Secret", true},
    };
    for (const Case& c : cases) {
        RunResult r = Post(c.body);
        EXPECT_EQ(r.status, 0);
        if (c.granted) {
            EXPECT_EQ(Requests(r.out), 1) << c.body;
        } else {
            EXPECT_TRUE(Has(r.out, "Error #2:")) << c.body;
            EXPECT_FALSE(Has(r.out, "HTTP Requests")) << c.body;
        }
    }
    EXPECT_TRUE(Has(dir.Read("site/errors.log"), "Unauthorized access from ''"));
}

TEST_F(Hostile, ContentLengthsThatLieOrAreNotNumbers) {
    const std::string body = "username=t";
    struct Case {
        const char* length;
        bool bodyRead;  // the account is named only when the body was read
    } cases[] = {
        {"1000000000000", true},  // 10^12 with a short body: read what comes
        {"99999999999999999999999", true},
        {"-1", false},
        {"-1000000000000", false},
        {"abc", false},
        {"0x40", false},
        {"", false},
    };
    for (const Case& c : cases) {
        RunResult r = Post(body, {std::string("CONTENT_LENGTH=") + c.length});
        EXPECT_FALSE(r.timed_out) << c.length;
        EXPECT_EQ(r.status, 0) << c.length << r.err;
        if (c.bodyRead)
            EXPECT_EQ(Requests(r.out), 1) << c.length << r.out.substr(0, 2000);
        else
            EXPECT_TRUE(Has(r.out, "Error #2:")) << c.length;
    }
}

TEST_F(Hostile, HundredThousandPairsAndPairsOfAMegabyte) {
    std::string many;
    for (int i = 0; i < 100000; ++i) {
        // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on "a" + std::string.
        many += 'a';
        many += std::to_string(i);
        many += "=1&";
    }
    const std::string mb(1 << 20, 'x');
    struct Case {
        std::string body;
        std::string title;  // expected page title
    } cases[] = {
        {many + "username=t", "Web Site Analysis"},
        {"username=t&title=" + mb, std::string(243, 'x')},
        {"username=t&" + mb + "=1", "Web Site Analysis"},  // a megabyte name
        {"username=t&title=%41" + std::string(300000, '%'), "A" + std::string(242, '%')},
        // Past the body limit the rest is not read, the start still counts.
        {"username=t&title=y&x=" + mb + mb, "y"},
    };
    for (const Case& c : cases) {
        RunResult r = Post(c.body);
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(Has(r.out, "<title>" + c.title + "</title>")) << r.out.substr(0, 600);
    }
}

TEST_F(Hostile, NulBytesEndTheTextTheyAreIn) {
    const std::string raw = std::string("username=t&title=ab\0<script>&x=1", 32);
    for (const std::string& body : {raw, std::string("username=t&title=ab%00%3Cscript%3E")}) {
        RunResult r = Post(body);
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(Has(r.out, "<title>ab</title>")) << r.out.substr(0, 600);
        ExpectNothingRaw(r.out);
    }
    // A NUL inside the user name ends it there too: the account is "t".
    RunResult r = Post("username=t%00evil");
    EXPECT_EQ(Requests(r.out), 1);
}

TEST_F(Hostile, ConfigValuesCannotLeaveTheWorkingDirectory) {
    // A configuration one level up that would open the site to anyone.
    dir.Write("tallyweave.conf", "user=t;password=*;logs=/etc/*;url=/;title=Outside\n");
    for (const char* value :
         {"../tallyweave.conf", "..%2Ftallyweave.conf", "%2Fetc%2Fpasswd", "/etc/passwd",
          "..\\tallyweave.conf", "tallyweave.conf%00.txt", ".."}) {
        RunResult r = Post(std::string("username=t&config=") + value);
        EXPECT_EQ(r.status, 0) << value;
        EXPECT_FALSE(Has(r.out, "Outside")) << value;
        EXPECT_EQ(Requests(r.out), 1) << value << r.out.substr(0, 600);
    }
}

TEST_F(Hostile, SummaryValuesFromTheRequestCreateNoFiles) {
    // Only the configuration names the summary file: whatever a visitor
    // posts, or a shell run gives at the request's level, the one summary
    // file is the default one of the account's pattern.
    const std::string live = Line("/live.html");
    Log("access_log", live);
    const std::set<std::string> before = Files(dir.path());
    for (const char* value :
         {"junk1", "junk2", "%2e%2e", "..%2F..%2Fpwned", "%2Ftmp%2Ftw_pwned", "../pwned",
          "a/../../pwned", "..\\pwned", "access_log%00", "access_log%00.1"}) {
        RunResult r = Post(std::string("username=t&summary=") + value);
        EXPECT_EQ(r.status, 0) << value;
        EXPECT_EQ(Requests(r.out), 2) << value << r.out.substr(0, 600);
        // The live log is read, never written.
        EXPECT_EQ(dir.Read("site/logs/access_log"), live) << value;
    }
    EXPECT_EQ(Requests(Page({"summary=junk3"})), 2);
    EXPECT_FALSE(std::filesystem::exists("/tmp/tw_pwned.TWS"));
    std::set<std::string> added;
    for (const std::string& f : Files(dir.path()))
        if (!before.count(f)) added.insert(f);
    EXPECT_EQ(added, (std::set<std::string>{"site/logs/access_log_s.TWS"}));
    // The account's own value is the configuration's, and is used.
    Config(";summary=spans");
    EXPECT_EQ(Requests(Post("username=t&summary=junk4").out), 2);
    EXPECT_TRUE(std::filesystem::exists(dir.File("site/logs/spans.TWS")));
    EXPECT_FALSE(std::filesystem::exists(dir.File("site/logs/junk4.TWS")));
}

TEST_F(Hostile, ExplodingFindPatternsFinishQuickly) {
    std::string log;
    for (int i = 0; i < 200; ++i) log += Line("/" + std::string(200, 'a') + std::to_string(i));
    Log("access_log.1", log);
    for (const char* find :
         {"*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b", "((((((a|)*)*)*)*)*)*b",
          "(a|a|a|a|a|a|a|a|a|a)*(a|a|a|a)*(a|aa)*c", "*(*(*(*(*(*(*(*(*(*b)))))))))",
          "[[[[[[[[[[[[[[[[[[[[", "((((((((((("}) {
        // What matches is the matcher's business ("(((*" matches anything);
        // the point is that every pattern ends in time.
        std::string page = Page({std::string("find=") + find, "find_pattern=1"});
        EXPECT_GE(Requests(page), 0) << find;
    }
}

TEST_F(Hostile, OutsideTextsAreEscapedWhereverTheyAppear) {
    const std::string xss = "<script>alert(1)</script>";
    const std::string quote = "\" onmouseover=\"alert(1)";
    Log("access_log.1",
        Line("/" + xss + ".html", "javascript:alert(1)", xss) +
            Line("/a.html" + quote, "http://x.example/" + quote,
                 "Mozilla/4.0 (compatible; MSIE 5.5)" + quote) +
            Line("/missing<img src=x onerror=alert(1)>",
                 "http://www.google.com/search?q=%3Cscript%3E", "-", "<script>.example"));
    std::string page = Page({"title=" + xss + quote, "badurl_referrers=1", "badreferrers=1"});
    EXPECT_EQ(Requests(page), 3);
    ExpectNothingRaw(page);
    EXPECT_TRUE(Has(page, "&lt;script&gt;alert(1)&lt;/script&gt;")) << page;

    // The user name, on the page of an account whose logs match nothing.
    dir.Write("site/tallyweave.conf",
              "user=" + xss + ";password=*;logs=nothing/*.log;url=http://x.example\n");
    RunResult r = Post("username=" + xss);
    EXPECT_TRUE(Has(r.out, "Error #11:")) << r.out;
    ExpectNothingRaw(r.out);
}

TEST_F(Hostile, ExtraHeaderAndFooterFromTheFormAreWrittenEscaped) {
    RunResult r = Post(
        "username=t&extraheader=%3Cscript%3Eh()%3C/script%3E"
        "&extrafooter=%3Ca+href%3D%22javascript:f()%22%3Ef%3C/a%3E");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(Requests(r.out), 1);
    ExpectNothingRaw(r.out);
    // Raw HTML comes only from the configuration file.
    Config(";extraheader=<b>site header</b>");
    r = Post("username=t");
    EXPECT_TRUE(Has(r.out, "<b>site header</b>"));
}

// ---- The logs ----

TEST_F(Hostile, MalformedLogLinesAreDroppedAndTheRestCounted) {
    std::string log;
    log += Line("/before.html");
    log += "192.0.2.9 - - [01/Mar/2024:10:00:00 +0000] \"GET /" + std::string(1 << 20, 'm') +
           " HTTP/1.0\" 200 1\n";  // a megabyte line
    log += std::string("192.0.2.9 - - [01/Mar/2024:10:00:00 +0000] \"GET /n\0ul HTTP/1.0\" 200 1\n",
                       66);
    log += std::string(5000, '\0') + "\n";  // only NUL bytes
    log += "192.0.2.9 - - [01/Mar/2024:10:00:00 +0000] \"GET /open HTTP/1.0 200 1 \"ref\n";
    log += "192.0.2.9 - - [01/Mar/2024:10:00:00 +0000] \"\n";  // a lone quote
    log += "\"\"\"\"\"\"\n[[[[[[[\n\r\r\r\n";
    log += Line("/after.html");
    log += "192.0.2.9 - - [01/Mar/2024:10:00:00 +0000] \"GET /no-line-end";  // cut short
    Log("access_log.1", log);
    std::string page = Page({"requests=1,0"});
    EXPECT_TRUE(Has(page, "/before.html"));
    EXPECT_TRUE(Has(page, "/after.html"));
    int n = Requests(page);
    EXPECT_GE(n, 2);
    EXPECT_LE(n, 7);
}

TEST_F(Hostile, FifoDirectoryAndSymlinkLoopInTheLogPatternAreSkipped) {
    const std::string logs = site + "/logs/";
    ASSERT_EQ(mkfifo((logs + "access_log.fifo").c_str(), 0600), 0);
    ASSERT_EQ(mkdir((logs + "access_log.dir").c_str(), 0700), 0);
    ASSERT_EQ(symlink("access_log.loop", (logs + "access_log.loop").c_str()), 0);
    ASSERT_EQ(symlink("access_log.b", (logs + "access_log.a").c_str()), 0);
    ASSERT_EQ(symlink("access_log.a", (logs + "access_log.b").c_str()), 0);
    ASSERT_EQ(symlink("/dev/zero", (logs + "access_log.zero").c_str()), 0);
    std::string page = Page();
    EXPECT_EQ(Requests(page), 1);
    // The same with the live log itself a FIFO.
    ASSERT_EQ(mkfifo((logs + "access_log").c_str(), 0600), 0);
    page = Page();
    EXPECT_EQ(Requests(page), 1);
}

TEST_F(Hostile, OverLongLinesInThePasswordsFile) {
    Config(";password=", "UserPasswords=passwords\n");
    // The rest of an over-long line is no line of its own.
    dir.Write("site/passwords",
              std::string(243, 'x') + "t:secret\n" + std::string(100000, 'y') + "\nother:z\n");
    RunResult r = Post("username=t&password=secret");
    EXPECT_TRUE(Has(r.out, "Error #2:")) << r.out.substr(0, 600);
    // An entry after over-long lines is still found.
    dir.Write("site/passwords",
              std::string(100000, 'y') + "\n" + std::string(5000, ':') + "\nt:secret\n");
    r = Post("username=t&password=secret");
    EXPECT_EQ(Requests(r.out), 1) << r.out.substr(0, 600);
    // A user name of the longest kind against a line of the longest kind.
    dir.Write("site/passwords", std::string(99, 'u') + ":" + std::string(100000, 'p') + "\n");
    r = Post("username=" + std::string(200, 'u') + "&password=" + std::string(200, 'p'));
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(Has(r.out, "Error #2:"));
}

TEST_F(Hostile, OverLongLinesInTheNetworksFile) {
    Config(";domaintypes=1", "Networks=networks.txt\n");
    Log("access_log.1",
        Line("/a.html", "-", "-", "pc.example.com") + Line("/b.html", "-", "-", "pc.example.org"));
    dir.Write("site/networks.txt", "COM " + std::string(100000, 'c') + "\n" +  // cut to fit
                                       std::string(2000, 'Z') +
                                       " ORG <script>Evil</script>\n" +  // no entry
                                       "ORG Organisations\n");
    std::string page = Page();
    EXPECT_EQ(Requests(page), 2);
    EXPECT_TRUE(Has(page, std::string(98, 'c')));
    EXPECT_FALSE(Has(page, std::string(99, 'c')));
    EXPECT_TRUE(Has(page, "Organisations"));
    ExpectNothingRaw(page);
}

TEST_F(Hostile, GarbageSummaryFileIsReplaced) {
    Log("access_log.1", Line("/a.html") + Line("/b.html", "-", "-", "192.0.2.2", "02"));
    const std::string clean = Page();
    ASSERT_EQ(Requests(clean), 2);
    const std::string summary = dir.File("site/logs/access_log_s.TWS");
    ASSERT_TRUE(std::filesystem::exists(summary));

    std::string garbage;
    for (int i = 0; i < 256; ++i) garbage += static_cast<char>(i);
    garbage += "\n!Version=1.4.3\n!Year0=1970\n";
    garbage += "99999999999999999999,-99999999999999999999,1-2-3,logs/access_log.1\n";
    garbage += ",,,\n,\n" + std::string(100000, ',') + "\n" + std::string(5000, '9') + "\n";
    garbage += "1,2,3," + std::string(2000, 'n') + "\n";
    garbage += "7,0,0,logs/access_log.1\n";  // the right name with a wrong size
    garbage += std::string(3000, '\0');
    dir.Write("site/logs/access_log_s.TWS", garbage);
    std::string page = Page();
    EXPECT_EQ(Requests(page), 2);
    std::string rewritten = dir.Read("site/logs/access_log_s.TWS");
    EXPECT_EQ(rewritten.rfind("# Tallyweave 1.4.3 Log file Summary\n", 0), 0u) << rewritten;
    EXPECT_FALSE(Has(rewritten, std::string(100, 'n')));

    // A file of garbage without any header is read the same way.
    dir.Write("site/logs/access_log_s.TWS", std::string(200000, '\xff'));
    EXPECT_EQ(Requests(Page()), 2);
}

}  // namespace
