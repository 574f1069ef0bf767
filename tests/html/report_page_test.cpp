/*
 * Checks the top of the report page: errors for logs that could not be opened, the debugging
 * table, and the message for a range without logs. No log is read; each test writes its results
 * straight into the tallies, mostly through AddFile, and WriteReportPage turns them into HTML that
 * CapturePage collects. The levelled settings are reset both before and after each test, so none
 * are carried over in either direction.
 */
#include "html/report_page.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "base/cgi_env.h"
#include "base/levelled.h"
#include "base/settings.h"
#include "base/text.h"
#include "capture.h"

namespace {

// ctime returns a shared buffer that the next call overwrites; copying it into a string lets one
// expression use several times. The text ends with a line feed, which the expected rows therefore
// contain.
std::string CTime(time_t t) { return ctime(&t); }

class ReportPageTest : public ::testing::Test {
   protected:
    void SetUp() override {
        ResetLevelledSettings();
        initialize(settings, env);
        CopyText(settings.LogsSpec, "/logs/access_log.*");
        tallies.RangeStart = 970372800;  // 1 October 2000
        // The range includes its last second, so one day is 86400 - 1 seconds long.
        tallies.RangeEnd = tallies.RangeStart + 86399;
    }
    LogFileNote& AddFile(const char* name, uint32_t size, time_t first, time_t last,
                         LogFileVerdict verdict) {
        // The caller can add labels through the returned reference, but should do so before the
        // next AddFile, since growing Files may move the notes.
        LogFileNote& note = tallies.Files.emplace_back();
        CopyText(note.name, name);
        note.size = size;
        note.first = first;
        note.last = last;
        note.verdict = verdict;
        return note;
    }
    void TearDown() override {
        EndTallyweaveCleanup(settings);
        ResetLevelledSettings();
    }
    ReportSettings settings;
    CgiEnvironment env;
    AnalysisTallies tallies{};
};

// Each file's row: its escaped name and size, its span or why it has none,
// its verdict, and in the Format cell the labels given while it was read.
TEST_F(ReportPageTest, DebuggingTableRowsFromTheNotes) {
    settings.Debug = 1;
    const time_t t1 = tallies.RangeStart + 3600, t2 = t1 + 7200;
    LogFileNote& read = AddFile("/logs/a<1>", 120, t1, t2, LOG_FILE_IN_RANGE);
    // The number beside a label is how often it is printed: CLF/ELF appears once in the cell and
    // the specified format twice.
    read.labels = {{FORMAT_LABEL_CLF_ELF, 1}, {FORMAT_LABEL_SPECIFIED, 2}};
    CopyText(tallies.SpecifiedFormat, "S<h>");
    AddFile("/logs/b", 80, t1 + 86400, t2 + 86400, LOG_FILE_OUT_OF_RANGE);
    // A file that is not a log has no dates to show, so one cell spans both date columns and gives
    // the reason, and the Format cell stays empty.
    AddFile("/logs/c", 0, 0, 0, LOG_FILE_NOT_A_LOG);
    const std::string page = CapturePage([&] { WriteReportPage(settings, tallies); });

    EXPECT_EQ(page.rfind("<center><table border=1 cellspacing=0>\n<tr><td colspan=6 "
                         "align=center><font size=\"+1\"><b>Debugging Information</b></font>"
                         "</td></tr>\n<tr><td colspan=6><b>User:</b> ",
                         0),
              0u)
        << page;
    EXPECT_NE(page.find("<b>Range start:</b> " + CTime(tallies.RangeStart) +
                        "<br><b>Range end:</b>   " + CTime(tallies.RangeEnd) +
                        "<br><b>Log File Pattern:</b> /logs/access_log.*"
                        "<br></td></tr>\n<tr><td colspan=6 align=center><b>Log Files Found</b>"),
              std::string::npos)
        << page;
    const std::string rows =
        "<tr><td>/logs/a&lt;1&gt;</td><td align=right>120</td><td>" + CTime(t1) + "</td><td>" +
        CTime(t2) +
        "</td><td align=center>YES</td><td>\nCLF/ELF<br>Specified: S&lt;h&gt;<br>Specified: "
        "S&lt;h&gt;<br></td></tr>\n<tr><td>/logs/b</td><td align=right>80</td><td>" +
        CTime(t1 + 86400) + "</td><td>" + CTime(t2 + 86400) +
        "</td><td align=center>No</td><td>\n</td></tr>\n<tr><td>/logs/c</td><td "
        "align=right>0</td><td colspan=2 align=center>invalid size or dates. probably not a log "
        "file</td><td></td></tr>\n";
    EXPECT_NE(page.find(rows), std::string::npos) << page;
}

TEST_F(ReportPageTest, NoDebuggingTableWithoutDebugButOpenErrorsFirst) {
    // The message names only the last part of the path, x<y>, and escapes it. The file added next
    // is out of range, so the page also says that no logs were found.
    tallies.UnopenableLogs = {"/logs/x<y>"};
    AddFile("/logs/b", 80, 1, 2, LOG_FILE_OUT_OF_RANGE);
    const std::string page = CapturePage([&] { WriteReportPage(settings, tallies); });
    EXPECT_EQ(page.rfind("ERROR: couldn't open log file x&lt;y&gt;.<p>\n", 0), 0u) << page;
    EXPECT_EQ(page.find("Debugging Information"), std::string::npos);
    EXPECT_NE(page.find("No log files found containing date range specified"), std::string::npos);
}

TEST_F(ReportPageTest, NoFilesFoundRow) {
    settings.Debug = 1;
    CopyText(settings.AccessLog, "/live/<log>");
    const std::string page = CapturePage([&] { WriteReportPage(settings, tallies); });
    EXPECT_NE(page.find("<b>AccessLog File Pattern:</b> /live/&lt;log&gt;<br>"), std::string::npos);
    EXPECT_NE(page.find("<tr><td colspan=6 align=center><b>No Files Found!</b>"),
              std::string::npos);
}

}  // namespace
