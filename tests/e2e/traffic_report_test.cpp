// The sections after the eleven and the JSON and CSV outputs, end to end:
// the built program runs from a shell and as a CGI program in a scratch
// directory. JSON reports are read by Python's own parser and validated
// against docs/report.schema.json by tests/e2e/check_report_json.py, which
// also compares every figure with the page of the same request.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_program.h"

namespace {

using tw_test::RunOptions;
using tw_test::RunProgram;
using tw_test::RunResult;
using tw_test::TempDir;

std::string Line(const std::string& host, const std::string& when, const std::string& request,
                 int status, int bytes, const std::string& referrer = "-",
                 const std::string& agent = "-") {
    return host + " - - [" + when + " +0000] \"" + request + "\" " + std::to_string(status) + " " +
           std::to_string(bytes) + " \"" + referrer + "\" \"" + agent + "\"\n";
}

// Cuts one section out of a page, from its anchor up to, but not including, the first table end
// after it, so that a figure is not found in another section by chance. A page without the anchor
// gives "", in which no search finds anything.
std::string Section(const std::string& page, const std::string& anchor) {
    // The closing quote is part of the search, so "browsers" does not match the anchor of
    // "browserfamilies".
    const size_t start = page.find("<a name=\"" + anchor + "\">");
    if (start == std::string::npos) return "";
    const size_t end = page.find("</table></center><p>", start);
    return page.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// One shell argument per word once Words has split it. A value may hold commas but no spaces;
// tests append the date and the output themselves.
const char* const kAllSections =
    "requests=1,25 referrers=1,20 search=1,5 browsers=1,15 badurls=1,10 badurl_referrers=1 "
    "badreferrers=1,10 domains=1,20 domaintypes=1 dailytotals=1 hitsperdayofweek=1 "
    "hitsperhour=1 statuscodes=1 visitors=1 bandwidth=1,15 methods=1";

// Splits at spaces and drops empty pieces: "a  b" gives "a" and "b".
std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find(' ', at);
        // The last word has no space after it; taking the end of the text puts the next start past
        // the end, which stops the loop.
        if (end == std::string::npos) end = text.size();
        if (end > at) words.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return words;
}

// Each test gets its own fixture object and so its own scratch directory. The log pattern in the
// configuration is relative, so every run of the program must have that directory as its working
// directory. The files for the Python helpers go beside logs/, not into it, where the pattern does
// not reach them.
class TrafficReport : public ::testing::Test {
   protected:
    void SetUp() override {
        dir.Write("tallyweave.conf",
                  "TallyweavePath=/img\nuser=t;password=*;logs=logs/*.log;url=http://"
                  "www.example.com;subdirs=1\n");
        // The golden log is unpacked by a shell redirection, which creates a file but no
        // directory.
        std::filesystem::create_directories(dir.File("logs"));
    }
    // A shell run, in which each setting is an argument of its own. The environment is spelled out
    // and the time zone fixed, so that results do not depend on the machine's own settings.
    RunResult Run(std::vector<std::string> args) {
        RunOptions opt;
        opt.args = {"username=t", "password="};
        opt.args.insert(opt.args.end(), args.begin(), args.end());
        opt.cwd = dir.path();
        opt.env = {"PATH=/usr/bin:/bin", "TZ=UTC"};
        opt.timeout_ms = 60000;
        return RunProgram(TW_BINARY, opt);
    }
    // A run that must exit with 0; reports of errors do so too. The check is an EXPECT because
    // GoogleTest's ASSERT macros work only in functions returning void, so after a failure the
    // test goes on with whatever was printed.
    std::string Out(std::vector<std::string> args) {
        RunResult r = Run(std::move(args));
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out;
    }
    // The same program as a CGI POST: the settings travel as a form on standard input, with their
    // length in bytes in CONTENT_LENGTH. The exit status is left to the caller, and the output
    // begins with the HTTP headers, which must be cut off before the rest can be parsed.
    RunResult Cgi(const std::string& body) {
        RunOptions opt;
        opt.env =
            tw_test::CgiEnv("POST", {"CONTENT_LENGTH=" + std::to_string(body.size()), "TZ=UTC"});
        opt.stdin_body = body;
        opt.cwd = dir.path();
        return RunProgram(TW_BINARY, opt);
    }
    // Runs the checker on a JSON text (and a page); returns what it printed
    // when it failed, "" when it passed.
    std::string Check(const std::string& json, const std::string& page = "") {
        dir.Write("report.json", json);
        RunOptions opt;
        opt.args = {TW_SOURCE_DIR "/tests/e2e/check_report_json.py",
                    TW_SOURCE_DIR "/docs/report.schema.json", dir.File("report.json")};
        // Without a page the checker gets no third argument and has only the report itself to
        // judge.
        if (!page.empty()) opt.args.push_back(dir.Write("page.html", page));
        opt.env = {"PATH=/usr/bin:/bin"};
        RunResult r = RunProgram("/usr/bin/python3", opt);
        // The status prefix keeps a failure from looking like a pass when the checker prints
        // nothing.
        return r.status == 0 ? "" : "status " + std::to_string(r.status) + ": " + r.out + r.err;
    }
    // A Python expression evaluated with the parsed report as r.
    std::string PythonOf(const std::string& json, const std::string& expression) {
        // Returns Python's repr, so expected values are written as Python shows them: None for
        // null, True for true, strings in single quotes unless they contain one. Standard error is
        // appended, so a bad expression or unreadable JSON shows up as a traceback in the failed
        // comparison.
        dir.Write("eval.json", json);
        RunOptions opt;
        // The doubled parentheses make an expression with a top-level comma one tuple, so a test
        // can ask for two values at once and compare with "(7, None)". Writing bytes to the buffer
        // avoids the encoding of the locale.
        opt.args = {"-c",
                    "import json,sys; r=json.load(open(sys.argv[1],encoding='utf-8')); "
                    "sys.stdout.buffer.write(repr((" +
                        expression + ")).encode('utf-8'))",
                    dir.File("eval.json")};
        opt.env = {"PATH=/usr/bin:/bin"};
        RunResult r = RunProgram("/usr/bin/python3", opt);
        return r.out + r.err;
    }
    TempDir dir;
};

// Seven requests from three hosts over two days, 501,080 bytes in all. Several tests rely on these
// totals, so a line added or changed here alters the figures they expect. The "/bare" line has a
// URL without method or protocol.
std::string SmallLog() {
    return Line("1.2.3.4", "10/Oct/2024:13:55:36", "GET /index.html HTTP/1.1", 200, 1000, "-",
                "Agent A") +
           Line("1.2.3.4", "10/Oct/2024:13:56:36", "GET /index.html HTTP/1.1", 304, 0, "-",
                "Agent A") +
           Line("1.2.3.4", "10/Oct/2024:13:57:36", "POST /form HTTP/1.0", 500, 50, "-", "Agent B") +
           Line("5.6.7.8", "11/Oct/2024:13:55:36", "HEAD /big.zip HTTP/2.0", 206, 500000, "-",
                "curl/8") +
           Line("5.6.7.8", "11/Oct/2024:13:55:37", "GET /x?q=1 HTTP/1.1", 404, 10, "-", "curl/8") +
           Line("9.9.9.9", "11/Oct/2024:13:55:38", "/bare", 200, 10) +
           Line("1.2.3.4", "11/Oct/2024:23:55:38", "GET /index.html HTTP/1.1", 500, 10, "-",
                "Agent A");
}

TEST_F(TrafficReport, SectionsShowStatusClassesVisitorsBytesAndMethods) {
    dir.Write("logs/a.log", SmallLog());
    const std::string page = Out({"date=10102024,10112024", "requests=1", "statuscodes=1",
                                  "visitors=1", "bandwidth=1,2", "methods=1", "dailytotals=0"});
    const std::string status = Section(page, "status");
    // The codes are 200, 206, 304, 404 and 500; 200 and 500 occur twice each.
    EXPECT_NE(status.find("<b>5</b> distinct status codes were found in <b>7</b> requests."),
              std::string::npos);
    EXPECT_NE(status.find("<td><b>5xx Server Error</b></td>"), std::string::npos);
    // Two of seven requests are 28.57%. The class row is bold and the row of the code below it is
    // not, which tells the two apart although their figures are equal.
    EXPECT_NE(status.find("<tr><td align=center><b>2</b></td><td align=center><b>28.57%</b></td>"
                          "<td><b>5xx Server Error</b>"),
              std::string::npos);
    EXPECT_NE(status.find("<tr><td align=center>2</td><td align=center>28.57%</td><td>500 "
                          "Internal Server Error</td></tr>"),
              std::string::npos);
    EXPECT_LT(status.find("2xx Success"), status.find("3xx Redirection"));

    const std::string visitors = Section(page, "visitors");
    // Hosts 1.2.3.4, 5.6.7.8, 9.9.9.9; visitors (1.2.3.4, A, 10th), (1.2.3.4, B, 10th),
    // (5.6.7.8, curl, 11th), (9.9.9.9, none, 11th), (1.2.3.4, A, 11th).
    EXPECT_NE(visitors.find("<b>3</b> distinct client hosts and <b>5</b> distinct visitors"),
              std::string::npos);
    EXPECT_NE(visitors.find("10/10</td><td align=center>3</td><td align=center>1</td><td "
                            "align=center>2</td></tr>"),
              std::string::npos);
    EXPECT_NE(visitors.find("10/11</td><td align=center>4</td><td align=center>3</td><td "
                            "align=center>3</td></tr>"),
              std::string::npos);

    const std::string bandwidth = Section(page, "bandwidth");
    EXPECT_NE(bandwidth.find("This report shows the top 2 URLs by bytes served."),
              std::string::npos);
    EXPECT_NE(bandwidth.find("<b>5</b> distinct URLs"), std::string::npos);
    // 500,000 of 501,080 bytes is 99.78%.
    EXPECT_NE(bandwidth.find("500,000</td><td align=center>99.78%"), std::string::npos);
    EXPECT_NE(bandwidth.find(">/index.html</a>"), std::string::npos);
    // /index.html comes second with 1000 + 0 + 10 = 1010 bytes, so /form with 50 falls outside the
    // top 2.
    EXPECT_EQ(bandwidth.find("/form"), std::string::npos);

    const std::string methods = Section(page, "methods");
    EXPECT_NE(methods.find("<b>6</b> requests had a request line; <b>1</b> were logged"),
              std::string::npos);
    // The share is of the six requests with a request line, not of all seven: 4 / 6 is 66.67%.
    EXPECT_NE(methods.find("<td align=center>4</td><td align=center>66.67%</td><td>GET</td>"),
              std::string::npos);
    EXPECT_NE(methods.find("<td>HTTP/2.0</td>"), std::string::npos);

    // A jump-bar entry for each, the sections in their fixed order, after the eleven.
    EXPECT_NE(page.find("<a href=\"#visitors\">Visitors</a>"), std::string::npos);
    // Jump-bar links are written as href="#...", so searching for name= finds the sections
    // themselves.
    EXPECT_LT(page.find("name=\"urls\""), page.find("name=\"status\""));
    EXPECT_LT(page.find("name=\"status\""), page.find("name=\"visitors\""));
    EXPECT_LT(page.find("name=\"visitors\""), page.find("name=\"bandwidth\""));
    EXPECT_LT(page.find("name=\"bandwidth\""), page.find("name=\"methods\""));
}

// The visitor and bandwidth counts take the lengths and hashes of the
// agent and URL from the browser and URL lists when those count them, and
// work them out themselves otherwise: the sections are the same either way,
// for URLs that differ only in case or query, agents longer than a key, a
// missing page (whose URL and referrer are counted before the agent) and a
// URL that is all query. The browser families are the same whether the
// robot test (which classifies the agent first) is on or not.
TEST_F(TrafficReport, VisitorsAndBandwidthAreTheSameWhateverListsAreOn) {
    // The loop adds one digit to this, giving two agents that agree in their first 314 characters
    // and differ only in the last one.
    const std::string longAgent = "Mozilla/5.0 (" + std::string(300, 'x') + ")";
    std::string log;
    // The remainders by 2, 3, 4, 5 and 7 spread days, agents, URLs and hosts over each other, so
    // that the combinations vary.
    for (int i = 0; i < 40; ++i) {
        // Odd numbers fall on the 10th and even ones on the 11th, so the log is not in order of
        // time. The last digit of i completes the seconds: 13 gives 10:00:03 on the 10th.
        const std::string when =
            (i % 2 ? "10" : "11") + std::string("/Oct/2024:10:00:0") + std::to_string(i % 10);
        const std::string host = "10.0.0." + std::to_string(i % 7);
        // The order of the tests matters: multiples of 3 get the long agent first, which leaves 5,
        // 10, 20, 25 and 35 to the robot.
        const std::string agent =
            i % 3 == 0 ? longAgent + std::to_string(i % 2)
            : i % 5 == 0
                ? std::string("Mozilla/5.0 (compatible; Googlebot/2.1)")
                : "Mozilla/5.0 (X11; Linux x86_64; rv:115.0) Firefox/11" + std::to_string(i % 4);
        const std::string url = i % 4 == 0   ? "/Index.html"
                                : i % 4 == 1 ? "/index.HTML?q=" + std::to_string(i)
                                : i % 4 == 2 ? "/missing"
                                             : "/?only=query";
        // Every line has a different size, from 100 to 139 bytes, so a request credited to the
        // wrong URL would shift the byte totals.
        log += Line(host, when, "GET " + url + " HTTP/1.1", url == "/missing" ? 404 : 200, 100 + i,
                    "http://ref.example/" + std::to_string(i % 3), agent);
    }
    dir.Write("logs/a.log", log);
    const char* const traffic[] = {"statuscodes=1", "visitors=1", "bandwidth=1,20", "methods=1"};
    struct Case {
        std::vector<std::string> lists;
    };
    // The browsers item must stay second in each case, because the loop reads lists[1] to decide
    // whether to compare the browser families.
    const Case cases[] = {
        {{"requests=1,20", "browsers=1,20", "badurls=1,5", "badreferrers=1,5", "referrers=1,5",
          "domains=1,5", "domaintypes=1", "search=1,5", "robots=1,5"}},
        {{"requests=0", "browsers=0"}},
        {{"requests=1,20", "browsers=0"}},
        {{"requests=0", "browsers=1,20", "badurls=1,5"}},
    };
    std::string visitors, bandwidth, families;
    for (const Case& c : cases) {
        std::vector<std::string> args = {"date=10102024,10112024"};
        args.insert(args.end(), std::begin(traffic), std::end(traffic));
        args.insert(args.end(), c.lists.begin(), c.lists.end());
        const std::string page = Out(args);
        const std::string v = Section(page, "visitors"), b = Section(page, "bandwidth");
        ASSERT_NE(v, "");
        ASSERT_NE(b, "");
        // Only the first case gets here, since the ASSERTs above rule out an empty section. Its
        // sections become the reference for the later cases.
        if (visitors.empty()) {
            visitors = v;
            bandwidth = b;
            // 7 hosts; the URLs /Index.html and /index.HTML are one case-blind key.
            EXPECT_NE(v.find("<b>7</b> distinct client hosts"), std::string::npos) << v;
            // Queries are cut off, so the third URL besides the index page and /missing is "/".
            EXPECT_NE(b.find("<b>3</b> distinct URLs"), std::string::npos) << b;
        }
        EXPECT_EQ(v, visitors) << c.lists[0] << " " << c.lists[1];
        const std::string f = Section(page, "browserfamilies");
        if (c.lists[1] != "browsers=0") {
            ASSERT_NE(f, "");
            if (families.empty()) families = f;
            EXPECT_EQ(f, families) << c.lists[0] << " " << c.lists[1];
        }
        EXPECT_EQ(b, bandwidth) << c.lists[0] << " " << c.lists[1];
    }
}

TEST_F(TrafficReport, JsonOfTheGoldenLogHasThePagesFigures) {
    // The paths stand in single quotes for the shell, so they must not contain one themselves.
    ASSERT_EQ(std::system(("gzip -dc '" TW_TEST_DATA_DIR "/golden/access.log.gz' > '" +
                           dir.File("logs/access.log") + "'")
                              .c_str()),
              0);
    std::vector<std::string> args = Words(kAllSections);
    args.push_back("date=03022026,03132026");
    const std::string page = Out(args);
    // Only the output differs from the run before, so both reports answer the same request and can
    // be compared figure by figure.
    args.push_back("output=json");
    const std::string json = Out(args);
    ASSERT_EQ(json.rfind("{\"schema\":\"tallyweave-report\",\"version\":1,", 0), 0u);
    EXPECT_EQ(Check(json, page), "");
    // The ids do not match the request items one to one: browsers=1,15 yields both browsers and
    // browserfamilies, while badurl_referrers has no section of its own.
    EXPECT_EQ(PythonOf(json, "[s['id'] for s in r['sections']]"),
              "['urls', 'referrers', 'search', 'browsers', 'browserfamilies', 'badurls', "
              "'badreferrers', "
              "'domains', 'networks', 'daily', 'weekly', 'hourly', 'status', 'visitors', "
              "'bandwidth', 'methods']");
    // One row for each day from 2 to 13 March, both ends included.
    EXPECT_EQ(PythonOf(json,
                       "len([s for s in r['sections'] if s['id']=='daily'][0]"
                       "['tables'][0]['rows'])"),
              "12");
}

TEST_F(TrafficReport, JsonOfASmallLogMatchesItsPageSectionBySection) {
    dir.Write("logs/a.log", SmallLog());
    std::vector<std::string> args = Words(kAllSections);
    args.push_back("date=10102024,10112024");
    const std::string page = Out(args);
    // Upper case on purpose: the value is accepted in any case.
    args.push_back("output=JSON");
    const std::string json = Out(args);
    EXPECT_EQ(Check(json, page), "");
    EXPECT_EQ(PythonOf(json, "r['summary']['http_requests'], r['memory_warning']"), "(7, None)");
    // The checker does find a figure that differs.
    std::string altered = json;
    // The start of the row for /big.zip, whose first value is its bytes. The replacement is as
    // long as the original and still a number, so the JSON stays valid and only the comparison
    // with the page can fail.
    const size_t at = altered.find("[500000,");
    ASSERT_NE(at, std::string::npos);
    altered.replace(at, 8, "[500001,");
    EXPECT_NE(Check(altered, page), "");
}

TEST_F(TrafficReport, NoLogInRangeAndNoSectionsGiveAValidReport) {
    dir.Write("logs/a.log", SmallLog());
    // A log exists but has nothing in this range. That is a normal report without sections, unlike
    // a directory without logs, which is error 11.
    const std::string none = Out({"date=01012020,01022020", "statuscodes=1", "output=json"});
    EXPECT_EQ(Check(none), "");
    EXPECT_EQ(PythonOf(none, "r['summary']['logs_in_range'], r['sections']"), "(False, [])");
    const std::string bare = Out(
        {"date=10102024,10112024", "requests=0", "dailytotals=0", "hitsperhour=0", "output=json"});
    EXPECT_EQ(Check(bare), "");
}

TEST_F(TrafficReport, HostileTextReachesJsonAndCsvEscaped) {
    // Log fields are quoted, so quotes are left to the writers' own tests.
    const std::string agent = "Evil 'q' \\ back\x01\x1b[2J </script>\xff\xfe end";
    // The fields begin with =, @, + and -, which spreadsheets take as the start of a formula.
    dir.Write("logs/a.log",
              Line("1.2.3.4", "10/Oct/2024:13:55:36", "GET /=cmd|x\\q HTTP/1.1", 200, 10,
                   "=HYPERLINK(1,2)", agent) +
                  Line("1.2.3.4", "10/Oct/2024:13:55:37", "GET /a,b HTTP/1.1", 200, 10, "@SUM(A1)",
                       "+cmd") +
                  Line("1.2.3.4", "10/Oct/2024:13:55:38", "GET /c HTTP/1.1", 200, 10, "-", "-2+3"));
    const std::vector<std::string> args = {"date=10102024,10102024", "browsers=1", "referrers=1",
                                           "requests=1", "bandwidth=1"};
    std::vector<std::string> jsonArgs = args;
    jsonArgs.push_back("output=json");
    const std::string json = Out(jsonArgs);
    EXPECT_EQ(Check(json), "");
    // The raw text must not contain the tag or the escape character, yet the parsed value below
    // has both: JSON carries them as escapes. Only the two ill-formed bytes are lost, each
    // becoming U+FFFD.
    EXPECT_EQ(json.find("</script>"), std::string::npos);
    EXPECT_EQ(json.find('\x1b'), std::string::npos);
    EXPECT_EQ(
        PythonOf(json,
                 "sorted(row[2] for s in r['sections'] if s['id']=='browsers' "
                 "for row in s['tables'][0]['rows'])"),
        "['+cmd', '-2+3', \"Evil 'q' \\\\ back\\x01\\x1b[2J </script>\xEF\xBF\xBD\xEF\xBF\xBD "
        "end\"]");

    std::vector<std::string> csvArgs = args;
    csvArgs.push_back("output=csv");
    const std::string csv = Out(csvArgs);
    // An apostrophe goes before the formula sign, inside the quotes that the comma makes
    // necessary. The share is 50% because the line with referrer "-" is not counted.
    EXPECT_NE(csv.find("\r\nreferrers,rows,1,50.00,\"'=HYPERLINK(1,2)\"\r\n"), std::string::npos)
        << csv;
    EXPECT_NE(csv.find("\r\nreferrers,rows,1,50.00,'@SUM(A1)\r\n"), std::string::npos);
    EXPECT_NE(csv.find("\r\nbrowsers,rows,1,33.33,'+cmd\r\n"), std::string::npos);
    EXPECT_NE(csv.find("\r\nbrowsers,rows,1,33.33,'-2+3\r\n"), std::string::npos);
    EXPECT_NE(csv.find("\r\nurls,rows,1,33.33,\"/a,b\"\r\n"), std::string::npos);
    // This URL begins with a slash, so it gets no apostrophe although it contains "=cmd".
    EXPECT_NE(csv.find("\r\nbandwidth,rows,10,33.33,/=cmd|x\\q,1\r\n"), std::string::npos);
    // CSV has no escapes for control characters, so here \x01 and \x1b become U+FFFD too.
    EXPECT_NE(csv.find("back\xEF\xBF\xBD\xEF\xBF\xBD[2J </script>\xEF\xBF\xBD\xEF\xBF\xBD end"),
              std::string::npos);
    EXPECT_EQ(csv.find('\x1b'), std::string::npos);
    EXPECT_EQ(csv.find('\xff'), std::string::npos);
    // Each table has its header row, led by the section and table names.
    EXPECT_EQ(csv.rfind("report,summary,name,value\r\n", 0), 0u);
    EXPECT_NE(csv.find("\r\n\r\nbrowsers,rows,count,share,item\r\n"), std::string::npos);
}

TEST_F(TrafficReport, CgiServesJsonAndCsvAsDownloadsAndErrorsAsData) {
    dir.Write("logs/a.log", SmallLog());
    const std::string base = "username=t&password=&date=10102024,10112024&statuscodes=1";
    RunResult json = Cgi(base + "&output=json");
    ASSERT_EQ(json.status, 0);
    const std::string jsonHead =
        "Content-type: application/json; charset=utf-8\n"
        "Content-Disposition: attachment; filename=\"tallyweave-report.json\"\n\n";
    // An ASSERT, because substr below throws if the output is shorter than the headers.
    ASSERT_EQ(json.out.rfind(jsonHead, 0), 0u) << json.out.substr(0, 200);
    EXPECT_EQ(Check(json.out.substr(jsonHead.size())), "");

    RunResult csv = Cgi(base + "&output=csv");
    EXPECT_EQ(csv.out.rfind("Content-type: text/csv; charset=utf-8\n"
                            "Content-Disposition: attachment; filename=\"tallyweave-report.csv\""
                            "\n\nreport,summary,name,value\r\n",
                            0),
              0u);
    EXPECT_NE(csv.out.find("\r\nstatus,rows,500,Internal Server Error,5xx,2,28.57\r\n"),
              std::string::npos);

    RunResult html = Cgi(base);
    // The blank line follows the type directly: a page is shown, not offered as a download.
    EXPECT_EQ(html.out.rfind("Content-type: text/html; charset=utf-8\n\n<html>\n", 0), 0u);

    // The account's own item chooses the output too.
    dir.Write("tallyweave.conf",
              "user=t;password=*;logs=logs/*.log;url=http://www.example.com;subdirs=1;"
              "output=json\n");
    // The form names no output, so JSON can only come from the account's item.
    RunResult item = Cgi("username=t&password=&date=10102024,10112024");
    EXPECT_EQ(item.out.rfind(jsonHead, 0), 0u);

    // No account matches, so the output is taken from the request, and the error arrives under the
    // same headers as a report.
    RunResult bad = Cgi("username=nobody&password=x&output=json");
    ASSERT_EQ(bad.out.rfind(jsonHead, 0), 0u);
    const std::string error = bad.out.substr(jsonHead.size());
    EXPECT_EQ(Check(error), "");
    EXPECT_EQ(PythonOf(error, "r['error']"),
              "{'number': 2, 'text': 'Invalid user account name and/or password'}");
    RunResult badCsv = Cgi("username=nobody&password=x&output=csv");
    EXPECT_NE(badCsv.out.find("\n\nsection,name,value\nerror,number,2\n"), std::string::npos);
}

TEST_F(TrafficReport, ShellErrorsInJsonModeAreJsonObjects) {
    const std::string noLogs = Out({"date=10102024,10112024", "output=json"});
    EXPECT_EQ(Check(noLogs), "");
    EXPECT_EQ(PythonOf(noLogs, "r['error']['number']"), "11");
    // The range runs backwards, from the 12th to the 11th. It is reported as error 7 although
    // logs/ is still empty, so the range takes precedence over the missing logs.
    const std::string badRange = Out({"date=10122024,10112024", "output=json"});
    EXPECT_EQ(PythonOf(badRange, "r['error']"),
              "{'number': 7, 'text': 'Invalid date range or format'}");
}

TEST_F(TrafficReport, AskingForHtmlChangesNothing) {
    dir.Write("logs/a.log", SmallLog());
    // Removes the two texts that change from run to run, the date of the report and the time it
    // took, so that whole pages can be compared.
    auto steady = [](std::string page) {
        const std::string cell = "<b>Date of Report:</b></td><td width=\"50%\">";
        size_t at = page.find(cell);
        if (at != std::string::npos)
            page.replace(at, page.find("</td>", at + cell.size()) - at, "");
        at = page.find("Time required to generate report = ");
        // The label has 35 characters, so 40 takes the first five of the figure as well.
        if (at != std::string::npos) page.replace(at, 40, "");
        return page;
    };
    const std::string plain = steady(Out({"date=10102024,10112024"}));
    EXPECT_EQ(steady(Out({"date=10102024,10112024", "output=html"})), plain);
    // Switching the newer sections off by name gives the same page as not mentioning them.
    EXPECT_EQ(steady(Out({"date=10102024,10112024", "statuscodes=0", "visitors=0", "bandwidth=0",
                          "methods=0"})),
              plain);
}

}  // namespace

namespace {

// Robots are told apart by the browser-family patterns: the Robots section
// counts them, and leaving them out takes them out of every other count.
TEST_F(TrafficReport, RobotsCountedApartAndLeftOut) {
    const std::string bot =
        "Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)";
    dir.Write("logs/a.log", SmallLog() +
                                Line("66.249.66.1", "11/Oct/2024:14:00:00",
                                     "GET /robots.txt HTTP/1.1", 200, 70, "-", bot) +
                                Line("66.249.66.1", "11/Oct/2024:14:00:01",
                                     "GET /index.html HTTP/1.1", 200, 1000, "-", bot));
    const std::string page =
        Out({"date=10102024,10112024", "requests=1", "robots=1", "excluderobots=1"});
    EXPECT_NE(Section(page, "robots").find("Googlebot"), std::string::npos)
        << Section(page, "robots");
    EXPECT_NE(page.find("<a href=\"#robots\">Robots</a>"), std::string::npos);
    // Only the robot asked for this URL, so finding it here would mean that its requests were
    // still counted.
    EXPECT_EQ(Section(page, "urls").find("/robots.txt"), std::string::npos);
    const std::string json =
        Out({"date=10102024,10112024", "requests=1", "robots=1", "excluderobots=1", "output=json"});
    EXPECT_EQ(Check(json, page), "");
    // Of the nine lines in the log, the section counts the robot's two, and the summary keeps the
    // seven of SmallLog.
    EXPECT_EQ(PythonOf(json,
                       "[(s['summary']['robot_test'], s['summary']['requests']) for s in "
                       "r['sections'] if s['id']=='robots'], r['summary']['http_requests']"),
              "([(True, 2)], 7)");
}

}  // namespace

namespace {

TEST_F(TrafficReport, JsonCarriesTheMemoryWarning) {
    dir.Write("tallyweave.conf",
              "SmartMemoryMaxMemoryToAllocate=500\nSmartMemoryKeepEntries=10\n"
              "SmartMemoryReclaimSize=100\n"
              "user=t;password=*;logs=logs/*.log;url=http://www.example.com;subdirs=1\n");
    std::string log;
    // Every request has a new URL while host and time stay the same, so it is the URLs that
    // outgrow the small limits set above.
    for (int i = 0; i < 4000; ++i) {
        log += Line("h.example.com", "01/Mar/2024:10:00:00",
                    "GET /single/" + std::to_string(i) + ".html HTTP/1.0", 200, 100);
    }
    dir.Write("logs/a.log", log);
    const std::vector<std::string> args = {"date=03012024,03012024", "requests=1,10",
                                           "bandwidth=1,5"};
    const std::string page = Out(args);
    std::vector<std::string> jsonArgs = args;
    jsonArgs.push_back("output=json");
    const std::string json = Out(jsonArgs);
    EXPECT_EQ(Check(json, page), "");
    // The warning names the URL list alone, although the bandwidth section was asked for too.
    EXPECT_EQ(PythonOf(json, "r['memory_warning']['lists']"), "['Top URLs']");
}

}  // namespace
