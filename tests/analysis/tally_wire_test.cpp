// The wire form of a tallies record: every field of the record travels, a
// record read back is written again to the same bytes and merges like the
// one written, and a cut or damaged text is refused.
#include "analysis/tally_wire.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "analysis/logs.h"
#include "analysis/record_loop.h"
#include "base/settings.h"
#include "tally/list.h"
#include "tally/smart_memory.h"

namespace {

size_t AlignUp(size_t at, size_t align) { return (at + align - 1) / align * align; }

// The fields the wire form visits cover the record: each one starts where
// the one before ends (after the padding its alignment asks for), so a
// field added to the record and not to the wire form leaves a gap here.
TEST(TallyWire, EveryFieldOfTheRecordTravels) {
    std::vector<TallyFieldSpan> spans = TallyWireFields();
    std::sort(spans.begin(), spans.end(),
              [](const TallyFieldSpan& a, const TallyFieldSpan& b) { return a.offset < b.offset; });
    size_t end = 0;
    for (const TallyFieldSpan& span : spans) {
        EXPECT_EQ(span.offset, AlignUp(end, span.align)) << "a field before offset " << span.offset;
        end = span.offset + span.size;
    }
    EXPECT_EQ(AlignUp(end, alignof(AnalysisTallies)), sizeof(AnalysisTallies));
}

class TallyWireRecord : public ::testing::Test {
   protected:
    void SetUp() override {
        ReportSettings settings{};
        settings.SmartMemoryEnabled = 1;
        settings.SmartMemoryKeepEntries = 100;
        settings.SmartMemoryReclaimSize = 1000;
        gListInfo = {nullptr, nullptr};
        smart_memory_init(settings);
        RegisterTallyLists(t);
    }
    void TearDown() override { ReleaseTallies(t); }

    // Every field set, to values that differ from one another.
    void Fill() {
        add_item(&t.UrlList.head, t.UrlList.info, "/Index.html", nullptr, nullptr, 1);
        add_item(&t.UrlList.head, t.UrlList.info, "/index.HTML", nullptr, nullptr, 1);
        add_item(&t.UrlList.head, t.UrlList.info, "/b", nullptr, nullptr, 1);
        add_item(&t.BadUrlList.head, t.BadUrlList.info, "/gone", "http://r.example/", nullptr, 0);
        add_item(&t.BadUrlList.head, t.BadUrlList.info, "/gone", "http://s.example/", nullptr, 0);
        for (TallyList* l : {&t.ReferrerList, &t.BrowserList, &t.BadReferrerList, &t.DomainList,
                             &t.DomainTypeList, &t.SearchLists[0], &t.SearchLists[30]})
            add_item(&l->head, l->info, l->info->title, nullptr, nullptr, 0);
        int32_t* counters[] = {&t.Hits,       &t.UrlHits,        &t.ReferralHits, &t.BrowserHits,
                               &t.DomainHits, &t.DomainTypeHits, &t.SearchHits,   &t.MsieCount,
                               &t.NavCount,   &t.DailyTotal,     &t.WeekdayTotal, &t.HourlyTotal};
        int32_t n = 1;
        for (int32_t* c : counters) *c = n++;
        for (int32_t& d : t.DailyHits) d = n++;
        for (int32_t& d : t.WeekdayHits) d = n++;
        for (int32_t& d : t.HourlyHits) d = n++;
        t.Bytes = {3, 999};
        t.LogBytesRead = {1, 12345};
        t.RangeStart = 1000;
        t.RangeEnd = 2000;
        t.DnsMode = 2;
        t.StartTime = 3000;
        t.LogsInRange = 1;
        t.Memory = {256, 512, 768, 1024, {t.UrlList.info->title}};
        LogFileNote& note = t.Files.emplace_back();
        std::strcpy(note.name, "logs/access.log");
        note.size = 77;
        note.first = 11;
        note.last = 22;
        note.verdict = LOG_FILE_IN_RANGE;
        note.labels = {{FORMAT_LABEL_CLF_ELF, 1}, {FORMAT_LABEL_NETSCAPE, 2}};
        t.UnopenableLogs = {"logs/locked.log"};
        std::strcpy(t.SpecifiedFormat, "Shmw1qrc");
        for (int32_t& f : t.Families.requests) f = n++;
        t.Families.total = n++;
        t.Lines = {1234, 56};
        t.NoLogReadable = true;
        t.UnreadableLogCount = 9;
        t.UnreadableLogNames = {"logs/a.bin", "logs/b.bin"};
        FillTraffic(t.Traffic, n);
    }

    // Counters, day sets of hosts and visitors, and both byte tables.
    static void FillTraffic(TrafficTallies& x, int32_t& n) {
        for (int32_t& c : x.StatusHits) c = n++;
        x.StatusOther = n++;
        x.StatusTotal = n++;
        for (uint64_t key = 1; key <= 300; ++key) {
            InsertHash(x.DayHosts[key % 3], key * 0x9e3779b97f4a7c15u);
            InsertHash(x.Visits[key % 5], key * 0xc2b2ae3d27d4eb4fu);
        }
        x.VisitorCount = 300;
        for (int day = 0; day < TRAFFIC_DAYS; ++day) {
            x.DailyHits[day] = n++;
            x.DailyHosts[day] = static_cast<int32_t>(x.DayHosts[day].size);
            x.DailyVisitors[day] = static_cast<int32_t>(x.Visits[day].size);
        }
        x.VisitorHits = n++;
        x.UrlBytes.fold = 1;
        AddByteCount(x.UrlBytes, "/Big.iso", 8, 77, 5000000000u, 3);
        AddByteCount(x.UrlBytes, "/small", 6, 78, 10, 1);
        x.UrlBytesTotal = 5000000010u;
        AddByteCount(x.RobotAgents, "Googlebot/2.1", 13, 79, 400, 4);
        x.RobotHits = 4;
        x.RobotBytes = 400;
        for (int32_t& c : x.MethodHits) c = n++;
        for (int32_t& c : x.ProtocolHits) c = n++;
        x.MethodTotal = n++;
        x.NoRequestLine = n++;
        FlushTraffic(x);
    }

    AnalysisTallies t{};
};

TEST_F(TallyWireRecord, ReadBackWritesTheSameBytesAndMergesAlike) {
    Fill();
    std::string wire;
    WriteTallies(t, wire);
    AnalysisTallies back{};
    size_t pos = 0;
    ASSERT_TRUE(ReadTallies(wire.data(), wire.size(), pos, back));
    EXPECT_EQ(pos, wire.size());
    std::string again;
    WriteTallies(back, again);
    EXPECT_EQ(again, wire);

    // Merged into the record it came from: every count doubles, the
    // spelling first counted stays.
    MergeTallies(t, back);
    EXPECT_EQ(t.Hits, 2);
    EXPECT_EQ(list_length(t.UrlList.head), 2);
    EXPECT_EQ(TotalList(t.UrlList.head), 6);
    bool firstSpelling = false;
    for (const TallyItem* item = t.UrlList.head; item; item = item->next)
        firstSpelling = firstSpelling || std::strcmp(item->name, "/Index.html") == 0;
    EXPECT_TRUE(firstSpelling);
    EXPECT_EQ(TotalList(t.BadUrlList.head->sublist), 4);
    EXPECT_EQ(back.UrlList.head, nullptr);  // merged entries are freed
    EXPECT_EQ(t.Families.requests[0], 2 * back.Families.requests[0]);
    EXPECT_EQ(t.Lines.linesRead, 2468u);
    EXPECT_EQ(t.Lines.linesNotUnderstood, 112u);

    // The traffic tallies: counts double, the same hosts and visitors
    // merge into themselves, byte counts add up.
    const TrafficTallies& x = t.Traffic;
    EXPECT_EQ(x.StatusHits[200], 2 * back.Traffic.StatusHits[200]);
    EXPECT_EQ(x.DayHosts[0].size, 100u);
    EXPECT_EQ(x.DailyHosts[1], 100);
    EXPECT_EQ(x.Hosts.size, 300u);
    EXPECT_EQ(x.VisitorCount, 300);
    EXPECT_EQ(x.MethodTotal, 2 * back.Traffic.MethodTotal);
    const std::vector<const ByteCount*> urls = UrlsByBytes(x);
    ASSERT_EQ(urls.size(), 2u);
    EXPECT_STREQ(urls[0]->key, "/Big.iso");
    EXPECT_EQ(urls[0]->bytes, 10000000000u);
    EXPECT_EQ(urls[0]->hits, 6);
    EXPECT_EQ(x.UrlBytes.fold, 1);
    const std::vector<const ByteCount*> robots = RobotsByRequests(x);
    ASSERT_EQ(robots.size(), 1u);
    EXPECT_EQ(robots[0]->hits, 8);
    EXPECT_EQ(x.RobotBytes, 800u);
}

TEST_F(TallyWireRecord, CutOrDamagedTextIsRefused) {
    Fill();
    std::string wire;
    WriteTallies(t, wire);
    for (size_t cut = 0; cut < wire.size(); ++cut) {
        AnalysisTallies back{};
        size_t pos = 0;
        EXPECT_FALSE(ReadTallies(wire.data(), cut, pos, back)) << cut;
        FreeDetachedLists(back);
    }
    // A huge element count is damage, not a reason to allocate.
    std::string damaged = wire;
    const uint32_t huge = 0xffffffffu;
    std::memcpy(damaged.data(), &huge, sizeof huge);
    AnalysisTallies back{};
    size_t pos = 0;
    EXPECT_FALSE(ReadTallies(damaged.data(), damaged.size(), pos, back));
    FreeDetachedLists(back);
}

// The shares of a record hold each entry once, in the share of its key
// (both spellings of a case-blind key in the same one), and read back
// together they are the record's lists.
TEST_F(TallyWireRecord, SharesHoldEveryEntryOnce) {
    Fill();
    std::vector<std::string> shares;
    WriteShares(t, 3, shares);
    ASSERT_EQ(shares.size(), 3u);
    EXPECT_EQ(WireShareOf("/Index.html", 11, 1, 3), WireShareOf("/index.HTML", 11, 1, 3));
    AnalysisTallies back{};
    for (const std::string& share : shares) {
        size_t pos = 0;
        ASSERT_TRUE(ReadShare(share.data(), share.size(), pos, back));
        EXPECT_EQ(pos, share.size());
    }
    EXPECT_EQ(back.Hits, 0);  // the counters are not in the shares
    EXPECT_EQ(TotalList(back.UrlList.head), TotalList(t.UrlList.head));
    EXPECT_EQ(list_length(back.UrlList.head), list_length(t.UrlList.head));
    EXPECT_EQ(TotalList(back.BadUrlList.head->sublist), 2);
    EXPECT_EQ(list_length(back.SearchLists[30].head), 1);
    FreeDetachedLists(back);
}

}  // namespace
