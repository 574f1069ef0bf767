// Rotated logs compressed with bzip2, xz and zstd (and gzip, the reference)
// read through the whole log reader, by their magic numbers whatever their
// names: the same records, spans and byte counts as the logs uncompressed,
// and the records before the damage of a damaged archive.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "logs/compress_fixture.h"
#include "logs/line_reader.h"
#include "logs/log_fixture.h"
#include "logs/log_set.h"
#include "logs/zidarire.h"

namespace {

using logtest::Clf;
using logtest::Entry;
using logtest::Oct2000;
using ztest::Kind;
using ztest::Pack;

constexpr Kind kKinds[] = {Kind::kGzip, Kind::kBzip2, Kind::kXz, Kind::kZstd};

// CLF lines of one day, a minute apart from 00:00, and an undated line.
std::string Day(int mday, int lines) {
    std::string text;
    for (int i = 0; i < lines; ++i) text += Clf(mday, i / 60, i % 60);
    return text + "an undated line at the end\n";
}

class ArchiveFormats : public logtest::LogDirTest {
   protected:
    std::vector<long long> ReadTimes(double* counted = nullptr) {
        SuperLong before = ZidarIre_GetTotalLogBytesRead();
        std::vector<long long> times;
        LogRecord r;
        while (ZidarIre_NextLogFile())
            while (ZidarIre_ParseNextLine(r)) times.push_back(static_cast<long long>(r.time));
        ZidarIre_NextLogFile_Done();
        SuperLong after = ZidarIre_GetTotalLogBytesRead();
        if (counted)
            *counted = SuperLongToDouble(after.high, after.low) -
                       SuperLongToDouble(before.high, before.low);
        return times;
    }
    void Clear() {
        for (const auto& e : std::filesystem::directory_iterator(dir))
            std::filesystem::remove_all(e.path());
        settings.Summary[0] = '\0';
    }
};

TEST_F(ArchiveFormats, SameRecordsSpansAndBytesAsTheLogsUncompressed) {
    const std::string day1 = Day(1, 200), day2 = Day(2, 300);
    for (Kind kind : kKinds) {
        SCOPED_TRACE(ztest::Suffix(kind));
        Clear();
        Write("access_log.1", day2);
        // Two streams one after the other, under a name that says nothing.
        Write("access_log.2", Pack(kind, day1.substr(0, 5000)) + Pack(kind, day1.substr(5000)));
        Run();
        std::vector<Entry> list = List();
        ASSERT_EQ(list.size(), 2u);
        EXPECT_EQ(list[1].first, Oct2000(1, 0));
        EXPECT_EQ(list[1].last, Oct2000(1, 3, 19));
        EXPECT_LT(list[1].size, day1.size());
        double counted = 0;
        std::vector<long long> times = ReadTimes(&counted);
        ASSERT_EQ(times.size(), 500u);
        for (size_t i = 0; i < 300; ++i) EXPECT_EQ(times[i], Oct2000(2, 0) + 60 * i);
        for (size_t i = 0; i < 200; ++i) EXPECT_EQ(times[300 + i], Oct2000(1, 0) + 60 * i);
        EXPECT_EQ(counted, static_cast<double>(day1.size() + day2.size()));
    }
}

TEST_F(ArchiveFormats, DamagedArchivesGiveWhatTheyHoldBeforeTheDamage) {
    // Big enough for several blocks of every kind (bzip2's are 900 kB).
    const std::string whole = Day(4, 40000);
    for (Kind kind : kKinds) {
        SCOPED_TRACE(ztest::Suffix(kind));
        const std::string packed = Pack(kind, whole);
        struct Case {
            const char* what;
            std::string bytes;
            bool all;  // every record is there
        } cases[] = {
            {"cut", packed.substr(0, packed.size() * 3 / 4), false},
            {"garbage after", packed + "not compressed data after the stream\n", true},
            // A flipped byte may decode to other text before it is noticed:
            // only the records well before it are sure.
            {"corrupt",
             [&] {
                 std::string b = packed;
                 b[b.size() * 3 / 4] = static_cast<char>(~b[b.size() * 3 / 4]);
                 return b;
             }(),
             false},
            {"header only", packed.substr(0, 12), false},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            Clear();
            Write("access_log.1", c.bytes);
            Run();
            std::vector<long long> times = ReadTimes();
            // The records come in order, as logged, from the first on.
            const bool corrupt = std::string(c.what) == "corrupt";
            for (size_t i = 0; i < times.size() && (!corrupt || i < 10000); ++i)
                ASSERT_EQ(times[i], Oct2000(4, 0) + 60 * static_cast<long long>(i)) << i;
            if (c.all) {
                EXPECT_EQ(times.size(), 40000u);
            } else {
                EXPECT_LT(times.size(), 40000u);
            }
            // Damage three quarters in: what came before it is read.
            if (c.bytes.size() > packed.size() / 2) {
                EXPECT_GT(times.size(), 10000u);
            }
        }
    }
}

TEST_F(ArchiveFormats, HugeRatioIsReadThroughFixedBuffers) {
    // 8 MiB of NUL bytes without a line end, and 8 MiB of lines: each
    // archive a few kilobytes; both counted in full, the long line dropped.
    const size_t size = size_t{8} << 20;
    std::string lines;
    lines.reserve(size);
    while (lines.size() < size) lines += "GET /index.html\n";
    lines.resize(size);
    const std::string nuls(size, '\0');
    for (Kind kind : {Kind::kBzip2, Kind::kXz, Kind::kZstd}) {
        SCOPED_TRACE(ztest::Suffix(kind));
        for (const std::string* data : {&nuls, static_cast<const std::string*>(&lines)}) {
            const std::string packed = Pack(kind, *data);
            EXPECT_LT(packed.size(), size / 200);
            const std::string path = Path("huge");
            Write("huge", packed);
            ASSERT_TRUE(OpenCurrentFile(path.c_str(), "rb"));
            EXPECT_TRUE(CurrentFileIsCompressed());
            SuperLong before = ZidarIre_GetTotalLogBytesRead();
            size_t n = 0;
            for (ReadLineFromBigBuf(); LineLen() != 0; ReadLineFromBigBuf()) ++n;
            SuperLong after = ZidarIre_GetTotalLogBytesRead();
            CloseCurrentFile();
            EXPECT_EQ(n, data == &nuls ? 0u : size / 16);
            EXPECT_EQ(SuperLongToDouble(after.high, after.low) -
                          SuperLongToDouble(before.high, before.low),
                      static_cast<double>(size));
        }
    }
}

TEST_F(ArchiveFormats, PlainLogsThatBeginLikeAMagicNumberStayPlain) {
    // A first byte or three of a magic number, then ordinary text.
    for (const char* start : {"B", "BZh", "BZhx", "\x28\xb5",
                              "\xfd"
                              "7z"}) {
        Clear();
        Write("access_log.1", std::string(start) + "\n" + Day(1, 5));
        Run();
        EXPECT_EQ(ReadTimes().size(), 5u) << start;
    }
}

}  // namespace
