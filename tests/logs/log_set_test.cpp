#include "logs/log_set.h"

#include <sys/stat.h>
#include <sys/types.h>

#include "log_fixture.h"
#include "logs/line_reader.h"
#include "logs/zidarire.h"

using namespace logtest;

namespace {

// Two archived logs: 1 to 3 October and 5 to 6 October 2000.
class LogSet : public LogDirTest {
   protected:
    void SetUp() override {
        LogDirTest::SetUp();
        Write("access_log.1", Clf(1, 8) + Clf(2, 9) + Clf(3, 10));
        Write("access_log.2", Clf(5, 8) + Clf(6, 22, 30));
    }
};

TEST_F(LogSet, FindsEachFileWithItsSpanInSortedOrder) {
    Run();
    auto list = List();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].name, Path("access_log.1"));
    EXPECT_EQ(list[0].size, Read("access_log.1").size());
    EXPECT_EQ(list[0].first, Oct2000(1, 8));
    EXPECT_EQ(list[0].last, Oct2000(3, 10));
    EXPECT_EQ(list[1].name, Path("access_log.2"));
    EXPECT_EQ(list[1].first, Oct2000(5, 8));
    EXPECT_EQ(list[1].last, Oct2000(6, 22, 30));
    EXPECT_EQ(ZidarIre_LogFilesFound(), 1);
    EXPECT_EQ(LogFilesScannedByInit(), 2);
    EXPECT_STREQ(settings.Summary, "access_log_s");
    EXPECT_EQ(SummaryFilename(), Path("access_log_s.TWS"));
}

TEST_F(LogSet, SecondRunOverUnchangedArchivesOpensNothingAndKeepsTheSummary) {
    Run();
    std::string written = Read("access_log_s.TWS");
    SetMtime("access_log_s.TWS", 1000000);
    // Same size, other dates: if the file were opened, its span would change.
    std::string swapped = Read("access_log.1");
    swapped.replace(swapped.find("01/Oct"), 2, "09");
    Write("access_log.1", swapped);

    Run();
    EXPECT_EQ(LogFilesScannedByInit(), 0);
    EXPECT_EQ(Mtime("access_log_s.TWS"), 1000000);
    EXPECT_EQ(Read("access_log_s.TWS"), written);
    auto list = List();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].first, Oct2000(1, 8));  // the cached span, not the new one
}

TEST_F(LogSet, CachedSpanDecidesWhetherAFileIsRead) {
    Run();
    Run(Oct2000(5, 0), Oct2000(5, 23, 59, 59));
    ASSERT_EQ(LogFilesScannedByInit(), 0);
    ASSERT_EQ(ZidarIre_NextLogFile(), 1);
    EXPECT_NE(CurrentFile(), nullptr);
    EXPECT_EQ(ZidarIre_NextLogFile(), 0);
    EXPECT_EQ(CurrentFile(), nullptr);
    EXPECT_EQ(ZidarIre_LogsInRange(), 1);
}

TEST_F(LogSet, GrownFileIsRescannedInPlace) {
    Run();
    Append("access_log.1", Clf(4, 12));
    Run();
    EXPECT_EQ(LogFilesScannedByInit(), 1);
    auto list = List();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].name, Path("access_log.1"));  // keeps its place
    EXPECT_EQ(list[0].size, Read("access_log.1").size());
    EXPECT_EQ(list[0].last, Oct2000(4, 12));
    auto records = SummaryRecords();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0], std::to_string(Read("access_log.1").size()) + "," +
                              std::to_string(Oct2000(1, 8)) + "," + std::to_string(Oct2000(4, 12)) +
                              "," + Path("access_log.1"));
}

TEST_F(LogSet, DeletedFileLeavesListAndSummary) {
    Run();
    std::filesystem::remove(Path("access_log.1"));
    Run();
    auto list = List();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, Path("access_log.2"));
    auto records = SummaryRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_NE(records[0].find(Path("access_log.2")), std::string::npos);
}

TEST_F(LogSet, NoMatchAndNoSummaryMeansNoLogFiles) {
    CopyText(settings.LogsSpec, dir + "/nothing.*");
    Run();
    EXPECT_EQ(ZidarIre_LogFilesFound(), 0);
    EXPECT_EQ(ZidarIre_NextLogFile(), 0);
    EXPECT_FALSE(Exists("nothing_s.TWS"));
}

TEST_F(LogSet, AccessLogIsScannedAndRewrittenOnEveryRun) {
    Write("live_log", Clf(7, 1) + Clf(7, 2));
    CopyText(settings.AccessLog, dir + "/live_log");
    Run();
    SetMtime("access_log_s.TWS", 1000000);
    Run();
    EXPECT_EQ(LogFilesScannedByInit(), 1);
    EXPECT_NE(Mtime("access_log_s.TWS"), 1000000);
    auto list = List();
    ASSERT_EQ(list.size(), 3u);  // archives first, then the live log
    EXPECT_EQ(list[2].name, Path("live_log"));
    EXPECT_EQ(list[2].last, Oct2000(7, 2));
}

TEST_F(LogSet, SameLogUnderAnotherNameIsListedOnce) {
    Write("access_log.3", Read("access_log.2"));
    Run();
    auto list = List();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].name, Path("access_log.2"));
}

TEST_F(LogSet, AlikeButDifferentLogsAreAllListed) {
    // Same size, same first and last time, other bytes: each is a log. A
    // hard link, a symbolic link and a byte-identical copy are the same log
    // under another name.
    std::string other = Read("access_log.2");
    other[other.find("/index.html")] = '_';
    Write("access_log.3", other);
    Write("access_log.4", Read("access_log.2"));
    ASSERT_EQ(link(Path("access_log.2").c_str(), Path("access_log.5").c_str()), 0);
    ASSERT_EQ(symlink(Path("access_log.3").c_str(), Path("access_log.6").c_str()), 0);
    Run();
    auto list = List();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[1].name, Path("access_log.2"));
    EXPECT_EQ(list[2].name, Path("access_log.3"));
    EXPECT_EQ(list[2].size, list[1].size);
    EXPECT_EQ(list[2].first, list[1].first);
    EXPECT_EQ(list[2].last, list[1].last);
    // The next run trusts both records without opening either (the names
    // kept out are not in the summary file, so they are looked at again and
    // kept out again).
    Run();
    list = List();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[2].name, Path("access_log.3"));
    EXPECT_EQ(LogFilesScannedByInit(), 3);  // access_log.4, .5 and .6
}

TEST_F(LogSet, OnlyRegularFilesAreLogs) {
    std::filesystem::create_directory(Path("access_log.dir"));
    ASSERT_EQ(mkfifo(Path("access_log.fifo").c_str(), 0600), 0);
    Write("elsewhere", Clf(8, 1));
    std::filesystem::create_symlink(Path("elsewhere"), Path("access_log.link"));
    std::filesystem::create_symlink(Path("missing"), Path("access_log.dangling"));
    Run();  // would hang on the FIFO if it were opened
    auto list = List();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[2].name, Path("access_log.link"));
    EXPECT_EQ(list[2].first, Oct2000(8, 1));
}

TEST_F(LogSet, PatternWithoutDirectoryGivesBareNames) {
    std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    CopyText(settings.LogsSpec, "access_log.*");
    Run();
    auto list = List();
    std::filesystem::current_path(before);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].name, "access_log.1");
    EXPECT_STREQ(settings.Summary, "summary");
    EXPECT_STREQ(SummaryFilename(), "summary.TWS");
    EXPECT_TRUE(Exists("summary.TWS"));
}

TEST_F(LogSet, GivenSummaryNameIsKept) {
    CopyText(settings.Summary, "spans");
    Run();
    EXPECT_STREQ(settings.Summary, "spans");
    EXPECT_TRUE(Exists("spans.TWS"));
}

// A file whose end holds no dated line for several windows of 2000 bytes.
TEST_F(LogSet, LastTimeIsSearchedFurtherBackWindowByWindow) {
    std::string filler;
    while (filler.size() < 5000) filler += "no date on this line at all\n";
    Write("access_log.1", Clf(1, 8) + Clf(1, 9) + filler);
    Write("access_log.2", Clf(5, 8));  // only one dated line: last = first
    Run();
    auto list = List();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].last, Oct2000(1, 9));
    EXPECT_EQ(list[1].first, Oct2000(5, 8));
    EXPECT_EQ(list[1].last, Oct2000(5, 8));
}

// The last dated line begins exactly where the last window begins.
TEST_F(LogSet, LineStartingAtTheWindowStartCounts) {
    std::string last = Clf(3, 10);
    std::string tail;
    while (tail.size() + 12 <= 2000 - last.size()) tail += "undated..x\n";  // 11 bytes
    tail += std::string(2000 - last.size() - tail.size() - 1, 'z') + "\n";
    ASSERT_EQ(last.size() + tail.size(), 2000u);
    Write("access_log.1", Clf(1, 8) + Clf(2, 9) + last + tail);
    Run();
    EXPECT_EQ(List()[0].last, Oct2000(3, 10));
}

TEST_F(LogSet, SpanOfAFileOutOfTimeOrderRunsFromItsEarlierEnd) {
    // The last line is dated before the first: the span is still the time
    // between them, so a range inside it reads the file.
    Write("access_log.1", Clf(3, 10) + Clf(1, 8) + Clf(2, 9) + Clf(1, 9));
    std::remove(Path("access_log.2").c_str());
    Run(Oct2000(2, 0), Oct2000(2, 23, 59, 59));
    auto list = List();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].first, Oct2000(1, 9));
    EXPECT_EQ(list[0].last, Oct2000(3, 10));
    EXPECT_EQ(ZidarIre_NextLogFile(), 1);
    ZidarIre_NextLogFile_Done();
}

TEST_F(LogSet, HeaderAndCommentLinesGiveNoTimes) {
    Write("access_log.1", "#Software: test\n!!LOG_FORMAT x\n" + Clf(1, 8) + Clf(2, 9) +
                              "# 10.0.0.1 - - [09/Oct/2000:00:00:00 -0700] \"GET /\" 200 1\n");
    Run();
    EXPECT_EQ(List()[0].first, Oct2000(1, 8));
    EXPECT_EQ(List()[0].last, Oct2000(2, 9));
}

TEST_F(LogSet, EmptyAndUndatedFilesAreListedButNeverRead) {
    Write("access_log.3", "");
    Write("access_log.4", "nothing here\nat all\n");
    Run();
    auto list = List();
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[2].size, 0u);
    EXPECT_EQ(list[3].first, 0);
    EXPECT_EQ(list[3].last, 0);
    int opened = 0;
    while (ZidarIre_NextLogFile()) ++opened;
    EXPECT_EQ(opened, 2);
    // Still listed; the empty file is not scanned again, the undated one is
    // (a newer reader may know its layout).
    Run();
    EXPECT_EQ(LogFilesScannedByInit(), 1);
}

struct RangeCase {
    const char* what;
    time_t start;
    time_t end;
    bool inRange;
};

TEST_F(LogSet, SpanBoundariesEqualToTheRangeEndsAreInRange) {
    const RangeCase cases[] = {
        {"last equals range start", Oct2000(3, 10), Oct2000(4, 0), true},
        {"first equals range end", Oct2000(0, 0), Oct2000(1, 8), true},
        {"range starts after last", Oct2000(3, 10) + 1, Oct2000(4, 0), false},
        {"range ends before first", Oct2000(0, 0), Oct2000(1, 8) - 1, false},
        {"range inside the span", Oct2000(2, 0), Oct2000(2, 1), true},
    };
    Write("access_log.2", "");  // leave one dated file
    for (const RangeCase& c : cases) {
        Run(c.start, c.end);
        EXPECT_EQ(ZidarIre_NextLogFile(), c.inRange ? 1 : 0) << c.what;
        EXPECT_EQ(ZidarIre_LogsInRange(), c.inRange ? 1 : 0) << c.what;
        ZidarIre_NextLogFile_Done();
        EXPECT_EQ(CurrentFile(), nullptr);
    }
}

TEST_F(LogSet, ThousandsOfMatches) {
    const int count = 3000;
    for (int i = 0; i < count; ++i) {
        char base[32];
        snprintf(base, sizeof base, "access_log.%04d", i);
        Write(base, Clf(1 + i / 1440 % 28, i / 60 % 24, i % 60));
    }
    std::filesystem::remove(Path("access_log.1"));
    std::filesystem::remove(Path("access_log.2"));
    Run();
    EXPECT_EQ(List().size(), static_cast<size_t>(count));
    EXPECT_EQ(SummaryRecords().size(), static_cast<size_t>(count));
    Run();
    EXPECT_EQ(LogFilesScannedByInit(), 0);
    EXPECT_EQ(List().size(), static_cast<size_t>(count));
}

// The cursor notes each file it meets, with its span and what became of it.
TEST_F(LogSet, NotesShowEachFileAndItsVerdict) {
    Write("access_log.3", "");
    settings.Debug = 1;
    Run(Oct2000(1, 0), Oct2000(1, 23, 59, 59));
    ASSERT_EQ(ZidarIre_NextLogFile(), 1);
    ASSERT_EQ(ZidarIre_NextLogFile(), 0);
    const std::vector<LogFileNote> notes = TakeLogFileNotes();
    const auto list = List();
    ASSERT_EQ(notes.size(), 3u);
    const LogFileVerdict verdicts[] = {LOG_FILE_IN_RANGE, LOG_FILE_OUT_OF_RANGE,
                                       LOG_FILE_NOT_A_LOG};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(notes[i].name, list[i].name);
        EXPECT_EQ(notes[i].size, list[i].size);
        EXPECT_EQ(notes[i].verdict, verdicts[i]) << i;
    }
    EXPECT_EQ(notes[0].first, list[0].first);
    EXPECT_EQ(notes[1].last, list[1].last);
    EXPECT_EQ(Output(), "");  // the page is written from the notes, elsewhere
}

TEST_F(LogSet, NoNotesWithNothingFound) {
    CopyText(settings.LogsSpec, dir + "/nothing.*");
    settings.Debug = 1;
    Run();
    EXPECT_EQ(ZidarIre_NextLogFile(), 0);
    EXPECT_TRUE(TakeLogFileNotes().empty());
}

TEST_F(LogSet, WithoutDebugNothingIsWritten) {
    Run(Oct2000(1, 0), Oct2000(9, 0));
    while (ZidarIre_NextLogFile()) {
    }
    EXPECT_EQ(Output(), "");
}

TEST_F(LogSet, UnreadableLogIsReportedListedAndSkipped) {
    chmod(Path("access_log.1").c_str(), 0);
    chmod(dir.c_str(), 0777);
    int status = RunUnprivileged(dir, [this] {
        ZidarIre_Init(settings, 0, INT32_MAX);
        if (!Output().empty()) return 1;
        const std::vector<std::string> unopenable = TakeUnopenableLogs();
        if (unopenable != std::vector<std::string>{Path("access_log.1")}) return 1;
        auto list = List();
        if (list.size() != 2 || list[0].first != 0 || list[0].last != 0) return 2;
        if (ZidarIre_NextLogFile() != 1 || ZidarIre_NextLogFile() != 0) return 3;
        return 0;
    });
    if (status == 77) GTEST_SKIP() << "no unprivileged account to test permissions with";
    EXPECT_EQ(status, 0);
    auto records = SummaryRecords();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0],
              std::to_string(Read("access_log.1").size()) + ",0,0," + Path("access_log.1"));
}

TEST_F(LogSet, GmtCorrectionMovesSpansWhenTheyAreOffered) {
    ZidarIre_SetFixGmt("1", LEVEL_FORM);
    setenv("TZ", "EST5", 1);
    tzset();
    time_t start = Oct2000(1, 8) - 5 * 3600, end = Oct2000(1, 8) - 5 * 3600;
    Run(start, end);  // the corrected first time is 03:00
    ASSERT_EQ(ZidarIre_NextLogFile(), 1);
    EXPECT_EQ(List()[0].first, start);
    // The summary keeps the uncorrected values.
    EXPECT_NE(SummaryRecords()[0].find("," + std::to_string(Oct2000(1, 8)) + ","),
              std::string::npos);
    unsetenv("TZ");
    tzset();
}

}  // namespace

namespace {

// The files handed over are read record by record, each with its own layout.
TEST_F(LogSet, FilesInRangeAreReadOneAfterTheOther) {
    Write("access_log.2",
          "#Software: Microsoft Internet Information Server 4.0\n"
          "#Fields: date time c-ip cs-uri-stem sc-status\n"
          "2000-10-05 08:00:00 10.0.0.2 /iis.html 200\n");
    settings.Debug = 1;
    Run(Oct2000(1, 0), Oct2000(9, 0));
    std::vector<std::string> urls;
    LogRecord record;
    while (ZidarIre_NextLogFile())
        while (ZidarIre_ParseNextLine(record)) urls.emplace_back(record.url);
    ZidarIre_NextLogFile_Done();
    EXPECT_EQ(urls,
              (std::vector<std::string>{"/index.html", "/index.html", "/index.html", "/iis.html"}));
    // The layout labels go with the note of the file they were given in.
    const std::vector<LogFileNote> notes = TakeLogFileNotes();
    ASSERT_EQ(notes.size(), 2u);
    ASSERT_EQ(notes[0].labels.size(), 1u);
    EXPECT_EQ(notes[0].labels[0].label, FORMAT_LABEL_CLF_ELF);
    ASSERT_EQ(notes[1].labels.size(), 1u);
    EXPECT_EQ(notes[1].labels[0].label, FORMAT_LABEL_W3C_IIS4);
}

}  // namespace

namespace {

// Full names hold 259 characters; a match whose full name would be longer is
// left out rather than cut into the name of some other file.
TEST_F(LogSet, FullNamesAtTheirCapacity) {
    std::string sub = Path(std::string(100, 'd'));
    std::filesystem::create_directory(sub);
    size_t room = TEXT_PATH - 1 - (sub.size() + 1);  // characters left for a base name
    ASSERT_GT(room, 10u);
    ASSERT_LT(room, 250u);
    std::string fits = "x" + std::string(room - 1, 'f');
    std::string tooLong = "x" + std::string(room, 'g');
    std::string shorter = "x" + std::string(room - 2, 'e');
    for (const std::string& base : {fits, tooLong, shorter}) {
        std::ofstream(sub + "/" + base) << Clf(1, 8);
        std::ofstream(sub + "/" + base, std::ios::app) << Clf(1, 9 + base.size() % 7);
    }
    CopyText(settings.LogsSpec, sub + "/x*");
    Run();
    auto list = List();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].name, sub + "/" + shorter);
    EXPECT_EQ(list[1].name, sub + "/" + fits);
    EXPECT_EQ(list[1].name.size(), static_cast<size_t>(TEXT_PATH - 1));
}

TEST_F(LogSet, SummaryNameTooLongForAPathMeansNoSummaryFile) {
    CopyText(settings.Summary, std::string(250, 's'));
    std::string deeper = Path(std::string(100, 'd'));
    std::filesystem::create_directory(deeper);
    std::ofstream(deeper + "/access_log.1") << Clf(1, 8);
    CopyText(settings.LogsSpec, deeper + "/access_log.*");
    Run();
    EXPECT_STREQ(SummaryFilename(), "");
    EXPECT_EQ(List().size(), 1u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(deeper), {}), 1);
    Run();
    EXPECT_EQ(LogFilesScannedByInit(), 1);
}

}  // namespace
