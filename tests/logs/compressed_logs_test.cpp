// Rotated logs compressed with gzip, through the whole log reader: discovery
// and its spans, the summary file, the analysis pass's reading and its byte
// count, against the same logs uncompressed; and damaged archives in a set.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "logs/gzip_fixture.h"
#include "logs/line_reader.h"
#include "logs/log_fixture.h"
#include "logs/log_set.h"
#include "logs/zidarire.h"

namespace {

using gztest::Gzip;
using logtest::Clf;
using logtest::Entry;
using logtest::Oct2000;

struct Rec {
    std::string host, url;
    long long time;
    int status, bytes;
    bool operator==(const Rec&) const = default;
};

// CLF lines of one day, a minute apart from 00:00, and an undated line at
// the end, so that the last dated line is not the last line.
std::string Day(int mday, int lines) {
    std::string text;
    for (int i = 0; i < lines; ++i) text += Clf(mday, i / 60, i % 60);
    return text + "an undated line at the end\n";
}

class CompressedLogs : public logtest::LogDirTest {
   protected:
    // Every record of every file in range, as the analysis pass reads them,
    // and the bytes counted meanwhile.
    std::vector<Rec> ReadAll(double* counted = nullptr) {
        SuperLong before = ZidarIre_GetTotalLogBytesRead();
        std::vector<Rec> recs;
        LogRecord r;
        while (ZidarIre_NextLogFile())
            while (ZidarIre_ParseNextLine(r))
                recs.push_back({r.host ? r.host : "", r.url, r.time, r.status, r.bytes});
        ZidarIre_NextLogFile_Done();
        SuperLong after = ZidarIre_GetTotalLogBytesRead();
        if (counted)
            *counted = SuperLongToDouble(after.high, after.low) -
                       SuperLongToDouble(before.high, before.low);
        return recs;
    }
    uint32_t DiskSize(const std::string& base) const {
        return static_cast<uint32_t>(std::filesystem::file_size(Path(base)));
    }
};

TEST_F(CompressedLogs, SameRecordsSpansAndBytesAsTheLogsUncompressed) {
    const std::string day1 = Day(1, 200), day2 = Day(2, 300), day3 = Day(3, 400);
    // Compressed: logrotate's names; the oldest archive holds two members.
    Write("access_log.1", day3);
    Write("access_log.2.gz", Gzip(day2));
    Write("access_log.3.gz", Gzip(day1.substr(0, 5000)) + Gzip(day1.substr(5000)));
    std::filesystem::create_directory(Path("plain"));
    Write("plain/access_log.1", day3);
    Write("plain/access_log.2", day2);
    Write("plain/access_log.3", day1);

    Run();
    std::vector<Entry> zipped = List();
    double zippedBytes = 0;
    std::vector<Rec> zippedRecs = ReadAll(&zippedBytes);

    CopyText(settings.LogsSpec, dir + "/plain/access_log.*");
    settings.Summary[0] = '\0';
    Run();
    std::vector<Entry> plain = List();
    double plainBytes = 0;
    std::vector<Rec> plainRecs = ReadAll(&plainBytes);

    ASSERT_EQ(zipped.size(), 3u);
    ASSERT_EQ(plain.size(), 3u);
    const int32_t spans[3][2] = {
        {static_cast<int32_t>(Oct2000(3, 0)), static_cast<int32_t>(Oct2000(3, 6, 39))},
        {static_cast<int32_t>(Oct2000(2, 0)), static_cast<int32_t>(Oct2000(2, 4, 59))},
        {static_cast<int32_t>(Oct2000(1, 0)), static_cast<int32_t>(Oct2000(1, 3, 19))}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(zipped[i].first, spans[i][0]) << zipped[i].name;
        EXPECT_EQ(zipped[i].last, spans[i][1]) << zipped[i].name;
        EXPECT_EQ(plain[i].first, spans[i][0]) << plain[i].name;
        EXPECT_EQ(plain[i].last, spans[i][1]) << plain[i].name;
    }
    // The summary cache keeps the sizes on disk.
    EXPECT_EQ(zipped[1].size, DiskSize("access_log.2.gz"));
    EXPECT_EQ(zipped[2].size, DiskSize("access_log.3.gz"));
    EXPECT_LT(zipped[1].size, day2.size());

    ASSERT_EQ(plainRecs.size(), 900u);
    EXPECT_TRUE(zippedRecs == plainRecs);
    // Log bytes read are the bytes after decompression.
    EXPECT_EQ(zippedBytes, static_cast<double>(day1.size() + day2.size() + day3.size()));
    EXPECT_EQ(zippedBytes, plainBytes);
}

TEST_F(CompressedLogs, SecondRunTrustsTheSummaryAndOnlyTheRangeIsRead) {
    Write("access_log.1.gz", Gzip(Day(2, 100)));
    Write("access_log.2.gz", Gzip(Day(1, 100)));
    Run();
    EXPECT_EQ(LogFilesScannedByInit(), 2);
    auto first = List();
    Run(Oct2000(2, 0), Oct2000(2, 23, 59, 59));
    EXPECT_EQ(LogFilesScannedByInit(), 0);
    auto second = List();
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(second[0].first, first[0].first);
    EXPECT_EQ(second[0].last, first[0].last);
    EXPECT_EQ(second[1].last, first[1].last);
    auto recs = ReadAll();
    ASSERT_EQ(recs.size(), 100u);
    EXPECT_EQ(recs.front().time, Oct2000(2, 0));
    EXPECT_EQ(recs.back().time, Oct2000(2, 1, 39));
}

TEST_F(CompressedLogs, DamagedArchivesGiveWhatTheyHoldBeforeTheDamage) {
    const std::string whole = Day(4, 2000);
    const std::string gz = Gzip(whole);
    Write("access_log.1.gz", gz.substr(0, gz.size() / 2));  // cut mid-stream
    Write("access_log.2.gz", "");                           // zero-length
    Write("access_log.3.gz", Gzip(Day(3, 10)) + "not gzip data after the member\n");
    Write("access_log.4.gz", "\x1f\x8b\x07" + gz.substr(3));  // a header zlib refuses
    Write("access_log.5.gz", gztest::Corrupted(Gzip(Day(1, 2000))));
    Run();
    auto list = List();
    ASSERT_EQ(list.size(), 5u);

    // The cut archive: its span runs from its first line to the last dated
    // line before the cut.
    EXPECT_EQ(list[0].first, Oct2000(4, 0));
    EXPECT_GT(list[0].last, Oct2000(4, 0) + 500 * 60);
    EXPECT_LT(list[0].last, Oct2000(4, 0) + 2000 * 60);
    EXPECT_EQ(list[1].size, 0u);
    EXPECT_EQ(list[2].first, Oct2000(3, 0));
    EXPECT_EQ(list[2].last, Oct2000(3, 0, 9));
    EXPECT_EQ(list[3].first, 0);  // no dated line: never read
    EXPECT_EQ(list[3].last, 0);
    EXPECT_EQ(list[4].first, Oct2000(1, 0));

    auto recs = ReadAll();
    // The cut archive's records, in order, as logged, up to its span's end.
    size_t i = 0;
    for (; i < recs.size() && recs[i].time >= Oct2000(4, 0); ++i) {
        ASSERT_EQ(recs[i].time, Oct2000(4, 0) + static_cast<time_t>(i) * 60) << i;
        ASSERT_EQ(recs[i].url, "/index.html");
    }
    EXPECT_GT(i, 500u);
    EXPECT_GE(recs[i - 1].time + 60, list[0].last);
    // Then the ten of the archive with garbage after it.
    ASSERT_GE(recs.size(), i + 10);
    for (int k = 0; k < 10; ++k) EXPECT_EQ(recs[i + k].time, Oct2000(3, 0, k));
    // The corrupt archive's records before the damage follow.
    ASSERT_GT(recs.size(), i + 10 + 100);
    EXPECT_EQ(recs[i + 10].time, Oct2000(1, 0));
}

TEST_F(CompressedLogs, IisCommaSampleHasItsSpanAndRecords) {
    // Two-digit years: "03/20/01" is 20 March 2001, in the span scan and in
    // the records, plain and compressed.
    std::ifstream in(std::string(TW_TEST_DATA_DIR) + "/logs/corpus/brianary-ex010320.log",
                     std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    Write("access_log.1", s.str());
    Write("access_log.2.gz", Gzip(s.str()));
    struct tm t = {};
    t.tm_year = 101;
    t.tm_mon = 2;
    t.tm_mday = 20;
    t.tm_hour = 7;
    t.tm_min = 55;
    t.tm_sec = 20;
    t.tm_isdst = -1;
    const time_t first = mktime(&t);
    Run();
    auto list = List();
    ASSERT_EQ(list.size(), 2u);
    for (const auto& e : list) {
        EXPECT_EQ(e.first, first) << e.name;
        EXPECT_EQ(e.last, first + 120) << e.name;
    }
    auto recs = ReadAll();
    ASSERT_EQ(recs.size(), 4u);
    for (size_t k = 0; k < 4; ++k) EXPECT_EQ(recs[k].time, first + (k % 2) * 120) << k;
    EXPECT_EQ(recs[0].url, "/DeptLogo.gif?-,");
    EXPECT_EQ(recs[1].url, "/style.css?-,");
    EXPECT_TRUE(recs[2] == recs[0]);
}

}  // namespace
