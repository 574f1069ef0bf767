/*
 * Checks the reading of the configuration file: opening it, splitting it into lines, applying site
 * keys, and applying the items of account lines that begin "user=name;". Most tests go through
 * ConfigTest::Read, which writes a temporary file and runs ParseConfigFile; the result is 1 when a
 * line for the account was found and 0 otherwise. Tests then look at the fields of s and at the
 * levelled settings kept outside it. Read does not reset s, so a test that needs defaults between
 * two reads calls initialize itself.
 */
#include "config/password.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "base/html_out.h"
#include "base/levelled.h"
#include "base/text.h"
#include "e2e/run_program.h"
#include "intake/cgi_lib.h"
#include "intake/fresh_settings.h"
#include "params/param.h"

namespace {

struct ConfigTest : FreshSettings {
    tw_test::TempDir dir;
    // Writes the file, points ConfigFile at it and reads it for username.
    int Read(const std::string& content, const char* username) {
        CopyText(s.ConfigFile, dir.Write("t.conf", content));
        CopyText(s.Username, username);
        return ParseConfigFile(s, env);
    }
};

}  // namespace

// At most one character goes: a text ending in a slash and then a backslash loses the backslash
// and keeps the slash.
TEST(TrimTrailingBackslash, RemovesOneBackslashOrElseOneSlash) {
    struct Case {
        const char* in;
        const char* want;
    } cases[] = {
        {"/stats/", "/stats"},
        {"/stats\\", "/stats"},
        {"/s//", "/s/"},
        {"/s/\\", "/s/"},
        {"", ""},
        {"/", ""},
        {"/s", "/s"},
    };
    for (const auto& c : cases) {
        char buf[32];
        CopyText(buf, c.in);
        TrimTrailingBackslash(buf);
        EXPECT_STREQ(buf, c.want) << c.in;
    }
}

TEST_F(ConfigTest, AccountPrefixIsComparedWithoutCase) {
    EXPECT_EQ(Read("USER=Sales;title=X\n", "sales"), 1);
    EXPECT_STREQ(s.Title, "X");
}

// An empty user name follows the same rule: it matches "user=;" but not "user=sales".
TEST_F(ConfigTest, AccountNameMustBeFollowedBySemicolon) {
    EXPECT_EQ(Read("user=sales\n", "sales"), 0);
    EXPECT_EQ(Read("user=salesman;title=X\n", "sales"), 0);
    EXPECT_EQ(Read("user=sales\n", ""), 0);
    EXPECT_EQ(Read("user=;title=Empty\n", ""), 1);
    EXPECT_STREQ(s.Title, "Empty");
}

// No line here belongs to account x, so the keys are seen to apply without an account match.
TEST_F(ConfigTest, SiteKeysAreAppliedAndUnknownOrUntrimmedKeysIgnored) {
    Read(
        "Networks=net.txt\nerrorlog=err.log\nRemoteDebugEnabled=1\nDebug=2\nPriority = 5\n"
        "FixGmt=1\nDateFormat=DMY\nLogFormat=Shm??\nExtraHeader=<i>h</i>\nExtraFooter=f\n"
        "UserPasswords=pw\nInternalIp=10.,192.168.\nSmartMemoryKeepEntries=7\n"
        "SmartMemoryReclaimSize=8\nSmartMemoryMaxMemoryToAllocate=9\nFlushToServer=1\n"
        "search_casesensitive=1\nBogus=1\nnoequals\n",
        "x");
    EXPECT_STREQ(s.NetworksFile, "net.txt");
    EXPECT_STREQ(s.ErrorLog, "err.log");
    EXPECT_EQ(s.RemoteDebugEnabled, 1);
    EXPECT_EQ(s.Debug, 2);
    EXPECT_EQ(s.DebugSources, 8);
    EXPECT_EQ(s.Priority, 0);  // "Priority " is not a key
    EXPECT_EQ(ZidarIre_GetFixGmt(), 1);
    EXPECT_EQ(ZidarIre_GetDateFormat(), 1);
    EXPECT_STREQ(ZidarIre_GetSpecialLogFormat(), "Shm");
    EXPECT_STREQ(s.ExtraHeader, "<i>h</i>");
    EXPECT_STREQ(s.ExtraFooter, "f");
    EXPECT_STREQ(s.UserPasswords, "pw");
    EXPECT_STREQ(s.InternalIp, "10.,192.168.");
    EXPECT_EQ(s.SmartMemoryKeepEntries, 7);
    EXPECT_EQ(s.SmartMemoryReclaimSize, 8);
    EXPECT_EQ(s.SmartMemoryMaxMemoryToAllocate, 9);
    EXPECT_EQ(s.FlushToServer, 1);
    EXPECT_EQ(s.SearchCaseSensitive, 1);
}

// A visitor cannot turn on what the site turned off, nor lift the memory
// bound by switching the accounting off.
TEST_F(ConfigTest, FormValuesCannotLoosenTheSiteKeys) {
    // The form values go in before the file is read, so the site keys have to be combined with
    // what the form already left in s.
    CompareParam("dnslookupenabled=1", s, env, PARAM_FROM_FORM, LEVEL_FORM);
    CompareParam("smartmemorydisabled=1", s, env, PARAM_FROM_FORM, LEVEL_FORM);
    Read("DNSLookupEnabled=0\nSmartMemoryEnabled=1\nSmartMemoryMaxMemoryToAllocate=600\n", "x");
    EXPECT_EQ(s.DNSLookupEnabled, 0);
    EXPECT_EQ(s.SmartMemoryEnabled, 1);
    EXPECT_EQ(s.SmartMemoryMaxMemoryToAllocate, 600);

    // Drops the form value and the site key of the first half, so that the other direction starts
    // from the defaults.
    initialize(s, env);
    CompareParam("dnslookupenabled=0", s, env, PARAM_FROM_FORM, LEVEL_FORM);
    Read("DNSLookupEnabled=1\n", "x");
    EXPECT_EQ(s.DNSLookupEnabled, 0);  // turning lookups off is the visitor's to choose
}

TEST_F(ConfigTest, SmartParsingStopsAfterTheAccountLine) {
    Read("SmartParsing=1\nuser=a;title=A\nPriority=5\n", "a");
    EXPECT_EQ(s.Priority, 0);
    // The first file's SmartParsing must not carry over: s was not reset, yet this file, which
    // lacks the key, is read to its end.
    Read("user=a;title=A\nPriority=5\n", "a");
    EXPECT_EQ(s.Priority, 5);
}

TEST_F(ConfigTest, CommentsAndEveryLineEndReadTheSame) {
    // The last entry adds empty lines, which have to be passed over without ending the reading.
    for (const char* eol : {"\n", "\r", "\r\n", "\n\n\r\r"}) {
        initialize(s, env);
        std::string e = eol;
        std::string text = "# comment=1" + e + "; Priority=9" + e + "Priority=3" + e +
                           "user=a;title=T" + e + "FlushToServer=1";  // no final line end
        EXPECT_EQ(Read(text, "a"), 1);
        EXPECT_EQ(s.Priority, 3);
        EXPECT_STREQ(s.Title, "T");
        EXPECT_EQ(s.FlushToServer, 1);
    }
}

TEST_F(ConfigTest, LongLinesAreCutAt1535Characters) {
    // The account line's last item ends at character len: kept whole up to
    // 1535 characters, cut by one beyond.
    struct Case {
        size_t len;
        int priority;
    } cases[] = {{1534, 7}, {1535, 7}, {1536, 0}, {2000, 0}};
    for (const auto& c : cases) {
        initialize(s, env);
        std::string head = "user=a;pad=";
        std::string tail = ";priority=7";
        // The padding brings the line to exactly len characters. At 1536 the cut takes just the
        // final "7", which leaves "priority=" and so 0; at 2000 the whole item is lost.
        std::string line = head + std::string(c.len - head.size() - tail.size(), 'x') + tail;
        ASSERT_EQ(line.size(), c.len);
        EXPECT_EQ(Read(line + "\nFlushToServer=4\n", "a"), 1);
        EXPECT_EQ(s.Priority, c.priority) << c.len;
        EXPECT_EQ(s.FlushToServer, 4) << c.len;  // the next line reads normally
    }
    // The rest of a long site-key line is never interpreted as a line.
    initialize(s, env);
    // The cut falls within the run of n, so "Priority=6" lies in the discarded rest. Of the
    // value's 1526 remaining characters, NetworksFile then keeps 259.
    Read("Networks=" + std::string(1600, 'n') + "Priority=6\nFlushToServer=2\n", "x");
    EXPECT_EQ(s.Priority, 0);
    EXPECT_EQ(s.FlushToServer, 2);
    EXPECT_EQ(std::string(s.NetworksFile), std::string(259, 'n'));
}

TEST_F(ConfigTest, AccountItemsReplaceUserAndApplyInFileOrder) {
    EXPECT_EQ(Read("user=staff;logs=/logs/%user%/*.log;title=%user%-%user%\n"
                   "user=STAFF;title=second\r\n",
                   "Staff"),
              1);
    // %user% becomes the name as given in s.Username, "Staff", not the spelling on the account
    // line. Both matching lines apply in turn, so the second title replaces the first.
    EXPECT_STREQ(s.LogsSpec, "/logs/Staff/*.log");
    EXPECT_STREQ(s.Title, "second");
}

TEST_F(ConfigTest, AccountItemsAreCutAfterTheReplacement) {
    std::string user(99, 'u');
    // The replaced value is 3 * 99 = 297 characters long. The limit of 243 covers the whole item,
    // so "title=" uses up 6 of them and 237 remain.
    Read("user=" + user + ";title=%user%%user%%user%\n", user.c_str());
    EXPECT_EQ(std::string(s.Title), std::string(243 - 6, 'u'));  // item "title=" + value
}

TEST_F(ConfigTest, LaterLineWinsForDirectFields) {
    // Priority carries no level, so the account's 2 has no precedence over the site key after it:
    // the field goes 1, 2, 3.
    Read("Priority=1\nuser=a;priority=2\nPriority=3\n", "a");
    EXPECT_EQ(s.Priority, 3);
}

// An empty value gets the default, but "/" ends up empty and must stay so. The default therefore
// has to be decided on the value before its slash is trimmed, or the site root would turn into
// "/tallyweave".
TEST_F(ConfigTest, TallyweavePathIsCompleted) {
    Read("TallyweavePath=/stats/\n", "x");
    EXPECT_STREQ(s.TallyweavePath, "/stats");
    initialize(s, env);
    Read("TallyweavePath=\n", "x");
    EXPECT_STREQ(s.TallyweavePath, "/tallyweave");
    // The site root: images are then asked for as "/tw14-reg.gif".
    initialize(s, env);
    Read("TallyweavePath=/\n", "x");
    EXPECT_STREQ(s.TallyweavePath, "");
}

TEST_F(ConfigTest, NulByteEndsTheLineText) {
    // The explicit length of 14 keeps the bytes behind the NUL, which a plain literal would lose.
    std::string text = std::string("Networks=a\0b=c", 14) + "\nuser=a;title=T\n";
    EXPECT_EQ(Read(text, "a"), 1);
    EXPECT_STREQ(s.NetworksFile, "a");
}

TEST_F(ConfigTest, MissingFileInAboutModeReportsNoAccount) {
    CopyText(s.ConfigFile, dir.File("missing.conf"));
    s.Mode = MODE_ABOUT;
    std::string cwd = std::filesystem::current_path();
    // Moving into the empty temporary directory keeps the result independent of files where the
    // tests were started. The working directory belongs to the whole process, so it is put back
    // afterwards.
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    EXPECT_EQ(ParseConfigFile(s, env), 0);
    ASSERT_EQ(chdir(cwd.c_str()), 0);
}

TEST_F(ConfigTest, DirectoryOrMissingFileInReportModeIsErrorNine) {
    // The directory bears the default file name, so after the chdir below that relative name leads
    // to a directory too.
    std::filesystem::create_directory(dir.File("tallyweave.conf"));
    CopyText(s.ConfigFile, dir.File("tallyweave.conf"));
    for (int mode : {0, 3}) {
        s.Mode = mode;
        // EXPECT_EXIT runs the block in a child process, so the chdir does not reach the other
        // tests. It matches the child's stderr, which is why the output is sent there. The error
        // page exits with 0, and the 3 marks a failed chdir.
        EXPECT_EXIT(
            {
                SetOut(stderr);
                if (chdir(dir.path().c_str()) != 0) std::exit(3);
                ParseConfigFile(s, env);
            },
            testing::ExitedWithCode(0), "Error #9: Could not open configuration file");
    }
}

TEST(ParseUserData, EndsAtTheFirstLineEnd) {
    ReportSettings s;
    CgiEnvironment env;
    initialize(s, env);
    // The carriage return ends the text, so priority=5 is not applied. The empty item between the
    // two semicolons is passed over, and the URL loses its final slash.
    ParseUserData("user=a;title=T;;url=/u/\r;priority=5", s, env);
    EXPECT_STREQ(s.Title, "T");
    EXPECT_STREQ(s.HomeURL, "/u");
    EXPECT_EQ(s.Priority, 0);
}

TEST_F(ConfigTest, NamedPipeIsNotWaitedOn) {
    std::string fifo = dir.File("pipe.conf");
    // A plain blocking open for reading would wait for a writer, and none ever comes, so the test
    // would hang instead of getting a null.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(OpenConfigFile(fifo.c_str()), nullptr);
    EXPECT_EQ(OpenConfigFile(dir.path().c_str()), nullptr);
    EXPECT_EQ(OpenConfigFile(dir.File("none").c_str()), nullptr);
    FILE* f = OpenConfigFile(dir.Write("ok.conf", "a=b\n").c_str());
    ASSERT_NE(f, nullptr);
    fclose(f);
}
