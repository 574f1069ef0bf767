// What the analysis pass tells its observer while it reads: each opened file
// with its place in the account's list, and every 1001 records the lines
// and bytes read so far, of all files and of the file in hand.
#include "analysis/pass_progress.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/pass_fixture.h"
#include "logs/gzip_fixture.h"

using namespace logtest;

namespace {

struct Seen {
    PassProgress now;
    std::string name;
    int keepAlivesBefore;  // records_read calls made before this one
};

struct Recorder {
    std::vector<Seen> calls;
    int keepAlives = 0;
};

void RecordProgress(void* context, const PassProgress& now) {
    Recorder& r = *static_cast<Recorder*>(context);
    r.calls.push_back({now, now.file_name ? now.file_name : "", r.keepAlives});
}

void CountKeepAlive(void* context) { ++static_cast<Recorder*>(context)->keepAlives; }

std::string Lines(int count, int mday) {
    std::string text;
    for (int i = 0; i < count; ++i) text += Clf(mday, 8 + i / 60 % 12, i % 60);
    return text;
}

class PassProgressTest : public PassTest {
   protected:
    void SetUp() override {
        PassTest::SetUp();
        Request({"date=10012000,10312000", "requests=1", "find=/", "subdirs=1",
                 "url=http://www.example.com"});
    }
    void Analyse(const PassObserver* observer) {
        do_bigass_analysis(settings, env, tallies, observer);
    }
};

// Three files: 1500 lines, one out of the range (never opened), and a gzip
// file of 600 lines. The second file's place is skipped; the counts run on
// across files, the file's own bytes start again at each file.
TEST_F(PassProgressTest, TellsEachOpenedFileAndTheCountsEvery1001Records) {
    const std::string first = Lines(1500, 1);
    const std::string third = Lines(600, 3);
    Write("access_log.1", first);
    std::string december = Clf(1, 8);
    december.replace(december.find("Oct"), 3, "Dec");
    Write("access_log.2", december);
    gztest::WriteBytes(Path("access_log.3"), gztest::Gzip(third));

    Recorder r;
    const PassObserver observer{CountKeepAlive, &r, RecordProgress, &r};
    Analyse(&observer);

    ASSERT_EQ(r.calls.size(), 4u);
    EXPECT_EQ(r.keepAlives, 2);  // after records 1001 and 2002
    const uint64_t firstSize = first.size();

    const Seen& open1 = r.calls[0];
    EXPECT_EQ(open1.now.file_index, 1);
    EXPECT_EQ(open1.now.file_count, 3);
    EXPECT_EQ(open1.name, Path("access_log.1"));
    EXPECT_EQ(open1.now.lines, 0u);
    EXPECT_EQ(open1.now.bytes, 0u);
    EXPECT_EQ(open1.now.file_size, firstSize);
    EXPECT_FALSE(open1.now.compressed);

    const Seen& tick1 = r.calls[1];
    EXPECT_EQ(tick1.now.file_index, 1);
    EXPECT_EQ(tick1.now.lines, 1001u);
    EXPECT_EQ(tick1.keepAlivesBefore, 1);  // the keep-alive goes first
    EXPECT_GT(tick1.now.file_bytes, 0u);
    EXPECT_LE(tick1.now.file_bytes, firstSize);
    EXPECT_EQ(tick1.now.bytes, tick1.now.file_bytes);

    const Seen& open3 = r.calls[2];
    EXPECT_EQ(open3.now.file_index, 3);
    EXPECT_EQ(open3.now.file_count, 3);
    EXPECT_EQ(open3.name, Path("access_log.3"));
    EXPECT_EQ(open3.now.lines, 1500u);
    EXPECT_EQ(open3.now.bytes, firstSize);
    EXPECT_EQ(open3.now.file_bytes, 0u);
    EXPECT_TRUE(open3.now.compressed);

    const Seen& tick2 = r.calls[3];
    EXPECT_EQ(tick2.now.file_index, 3);
    EXPECT_EQ(tick2.now.lines, 2002u);
    EXPECT_EQ(tick2.now.bytes, firstSize + tick2.now.file_bytes);
    EXPECT_GT(tick2.now.file_bytes, 0u);  // inflated bytes of the gzip file
    EXPECT_LE(tick2.now.file_bytes, third.size());

    EXPECT_EQ(tallies.Hits, 2100);  // the observer changes nothing counted
}

// Either callback may be left out.
TEST_F(PassProgressTest, ProgressAloneOrKeepAliveAlone) {
    Write("access_log.1", Lines(1001, 1));
    Recorder progressOnly;
    const PassObserver progress{nullptr, nullptr, RecordProgress, &progressOnly};
    Analyse(&progress);
    ASSERT_EQ(progressOnly.calls.size(), 2u);
    EXPECT_EQ(progressOnly.calls[1].now.lines, 1001u);
    EXPECT_EQ(progressOnly.calls[1].now.file_bytes, progressOnly.calls[1].now.file_size);

    ReleaseTallies(tallies);
    tallies = AnalysisTallies{};
    Recorder keepAliveOnly;
    const PassObserver keepAlive{CountKeepAlive, &keepAliveOnly, nullptr, nullptr};
    Analyse(&keepAlive);
    EXPECT_EQ(keepAliveOnly.keepAlives, 1);
    EXPECT_TRUE(keepAliveOnly.calls.empty());
}

}  // namespace
