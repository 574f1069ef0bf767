/*
 * Checks the error pages and the error log lines byte by byte, since both are fixed text with a
 * few values filled in. ServerError ends the process, so the fixture runs it in a child that
 * writes the page to a temporary file, and the parent reads that file back. Settings and request
 * values are therefore filled in before a page is raised. LogError returns to its caller, so the
 * later tests call it directly and read the log. Several tests raise more than one error on one
 * log and rely on its lines piling up in order.
 */
#include "base/error_page.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <regex>
#include <string>

#include "base/html_out.h"
#include "base/settings.h"
#include "base/text.h"
#include "e2e/run_program.h"
#include "intake/cgi_lib.h"

namespace {

struct ErrorPageTest : testing::Test {
    tw_test::TempDir dir;
    // Both objects live in the parent and are passed to the child, so a value set in a test holds
    // for its later Page calls too. Anything ServerError changes in them is lost with the child.
    ReportSettings s;
    CgiEnvironment env;
    void SetUp() override { initialize(s, env); }

    // Raises the error in a child process; returns the page it wrote.
    std::string Page(int number) {
        std::string path = dir.File("page.html");
        // The exit status must be 0 although an error is reported; a crash, another status or a
        // plain return from ServerError fails here. The empty pattern puts no demand on stderr.
        // SetOut runs inside the child, so the parent's own output is not redirected. Mode "w"
        // empties the file, so a second Page call returns the new page alone.
        EXPECT_EXIT(
            {
                SetOut(std::fopen(path.c_str(), "w"));
                ServerError(number, env, s);
            },
            testing::ExitedWithCode(0), "");
        return tw_test::TempDir::ReadFile(path);
    }
};

// Shared ending of the pages, compared byte for byte with its spelling, double spaces and version
// line. A change to the closing text must be made here as well, or the exact tests and the
// ends_with check fail together.
const char* const kTail =
    "For more help, you may want to contact the web server administrator and inform them of the"
    " time the error occured and the steps you took before the error occurred.  You can also find"
    " more details at <a href=\"https://tallyweave.example/help/errors.html\" target=\"_blank\">"
    "https://tallyweave.example/help/errors.html</a>.<p>\n<hr><p>\n\n"
    "<font size=\"-1\">Tallyweave 1.4.3 for UNIX<p>\n</font>\n\n</body>\n</html>\n";

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

}  // namespace

TEST_F(ErrorPageTest, ErrorSevenIsWrittenExactly) {
    std::string want =
        "<html>\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<title>Tallyweave: Error #7</title>\n</head>\n\n\n\n\n"
        "<body bgcolor=\"#FFFFFF\">\n"
        "<img src=\"https://tallyweave.example/images/error7.gif\" width=283 height=84"
        " alt=\"Tallyweave logo\"><p>\n"
        "\n<h2>Tallyweave Error #7: Invalid date range or format</h2>\n\n"
        "<b>Description: </b>An invalid date range for the report was specified.<p>\n\n"
        "<b>Solution: </b>Specify a valid date range.  Make sure that the end date does not come"
        " before the start date.  (The date range is usually specified in the Tallyweave Report"
        " Request Form, but can be specified in the Tallyweave configuration file instead.)<p>\n\n";
    // Equality over the whole page also catches stray output before the first tag or between the
    // sections, which the substring checks further down would let through.
    EXPECT_EQ(Page(7), want + kTail);
}

TEST_F(ErrorPageTest, ErrorOneIsWrittenExactly) {
    std::string want =
        "<html>\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<title>Tallyweave: Error #1</title>\n</head>\n\n\n\n\n"
        "<body bgcolor=\"#FFFFFF\">\n"
        "<img src=\"https://tallyweave.example/images/error1.gif\" width=283 height=84"
        " alt=\"Tallyweave logo\"><p>\n"
        "\n<h2>Tallyweave Error #1: No form data posted</h2>\n\n"
        "<b>Description: </b>No form data was provided. (Data must be POSTed via a form.)<p>\n\n"
        "<b>Solution: </b>You generate reports by filling out the Report Request Form (often"
        " located <a href=\"/Tallyweave/\">here</a>).<p>\n\n";
    EXPECT_EQ(Page(1), want + kTail);
}

TEST_F(ErrorPageTest, EveryNumberHasItsTitleAndAClosedPage) {
    struct Case {
        int number;
        // The closing tag is part of the text, so a title with extra words after it does not
        // match.
        const char* title;
    } cases[] = {
        {2, "Invalid user account name and/or password</h2>"},
        {4, "User account is missing the 'URL' parameter</h2>"},
        {5, "User account is missing the 'Logs' parameter</h2>"},
        {9, "Could not open configuration file</h2>"},
        {10, "Could not open passwords file</h2>"},
        {11, "No log files found</h2>"},
        {13, "Server busy, try again</h2>"},
    };
    for (const auto& c : cases) {
        std::string page = Page(c.number);
        EXPECT_TRUE(Has(page, "<h2>Tallyweave Error #" + std::to_string(c.number) + ": " + c.title))
            << page;
        // The closing quote ties the match to the end of the image address.
        EXPECT_TRUE(Has(page, "error" + std::to_string(c.number) + ".gif\""));
        EXPECT_TRUE(page.ends_with(kTail)) << c.number;
    }
}

TEST_F(ErrorPageTest, RequestTextsAreEscaped) {
    CopyText(s.ConfigFile, "<x>.conf");
    CopyText(s.Username, "\"bob\"&<i>");
    CopyText(s.UserPasswords, "pw<file>");
    CopyText(s.LogsSpec, "/l/<*>.log");
    CopyText(env.SERVER_ADMIN, "a<b>@c");
    EXPECT_TRUE(Has(Page(9), "The configuration file (&lt;x&gt;.conf) could not be opened."));
    // The page is kept in a string because three checks read it, and every Page call costs a child
    // process.
    std::string ten = Page(10);
    EXPECT_TRUE(Has(ten,
                    "The passwords file (pw&lt;file&gt;) could not be opened.  This file is"
                    " required for validation of user \"&quot;bob&quot;&amp;&lt;i&gt;\".<p>"));
    EXPECT_TRUE(Has(ten, "configuration file (&lt;x&gt;.conf).  The presence of an"));
    // The address is written twice, as link target and as link text, and both places need the
    // escaping.
    EXPECT_TRUE(Has(ten, "(<a href=\"mailto:a&lt;b&gt;@c\">a&lt;b&gt;@c</a>) and inform"));
    EXPECT_TRUE(Has(Page(11), "<kbd><b>&quot;bob&quot;&amp;&lt;i&gt;</b></kbd>"));
}

TEST_F(ErrorPageTest, ErrorElevenWordingFollowsTheAccessLog) {
    CopyText(s.LogsSpec, "/l/*.log");
    CopyText(s.Username, "u");
    std::string single = Page(11);
    EXPECT_TRUE(Has(single,
                    "<b>Description: </b>The \"logs\" parameter (/l/*.log)\ndid not match"
                    " any existing files. This can occur if this parameter is\nincorrectly"
                    " specified or if the log files have been moved or deleted.<p>\n\n"
                    "<b>Solution:</b>The Tallyweave administrator"));
    EXPECT_TRUE(Has(single, "can be found in Chapter 4 of the\n<a href=\""));
    EXPECT_TRUE(Has(single, "\">Tallyweave online documentation</a>.<p>\n\n"));
    // The other settings stay as they were, so the second page differs through AccessLog alone: it
    // names both parameters and turns "this parameter is" into "these parameters are".
    CopyText(s.AccessLog, "/l/access");
    std::string both = Page(11);
    EXPECT_TRUE(Has(both,
                    "(/l/*.log)\nand the \"accesslog\" parameter (/l/access)\ndid not match"
                    " any existing files. This can occur if these parameters are\n"));
}

TEST_F(ErrorPageTest, LogLineIsWrittenOnlyWhenAnErrorLogIsSet) {
    // Raised before ErrorLog is set, to show that the page alone leaves no log file behind.
    Page(7);
    EXPECT_FALSE(std::filesystem::exists(dir.File("errors.log")));
    CopyText(s.ErrorLog, dir.File("errors.log"));
    CopyText(env.REMOTE_HOST, "");
    CopyText(s.Username, "joe");
    Page(7);
    Page(2);
    std::string log = dir.Read("errors.log");
    // regex_match has to consume the whole file, so a missing, extra or reordered line fails. The
    // first line pins the shape of the time stamp; the second accepts any text in the brackets.
    // The two errors come from separate child processes, so the log has to be appended to and not
    // rewritten.
    std::regex want(
        "\\[\\d\\d/[A-Z][a-z][a-z]/\\d{4}:\\d\\d:\\d\\d:\\d\\d\\] Invalid date range or format\n"
        "\\[[^\\]]+\\] Unauthorized access from '' at '' with username='joe'\n");
    EXPECT_TRUE(std::regex_match(log, want)) << log;
}

TEST_F(ErrorPageTest, ControlCharactersInLoggedTextsCannotStartALine) {
    CopyText(s.ErrorLog, dir.File("errors.log"));
    // Unescaped, this host name would end the line early and add a second one that looks like a
    // genuine entry.
    CopyText(env.REMOTE_HOST, "evil\r\n[01/Jan/2000:00:00:00] Invalid date range or format");
    CopyText(s.Username, "joe\n\x1b[2J\x7f");
    Page(2);
    CopyText(s.ConfigFile, "conf\nfake");
    Page(9);
    std::string log = dir.Read("errors.log");
    // Four backslashes in this source are two in the pattern, which match one in the log: a
    // newline byte must show up as the four characters \x0a.
    std::regex want(
        "\\[[^\\]]+\\] Unauthorized access from 'evil\\\\x0d\\\\x0a\\[01/Jan/2000:00:00:00\\]"
        " Invalid date range or format' at '' with username='joe\\\\x0a\\\\x1b\\[2J\\\\x7f'\n"
        "\\[[^\\]]+\\] Could not open configuration file conf\\\\x0afake\n");
    EXPECT_TRUE(std::regex_match(log, want)) << log;
}

TEST_F(ErrorPageTest, LoggedValuesCannotBendTheirLine) {
    // Each value stays inside its quotes and on its line: its quote, the
    // backslash, C1 bytes and the Unicode line breaks become escapes; other
    // UTF-8 text and Latin-1 letters stay as they are.
    struct Case {
        // Some literals are split because a hex escape takes in every hex digit that follows: \x85
        // directly before b would be read as one longer escape.
        const char* user;
        // One byte from 0x80 to 0x9F is enough to have its whole character escaped: e2 82 ac
        // contains 82, while c3 a9 contains none and stays. The backslash becomes \x5c so that a
        // typed \x0a cannot be mistaken for an escaped newline.
        const char* logged;
    } cases[] = {
        {"x' with username='admin", "x\\x27 with username=\\x27admin"},
        {"a\xc2\x85"
         "b",
         "a\\xc2\\x85b"},  // U+0085, next line
        {"a\xe2\x80\xa8"
         "b\xe2\x80\xa9",
         "a\\xe2\\x80\\xa8b\\xe2\\x80\\xa9"},
        {"\x9b"
         "31m\x85",
         "\\x9b31m\\x85"},                    // C1 bytes of Latin-1
        {"\xe2\x82\xac", "\\xe2\\x82\\xac"},  // a C1 byte inside a character
        {"Jos\xc3\xa9 M\xfcller", "Jos\xc3\xa9 M\xfcller"},
        {"a\\x0ab", "a\\x5cx0ab"},
    };
    CopyText(s.ErrorLog, dir.File("errors.log"));
    CopyText(env.REMOTE_ADDR, "203.0.113.9");
    for (const Case& c : cases) {
        CopyText(s.Username, c.user);
        Page(2);
    }
    std::string log = dir.Read("errors.log");
    size_t at = 0;
    for (const Case& c : cases) {
        const std::string want =
            std::string("] Unauthorized access from '' at '203.0.113.9' with") + " username='" +
            c.logged + "'\n";
        size_t found = log.find(want, at);
        EXPECT_NE(found, std::string::npos) << c.user << "\n" << log;
        // Moving past each match forces the lines into the order of the cases and keeps one line
        // from serving two of them. After a miss the position stays, so the remaining cases are
        // still checked.
        if (found != std::string::npos) at = found + want.size();
    }
    // Seven cases must give seven newlines; a value that broke its line would raise the count.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), std::size(cases));
}

TEST(LogError, EveryControlByteBecomesAnEscape) {
    tw_test::TempDir dir;
    ReportSettings s;
    CgiEnvironment env;
    initialize(s, env);
    CopyText(s.ErrorLog, dir.File("e.log"));
    std::string message = "<";
    std::string expected = "<";
    // Starts at 1 because the message is handed over as a C string, which a zero byte would end.
    for (int c = 1; c < 0x20; ++c) {
        message += static_cast<char>(c);
        char esc[8];
        snprintf(esc, sizeof esc, "\\x%02x", c);
        expected += esc;
    }
    message += "\x7f\\\x80\x9f\xa0\xff>";
    // A C1 byte becomes an escape; a backslash in a message (not in a value)
    // and the bytes above 0x9F stay as they are.
    expected += "\\x7f\\\\x80\\x9f\xa0\xff>";
    LogError(s, message.c_str());
    std::string line = dir.Read("e.log");
    ASSERT_TRUE(line.ends_with("] " + expected + "\n")) << line;
    EXPECT_EQ(line.find('\n'), line.size() - 1);
}

TEST(LogError, AnEscapeThatDoesNotFitIsLeftOffWhole) {
    tw_test::TempDir dir;
    ReportSettings s;
    CgiEnvironment env;
    initialize(s, env);
    CopyText(s.ErrorLog, dir.File("e.log"));
    // The line holds 16384 characters: after 16381 there is room for one
    // more plain character or nothing more, never for a part of an escape.
    for (const char* tail : {"\nb", "\xe2\x80\xa8", "\xc3\xa9"}) {
        // Three characters of room are left. The escape \x0a needs four, so it is dropped, and the
        // b after it goes too although it would fit alone. The line break e2 80 a8 would need
        // twelve. The two bytes of c3 a9 fit and are kept.
        std::string message(16381, 'a');
        message += tail;
        LogError(s, message.c_str());
        std::string line = dir.Read("e.log");
        // The log grows with each pass, so only the text from the last bracket on is examined; the
        // messages contain no bracket themselves.
        line = line.substr(line.rfind('['));
        EXPECT_TRUE(line.ends_with("] " + std::string(16381, 'a') +
                                   (std::string(tail) == "\xc3\xa9" ? "\xc3\xa9" : "") + "\n"))
            << line.substr(line.size() - 20);
    }
    // Fills the line to its limit, which shows that neither the time stamp nor the final newline
    // counts towards the 16384 characters.
    std::string message = std::string(16384, 'a') + "\n";
    LogError(s, message.c_str());
    std::string line = dir.Read("e.log");
    EXPECT_TRUE(line.ends_with("] " + std::string(16384, 'a') + "\n"));
}

TEST_F(ErrorPageTest, UnwritableErrorLogStillGivesThePage) {
    // The directories do not exist, so the log cannot be opened; the page must still be written
    // and the child still exit with 0.
    CopyText(s.ErrorLog, dir.File("no/such/dir/errors.log"));
    EXPECT_TRUE(Has(Page(4), "Error #4:"));
}

TEST(LogError, TimeStampUsesDayMonthYearAndClock) {
    tw_test::TempDir dir;
    ReportSettings s;
    CgiEnvironment env;
    initialize(s, env);
    CopyText(s.ErrorLog, dir.File("e.log"));
    time_t before = time(nullptr);
    LogError(s, "hello");
    std::string line = dir.Read("e.log");
    char stamp[100];
    struct tm local;
    localtime_r(&before, &local);
    // Stops at the hour, so minutes and seconds may move on between taking the time and writing
    // the line.
    strftime(stamp, sizeof stamp, "[%d/%b/%Y:%H:", &local);
    EXPECT_EQ(line.rfind(stamp, 0), 0u) << line;
    EXPECT_TRUE(line.ends_with("] hello\n"));
}
