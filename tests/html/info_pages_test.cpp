/*
 * Checks the help, about, credits and remote-debugging pages against expected text. The fixture
 * sends page output to a memory stream through SetOut; a test then fills in the settings and
 * environment, calls one page writer and reads the result back with Written. The about and credits
 * tests run the fixture's set-up twice, so that the plain-text and the HTML page each start on an
 * empty stream. Some pages are compared whole, others at their start, their end and chosen pieces
 * between.
 */
#include "html/info_pages.h"

#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <cstdlib>
#include <string>

#include "base/html_out.h"
#include "base/settings.h"
#include "base/text.h"
#include "e2e/run_program.h"
#include "intake/cgi_lib.h"

namespace {

// Holds what one page writer needs. The writers print to whatever SetOut last named, so the stream
// is installed right after it is opened and withdrawn before it is closed.
struct InfoTest : testing::Test {
    ReportSettings s;
    CgiEnvironment env;
    tw_test::TempDir dir;
    char* buf = nullptr;
    size_t len = 0;
    FILE* out = nullptr;
    void SetUp() override {
        initialize(s, env);
        out = open_memstream(&buf, &len);
        SetOut(out);
    }
    void TearDown() override {
        // Takes the stream away from the page writers before closing it. The buffer is freed last,
        // because open_memstream leaves it to the caller and fclose may still write to it and move
        // it.
        SetOut(nullptr);
        fclose(out);
        free(buf);
    }
    // open_memstream brings buf and len up to date only on a flush or close, so without the fflush
    // the text could be short. The stream stays open, and a later call returns everything written
    // since SetUp.
    std::string Written() {
        fflush(out);
        return std::string(buf, len);
    }
};

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

}  // namespace

TEST_F(InfoTest, CommandLineHelpIsExact) {
    CommandLineHelp();
    EXPECT_EQ(Written(),
              "Tallyweave 1.4.3\n\n"
              "Syntax: tallyweave param1=val1[,val2] param2=val1[,val2] ...\n\n"
              "  Required Parameters:\t\t\n\n"
              "   username=\"user\"\t\n"
              "   find=path\t\t\t\t\n"
              "   date=MMDDYYY,MMDDYYYY\n\n"
              "  Reports:\t\t\n\n"
              "   requests=1[,#top[,#greater]] [showquery=1] referrers=1[,#top[,#greater]]\n"
              "   search=1[,#top[,#greater]]                 browsers=1[,#top[,#greater]]\n"
              "   badurls=1[,#top[,#greater]]                badreferrers=1[,#top[,#greater]]\n"
              "   domains=1[,#top[,#greater]]                domaintypes=1[,#top[,#greater]]\n"
              "   hitsperdayofweek=1                         hitsperhour=1\n"
              "   dailytotals=1\t\n\n"
              "  Optional Parameters:\t\t\n\n"
              "   password=\"pwd\"\t\t\n"
              "   filter_domains=domain[,domain[,...]]    filter_filetypes=type[,type[,...]]\n"
              "   find_pattern=1                          find_casesensitive=1 \n"
              "   subdirs=1                               DNSLookupEnabled=1  \n"
              "   AuthRealm=realm                         AuthUser=user\t\t\n"
              "   search_casesensitive=1                  AuthUser=user\t\t\n"
              "\n"
              "Example: \n\n"
              "   tallyweave username=sample find=/ subdirs=1 date=01011998,12311998 \n"
              "              requests=1,10 referrers=1,10, search=1,10 > report.htm \n"
              "\n");
}

TEST_F(InfoTest, AboutPageInTextAndHtml) {
    struct utsname sys;
    ASSERT_EQ(uname(&sys), 0);
    env.CommandLine = 1;
    CopyText(env.SCRIPT_NAME, "./tw");
    AboutPage(s, env);
    std::string text = Written();
    // rfind from position 0 can match only at the very start, so a result of 0 means that the page
    // begins with this text. The system values come from uname at run time, which keeps the test
    // independent of the machine.
    EXPECT_EQ(text.rfind("\nTallyweave 1.4.3 build 43\n    Platform:        \tUNIX\n"
                         "    Operating system:\t" +
                             std::string(sys.sysname) +
                             "\n"
                             "    Release:         \t" +
                             std::string(sys.release) + "\n",
                         0),
              0u)
        << text;
    EXPECT_TRUE(Has(text, "    Node:            \t" + std::string(sys.nodename) + "\n"));
    EXPECT_TRUE(text.ends_with("\nTo view program credits type:  ./tw credits\n"));

    // Closes the text page's stream and opens a fresh one. CommandLine was set to 1 above and is
    // not cleared here, so the HTML half relies on initialize to reset it. The framework's own
    // TearDown closes this second stream.
    TearDown();
    SetUp();
    // Printed raw, the quote would end the link's href and the brackets would open a tag.
    CopyText(env.SCRIPT_NAME, "/cgi-bin/tw\"><script>");
    AboutPage(s, env);
    std::string html = Written();
    EXPECT_EQ(
        html.rfind("<html>\n<head>\n<meta charset=\"utf-8\">\n"
                   "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                   "<title>About Tallyweave Version 1.4.3</title>\n"
                   "</head>\n\n\n\n\n<body>\n<h2>Tallyweave 1.4.3 build 43</h2>\n"
                   "<b>Platform:</b> UNIX<br>\n<b>Operating system:</b> ",
                   0),
        0u)
        << html;
    EXPECT_TRUE(Has(html, "<b>Processor:</b> " + std::string(sys.machine) + "<br>\n"));
    EXPECT_TRUE(Has(html,
                    "<a href=\"/cgi-bin/tw&quot;&gt;&lt;script&gt;?credits\">View program"
                    " credits</a>\n\n"));
    EXPECT_TRUE(html.ends_with("\n</body>\n\n</html>\n"));
}

TEST_F(InfoTest, CreditsPageInTextAndHtml) {
    env.CommandLine = 1;
    CopyText(env.SCRIPT_NAME, "tallyweave");
    CreditsPage(s, env);
    std::string text = Written();
    EXPECT_EQ(text.rfind("\nTallyweave 1.4.3: Credits\n  Developers\n    - ", 0), 0u) << text;
    EXPECT_TRUE(Has(text, "\n  Special thanks to\n    - "));
    EXPECT_TRUE(text.ends_with("\n\nTo see version information type: tallyweave about\n\n"));
    size_t entries = 0;
    // Stepping one past each match keeps find from returning the same entry again. The seven
    // entries are those of both lists together.
    for (size_t p = 0; (p = text.find("    - ", p)) != std::string::npos; ++p) ++entries;
    EXPECT_EQ(entries, 7u);

    TearDown();
    SetUp();
    CopyText(env.SCRIPT_NAME, "/cgi-bin/tw");
    CreditsPage(s, env);
    std::string html = Written();
    EXPECT_EQ(
        html.rfind("<html>\n\n<head>\n<meta charset=\"utf-8\">\n"
                   "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                   "<title>Tallyweave: Credits</title>\n</head>\n\n\n\n\n"
                   "<body>\n\n<h2>Tallyweave 1.4.3 Credits</h2>\n<b>Developers</b><br>\n"
                   "<ul>\n",
                   0),
        0u);
    EXPECT_TRUE(Has(html, "</ul><p>\n<b>Special thanks to</b><br>\n<ul>\n"));
    EXPECT_TRUE(
        html.ends_with("</ul><p>\n<a href=\"/cgi-bin/tw?about\">Version information</a>"
                       "\n\n</body>\n</html>\n"));
}

TEST_F(InfoTest, RemoteDebugNotEnabledShowsOnlyTheHead) {
    // The file does hold a password, and the exact comparison below shows that nothing of the file
    // is printed while debugging is not enabled in the settings.
    CopyText(s.ConfigFile, dir.Write("t.conf", "user=a;password=x\n"));
    RemoteDebug(s, env);
    EXPECT_EQ(Written(),
              "<html>\n<head>\n<meta charset=\"utf-8\">\n"
              "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
              "<title>Tallyweave 1.4.3: Remote Debugging</title>\n</head>\n\n\n\n\n"
              "<body>\nRemote debugging not enabled.<p>\n");
}

TEST_F(InfoTest, RemoteDebugShowsTheFileMaskedAndEscaped) {
    std::string longLine = "Networks=" + std::string(3000, 'n');
    // The three password values end at a semicolon, at a line end and at the end of the file, and
    // the last one is empty. Each is shown as eight asterisks, so the page does not give away the
    // length. The ampersand in the first must not end the masking early, and the second stands on
    // a line that itself begins with a semicolon.
    std::string path = dir.Write("t.conf", "RemoteDebugEnabled=1\n" + longLine +
                                               "\nuser=a;Password=top&secret;title=<b>\n"
                                               "; user=b;password=old\nuser=c;password=");
    CopyText(s.ConfigFile, path);
    s.RemoteDebugEnabled = 1;
    RemoteDebug(s, env);
    std::string page = Written();
    std::string head = "<body>\nConfiguration filename=" + path +
                       "<p>\nFile opened successfully; data follows immediately:<p>\n\n";
    EXPECT_TRUE(Has(page, head)) << page.substr(0, 300);
    EXPECT_TRUE(Has(page, longLine + "\n"));  // shown whole
    EXPECT_TRUE(Has(page, "user=a;Password=********;title=&lt;b&gt;\n"));
    EXPECT_TRUE(Has(page, "; user=b;password=********\n"));
    EXPECT_TRUE(Has(page, "user=c;password=********"));
    EXPECT_FALSE(Has(page, "secret"));
    EXPECT_FALSE(Has(page, "old"));
    EXPECT_TRUE(page.ends_with("\nEnd of file.\n</body>\n</html>\n"));
}

TEST_F(InfoTest, RemoteDebugWithoutTheFile) {
    CopyText(s.ConfigFile, dir.File("missing.conf"));
    s.RemoteDebugEnabled = 1;
    RemoteDebug(s, env);
    EXPECT_TRUE(
        Written().ends_with("missing.conf<p>\nError! Could not open the configuration"
                            " file!<p>\n"));
}
