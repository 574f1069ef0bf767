// End-to-end runs of the program: from a shell and as a CGI program, in a
// scratch directory with its own configuration file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "e2e/run_program.h"

using tw_test::CgiEnv;
using tw_test::RunOptions;
using tw_test::RunProgram;
using tw_test::TempDir;

namespace {

// The whole CGI header with the empty line that closes it. Tests look for it with rfind(text, 0),
// which can match at position 0 only, so a page with any output ahead of its header fails.
const char* const kHeader = "Content-type: text/html; charset=utf-8\n\n";

// Only "sample" is a complete account. "nourl" lacks url and "nologs" lacks logs, so each gets
// past the account lookup and stops at an error of its own. ErrorLog is a relative path: the runs
// start in the scratch directory, and the tests read the file back from there.
const char* const kConf =
    "ErrorLog=errors.log\n"
    "RemoteDebugEnabled=1\n"
    "user=sample;password=*;logs=logs/*.log;url=http://www.example.com/\n"
    "user=nourl;password=*;logs=logs/*.log\n"
    "user=nologs;password=*;url=/x\n";

// A scratch site of its own for each instance. Runs made through the same Site share its files, so
// errors.log gathers the entries of all of them; tests that count lines or quotes in the log
// therefore make one run on a new Site.
struct Site {
    TempDir dir;
    Site() {
        dir.Write("tallyweave.conf", kConf);
        // One log line of the day the report tests ask for, so a report run
        // finds a log file and writes its page.
        std::filesystem::create_directory(dir.File("logs"));
        dir.Write("logs/access.log",
                  "h.example.com - - [15/Jan/2000:10:00:00 +0000] \"GET / HTTP/1.0\" 200 10\n");
    }

    tw_test::RunResult Shell(std::vector<std::string> args) const {
        RunOptions o;
        o.args = std::move(args);
        o.cwd = dir.path();
        // No CGI variable is named here, unlike in Post and Get, so the program is to act as a
        // shell command and write no header.
        o.env = {"PATH=/usr/bin:/bin"};
        return RunProgram(TW_BINARY, o);
    }
    tw_test::RunResult Post(const std::string& body, std::vector<std::string> env = {}) const {
        RunOptions o;
        o.cwd = dir.path();
        o.stdin_body = body;
        bool haveLength = false;
        // A CONTENT_LENGTH entry anywhere in env keeps the true length from being added, which
        // lets a test announce a wrong or empty one. The prefix includes the "=", so
        // "CONTENT_LENGTH=" with no value counts as given.
        for (auto& e : env) haveLength |= e.rfind("CONTENT_LENGTH=", 0) == 0;
        if (!haveLength) env.push_back("CONTENT_LENGTH=" + std::to_string(body.size()));
        // Post adds no content type. Bodies posted without one in env are still read as forms, so
        // the usual form type comes from CgiEnv, and a CONTENT_TYPE entry in env takes its place.
        o.env = CgiEnv("POST", env);
        return RunProgram(TW_BINARY, o);
    }
    // The query goes out as written, without percent-encoding. SCRIPT_NAME is set because the
    // information pages build their links to each other from it.
    tw_test::RunResult Get(const std::string& query) const {
        RunOptions o;
        o.cwd = dir.path();
        o.env = CgiEnv("GET", {"QUERY_STRING=" + query, "SCRIPT_NAME=/cgi-bin/tw"});
        return RunProgram(TW_BINARY, o);
    }
};

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

}  // namespace

TEST(ShellRun, NoArgumentWritesTheHelpAndNothingElse) {
    Site site;
    auto r = site.Shell({});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("Tallyweave 1.4.3\n\nSyntax: tallyweave ", 0), 0u) << r.out;
    EXPECT_FALSE(Has(r.out, "Content-type"));
    EXPECT_TRUE(r.out.ends_with("report.htm \n\n"));
}

// The run is put together by hand because Shell cannot set argv0. The closing line of the page
// must repeat the program name as it was called, here "./tallyweave".
TEST(ShellRun, AboutWordInAnyCaseGivesTheTextPage) {
    Site site;
    RunOptions o;
    o.args = {"ABOUT"};
    o.cwd = site.dir.path();
    o.argv0 = "./tallyweave";
    auto r = RunProgram(TW_BINARY, o);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("\nTallyweave 1.4.3 build 43\n    Platform:        \tUNIX\n", 0), 0u);
    EXPECT_TRUE(r.out.ends_with("\nTo view program credits type:  ./tallyweave credits\n"))
        << r.out;
}

// The scratch directory stays empty, so a run that insisted on its configuration would end in
// error 9, as RemoteDebugNeedsTheConfigurationFile expects for its word.
TEST(ShellRun, AboutAndCreditsNeedNoConfigurationFile) {
    TempDir empty;
    RunOptions o;
    o.args = {"credits"};
    o.cwd = empty.path();
    auto r = RunProgram(TW_BINARY, o);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(Has(r.out, ": Credits\n  Developers\n")) << r.out;
}

// The date is month, day, year: 01152000 is the 15/Jan/2000 of the log line that Site writes. The
// title has all of "&", "<" and ">" to show that each is escaped in the page.
TEST(ShellRun, ReportArgumentsReachTheReportWithoutHeader) {
    Site site;
    auto r = site.Shell({"username=sample", "date=01152000", "title=A&B <x>"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("<html>", 0), 0u) << r.out;
    EXPECT_TRUE(Has(r.out, "<title>A&amp;B &lt;x&gt;</title>")) << r.out;
    EXPECT_FALSE(Has(r.out, "Error #"));
}

// Each case fails one check: an account not in kConf, one without url, one without logs, and a
// range that runs backwards from 1 February to 1 January 2000.
TEST(ShellRun, ValidationErrorsEndWithTheirPageAndStatusZero) {
    Site site;
    struct Case {
        std::vector<std::string> args;
        const char* want;
    } cases[] = {
        {{"username=nobody"}, "Error #2: Invalid user account name and/or password</h2>"},
        {{"username=nourl"}, "Error #4: User account is missing the 'URL' parameter</h2>"},
        {{"username=nologs"}, "Error #5: User account is missing the 'Logs' parameter</h2>"},
        {{"username=sample", "date=02012000,01012000"}, "Error #7: Invalid date range"},
    };
    for (const auto& c : cases) {
        auto r = site.Shell(c.args);
        EXPECT_EQ(r.status, 0) << c.want;
        EXPECT_TRUE(Has(r.out, c.want)) << r.out;
        // The closing tag shows that the error page was finished, not cut off where the error was
        // found.
        EXPECT_TRUE(r.out.ends_with("</html>\n"));
    }
    // Read once after all four runs. The entries wanted come from the first run and the last, so a
    // run must append to the log and not start it anew.
    std::string log = site.dir.Read("errors.log");
    EXPECT_TRUE(Has(log, "] Unauthorized access from '' at '' with username='nobody'\n")) << log;
    EXPECT_TRUE(Has(log, "] Invalid date range or format\n")) << log;
}

TEST(CgiRun, GetWithAnInformationWordNeedsNoAccount) {
    Site site;
    auto r = site.Get("credits");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(
        r.out.rfind(
            std::string(kHeader) +
                "<html>\n\n<head>\n<meta charset=\"utf-8\">\n<meta name=\"viewport\" "
                "content=\"width=device-width, initial-scale=1\">\n<title>Tallyweave: Credits",
            0),
        0u);
    EXPECT_TRUE(Has(r.out, "<a href=\"/cgi-bin/tw?about\">Version information</a>"));
    auto about = site.Get("About");
    EXPECT_TRUE(Has(about.out, "<a href=\"/cgi-bin/tw?credits\">View program credits</a>"));
}

// The second query names an account that exists in kConf. Error 1 is still wanted, so pairs in the
// query string of a GET do not stand in for a posted form.
TEST(CgiRun, PlainGetIsErrorOne) {
    Site site;
    for (const char* query : {"", "username=sample"}) {
        auto r = site.Get(query);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(
            r.out.rfind(std::string(kHeader) + "<html>\n<head>\n<meta charset=\"utf-8\">\n<meta "
                                               "name=\"viewport\" content=\"width=device-width, "
                                               "initial-scale=1\">\n<title>Tallyweave: Error #1<",
                        0),
            0u)
            << r.out;
    }
}

// The start date comes in three fields, sm, sd and sy, here 01, 15 and 2000. The title is decoded
// first, "+" to a space and %3C to "<", and then escaped again for the page.
TEST(CgiRun, PostedFormRunsTheReport) {
    Site site;
    auto r = site.Post("username=sample&sm=01&sd=15&sy=2000&title=My+%3Csite%3E");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind(kHeader, 0), 0u);
    EXPECT_TRUE(Has(r.out, "<title>My &lt;site&gt;</title>")) << r.out;
}

TEST(CgiRun, OnlyAUrlEncodedFormBodyIsRead) {
    // Bodies of another type are what a page of any other site can post
    // through a visitor's browser without asking; they are answered with
    // error 1 (before the configuration is read, like a plain GET) and never
    // applied.
    struct Case {
        const char* type;  // "CONTENT_TYPE" alone: the variable is not set
        bool read;
    } cases[] = {
        {"CONTENT_TYPE=application/x-www-form-urlencoded", true},
        {"CONTENT_TYPE=Application/X-WWW-Form-URLEncoded; charset=UTF-8", true},
        {"CONTENT_TYPE= application/x-www-form-urlencoded ;charset=utf-8", true},
        {"CONTENT_TYPE=text/plain", false},
        {"CONTENT_TYPE=text/plain; x=application/x-www-form-urlencoded", false},
        {"CONTENT_TYPE=multipart/form-data; boundary=xyz", false},
        {"CONTENT_TYPE=application/x-www-form-urlencodedx", false},
        {"CONTENT_TYPE=application/json", false},
        {"CONTENT_TYPE=", false},
        {"CONTENT_TYPE", false},
    };
    for (const auto& c : cases) {
        Site site;
        auto r = site.Post("username=sample&date=01152000&title=Posted", {c.type});
        EXPECT_EQ(r.status, 0) << c.type;
        // Together with the next check this demands exactly one outcome per type: the report with
        // the posted title, or error 1.
        EXPECT_EQ(Has(r.out, "<title>Posted</title>"), c.read) << c.type << r.out;
        EXPECT_EQ(Has(r.out, "Error #1: No form data posted</h2>"), !c.read) << c.type << r.out;
    }
}

// The same name needs different care in each place: the log is plain text, so "<b>" stays as it is
// there while the line feed is written as \x0a. The contact shown in the page is the SERVER_ADMIN
// value.
TEST(CgiRun, UnknownAccountIsErrorTwoAndLogsTheClient) {
    Site site;
    auto r = site.Post(
        "username=ev%0Ail%3Cb%3E&password=x",
        {"REMOTE_HOST=client.example", "REMOTE_ADDR=192.0.2.1", "SERVER_ADMIN=admin@site.example"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(Has(r.out, "Error #2: Invalid user account"));
    EXPECT_TRUE(Has(r.out,
                    "administrator (<a href=\"mailto:admin@site.example\">"
                    "admin@site.example</a>) and inform"));
    std::string log = site.dir.Read("errors.log");
    // The decoded line feed must not start a second line in the log.
    EXPECT_TRUE(Has(log,
                    "] Unauthorized access from 'client.example' at '192.0.2.1' with "
                    "username='ev\\x0ail<b>'\n"))
        << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
}

TEST(CgiRun, ForgedUserNameStaysInsideItsQuotesInTheErrorLog) {
    Site site;
    // x' with username='admin, then U+2028 and a C1 byte (NEL in Latin-1);
    // the parameter table drops the '=' of a value.
    auto r = site.Post("username=x%27+with+username%3D%27admin%E2%80%A8%85&password=x",
                       {"REMOTE_ADDR=203.0.113.9"});
    EXPECT_TRUE(Has(r.out, "Error #2: Invalid user account"));
    const std::string log = site.dir.Read("errors.log");
    EXPECT_TRUE(Has(log,
                    "] Unauthorized access from '' at '203.0.113.9' with"
                    " username='x\\x27 with username\\x27admin\\xe2\\x80\\xa8\\x85'\n"))
        << log;
    // Two quotes around each of host, address and name make six. The name itself holds two more,
    // so writing them unescaped would give eight.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\''), 6);  // three quoted values
}

// The body is 29 bytes, so the program must stop at the end of input and not wait for the rest.
// The second length does not fit in 64 bits, and the third is one more than a signed 32-bit
// integer holds.
TEST(CgiRun, ContentLengthLargerThanTheBodyReadsWhatArrives) {
    Site site;
    for (const char* length : {"1000000", "99999999999999999999", "2147483648"}) {
        auto r =
            site.Post("username=sample&date=01152000", {std::string("CONTENT_LENGTH=") + length});
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.status, 0) << length;
        EXPECT_TRUE(Has(r.out, "<title>Web Site Analysis</title>")) << length << r.out;
    }
}

// "sample" is a valid account, so error 2 can only come from a body that was not read.
TEST(CgiRun, NegativeOrNonNumericContentLengthReadsNoBody) {
    Site site;
    for (const char* length : {"-5", "abc", ""}) {
        auto r = site.Post("username=sample", {std::string("CONTENT_LENGTH=") + length});
        EXPECT_EQ(r.status, 0);
        // Without the body no account was named.
        EXPECT_TRUE(Has(r.out, "Error #2:")) << length << r.out;
    }
}

TEST(CgiRun, OddBodiesAreHarmless) {
    Site site;
    // The explicit count is needed because a string built from the bare literal would end at its
    // first NUL. The 26 bytes run through "a", the NUL and "b" to the literal's own closing NUL.
    std::string withNul = std::string("username=sample&title=a\0b", 26) + "&date=01152000";
    struct Case {
        std::string body;
        std::string want;
    } cases[] = {
        {withNul, "<title>a</title>"},                                 // NUL ends the text
        {"username=sample&", "<title>Web Site Analysis</title>"},      // trailing "&"
        {"username=sample&date", "<title>Web Site Analysis</title>"},  // last pair without "="
        {"&&&=&username=sample", "<title>Web Site Analysis</title>"},
        // A piece without "=" is a pair of its own: the next "&" starts a new one.
        {"passw20,5&title=x&username=sample", "<title>x</title>"},
        {std::string(5000, '&') + "username=sample", "<title>Web Site Analysis</title>"},
        {"username=sample&title=" + std::string(5000, 'x'),
         "<title>" + std::string(243, 'x') + "</title>"},  // cut to the field
    };
    for (const auto& c : cases) {
        auto r = site.Post(c.body);
        EXPECT_EQ(r.status, 0);
        // Each wanted text has both title tags, so the title must match in full: a cut at 244
        // characters instead of 243 would fail.
        EXPECT_TRUE(Has(r.out, c.want)) << r.out.substr(0, 300);
    }
}

// The account "other" is only in other.conf, so the answer tells which file was read: its title
// for other.conf, error 2 for tallyweave.conf. The names are still percent-encoded here, %2F being
// "/" and %00 a NUL.
TEST(CgiRun, ConfigNameWithDirectoryPartIsIgnored) {
    Site site;
    site.dir.Write("other.conf", "user=other;password=*;logs=x;url=/o;title=Other\n");
    struct Case {
        const char* config;
        const char* want;
    } cases[] = {
        {"other.conf", "<title>Other</title>"},
        {"..%2Fother.conf", "Error #2:"},  // stays on tallyweave.conf
        {"%2Fetc%2Fpasswd", "Error #2:"},
        {"other.conf%00%2Fx", "<title>Other</title>"},  // a NUL ends the name
        {"missing.conf", "Error #2:"},                  // falls back to tallyweave.conf
    };
    for (const auto& c : cases) {
        auto r = site.Post(std::string("username=other&config=") + c.config);
        EXPECT_TRUE(Has(r.out, c.want)) << c.config << "\n" << r.out.substr(0, 400);
    }
}

// Both names exist, but as directories, so this differs from a missing file, where the program
// falls back to tallyweave.conf. A plain TempDir is used because Site would write a real
// tallyweave.conf.
TEST(CgiRun, UnopenableConfigurationIsErrorNineWithTheNameEscaped) {
    TempDir dir;
    std::filesystem::create_directory(dir.File("tallyweave.conf"));  // a directory
    std::filesystem::create_directory(dir.File("a<b>.conf"));
    RunOptions o;
    o.cwd = dir.path();
    // The body has 31 bytes, fewer than the 40 announced, so this run also depends on reading
    // stopping at the end of input.
    o.env = CgiEnv("POST", {"CONTENT_LENGTH=40"});
    o.stdin_body = "username=x&config=a%3Cb%3E.conf";
    auto r = RunProgram(TW_BINARY, o);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(Has(r.out, "Error #9: Could not open configuration file</h2>"));
    EXPECT_TRUE(Has(r.out, "The configuration file (a&lt;b&gt;.conf) could not be opened."))
        << r.out;
}

// The password key must be found in any case and in a commented-out line too. Six characters turn
// into eight stars, so the mask does not give away the length, and the line keeps its CR LF
// ending.
TEST(CgiRun, RemoteDebugMasksPasswordsAndEscapesLines) {
    TempDir dir;
    dir.Write("tallyweave.conf",
              "RemoteDebugEnabled=1\r\n"
              "Note=<script>\r\n"
              "user=a;password=s3cret;url=/a\r\n"
              "#user=old;PASSWORD=older\n");
    RunOptions o;
    o.cwd = dir.path();
    o.env = CgiEnv("GET", {"QUERY_STRING=remotedebug"});
    auto r = RunProgram(TW_BINARY, o);
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(Has(r.out, "s3cret"));
    EXPECT_FALSE(Has(r.out, "older"));
    EXPECT_TRUE(Has(r.out, "user=a;password=********;url=/a\r\n")) << r.out;
    EXPECT_TRUE(Has(r.out, "Note=&lt;script&gt;")) << r.out;
    EXPECT_TRUE(r.out.ends_with("\nEnd of file.\n</body>\n</html>\n"));
}

// One request uses both channels: the posted body names the configuration and the query string
// asks for the debug page. The page must name the file that was really opened, not the missing one
// asked for.
TEST(CgiRun, RemoteDebugAfterTheFallbackShowsTheFileRead) {
    Site site;
    RunOptions o;
    o.cwd = site.dir.path();
    o.stdin_body = "config=missing.conf";
    o.env = CgiEnv("POST", {"CONTENT_LENGTH=" + std::to_string(o.stdin_body.size()),
                            "QUERY_STRING=remotedebug"});
    auto r = RunProgram(TW_BINARY, o);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(Has(r.out, "Configuration filename=tallyweave.conf<p>")) << r.out;
    EXPECT_TRUE(Has(r.out, "File opened successfully")) << r.out;
}

// Unlike "about" and "credits", this word depends on a setting, RemoteDebugEnabled, so without a
// file to read it from the run ends in error 9.
TEST(CgiRun, RemoteDebugNeedsTheConfigurationFile) {
    TempDir dir;
    RunOptions o;
    o.cwd = dir.path();
    o.env = CgiEnv("GET", {"QUERY_STRING=remotedebug"});
    auto r = RunProgram(TW_BINARY, o);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(Has(r.out, "Error #9:"));
}
