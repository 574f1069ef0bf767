// The wire form of a tallies record: every field of the record travels, a
// record read back is written again to the same bytes and merges like the
// one written, and a cut or damaged text is refused.
#include "analysis/tally_wire.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "analysis/logs.h"
#include "analysis/record_loop.h"
#include "base/settings.h"
#include "logs/zidarire.h"
#include "tally/counted_memory.h"
#include "tally/list.h"
#include "tally/smart_memory.h"

namespace {

size_t AlignUp(size_t at, size_t align) { return (at + align - 1) / align * align; }

// Each span starts where the one before ends (after the padding its
// alignment asks for) and the last ends where the record does.
void ExpectSpansCover(std::vector<TallyFieldSpan> spans, size_t size, size_t align) {
    std::sort(spans.begin(), spans.end(),
              [](const TallyFieldSpan& a, const TallyFieldSpan& b) { return a.offset < b.offset; });
    size_t end = 0;
    for (const TallyFieldSpan& span : spans) {
        EXPECT_EQ(span.offset, AlignUp(end, span.align)) << "a field before offset " << span.offset;
        end = span.offset + span.size;
    }
    EXPECT_EQ(AlignUp(end, align), size);
}

// The fields the wire form visits cover the record: each one starts where
// the one before ends (after the padding its alignment asks for), so a
// field added to the record and not to the wire form leaves a gap here.
TEST(TallyWire, EveryFieldOfTheRecordTravels) {
    ExpectSpansCover(TallyWireFields(), sizeof(AnalysisTallies), alignof(AnalysisTallies));
}

// The same for the traffic tallies, whose fields travel or are listed as
// left out on purpose.
TEST(TallyWire, EveryFieldOfTheTrafficTalliesTravelsOrIsLeftOutOnPurpose) {
    ExpectSpansCover(TrafficWireFields(), sizeof(TrafficTallies), alignof(TrafficTallies));
}

class TallyWireRecord : public ::testing::Test {
   protected:
    void SetUp() override {
        StartCountedMemory();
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
        t.ReferrerList.rest = {7, 40, 3};  // entries a merger left behind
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
    EXPECT_EQ(ListDistinct(t.ReferrerList), 1 + 14);
    EXPECT_EQ(ListHits(t.ReferrerList), 2 + 80);
    EXPECT_EQ(t.ReferrerList.rest.subEntries, 6);
    EXPECT_EQ(back.ReferrerList.rest.entries, 0);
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

// Each day's hashes go to the share of their hash, however many shares
// get none of a day (a day of one host, a day of visitors alone): read back
// share by share, every day's sets are whole again and each share holds
// only hashes of its own.
TEST_F(TallyWireRecord, DaySetsSplitByHashComeBackWhole) {
    auto hash = [](uint64_t k) { return (k + 1) * 0x9e3779b97f4a7c15u; };
    TrafficTallies& x = t.Traffic;
    InsertHash(x.DayHosts[0], hash(0));
    InsertHash(x.Visits[0], hash(1));
    for (uint64_t k = 0; k < 3000; ++k) InsertHash(x.DayHosts[200], hash(k));
    for (uint64_t k = 0; k < 5000; ++k) InsertHash(x.Visits[200], hash(k + 7));
    for (uint64_t k = 0; k < 5; ++k) InsertHash(x.Visits[TRAFFIC_DAYS - 1], hash(k + 90000));
    for (const int parts : {1, 4, 13}) {
        SCOPED_TRACE(parts);
        std::vector<std::string> shares;
        WriteShares(t, parts, shares);
        ASSERT_EQ(shares.size(), static_cast<size_t>(parts));
        AnalysisTallies whole{};
        for (int p = 0; p < parts; ++p) {
            const std::string& share = shares[static_cast<size_t>(p)];
            AnalysisTallies one{};
            size_t pos = 0;
            ASSERT_TRUE(ReadShare(share.data(), share.size(), pos, one));
            EXPECT_EQ(pos, share.size());
            for (int day = 0; day < TRAFFIC_DAYS; ++day) {
                for (const HashSet64* set :
                     {&one.Traffic.DayHosts[day], &one.Traffic.Visits[day]}) {
                    for (size_t i = 0; i < set->capacity; ++i) {
                        if (set->keys[i] == 0) continue;
                        EXPECT_EQ(TrafficShareOf(set->keys[i], parts), p);
                    }
                }
            }
            FreeDetachedLists(one);
            pos = 0;
            ASSERT_TRUE(ReadShare(share.data(), share.size(), pos, whole));
        }
        for (int day = 0; day < TRAFFIC_DAYS; ++day) {
            const HashSet64* sets[2][2] = {{&x.DayHosts[day], &whole.Traffic.DayHosts[day]},
                                           {&x.Visits[day], &whole.Traffic.Visits[day]}};
            for (auto& [wrote, read] : sets) {
                ASSERT_EQ(read->size, wrote->size) << day;
                HashSet64 copy{};
                for (size_t i = 0; i < read->capacity; ++i)
                    if (read->keys[i] != 0) InsertHash(copy, read->keys[i]);
                for (size_t i = 0; i < wrote->capacity; ++i) {
                    if (wrote->keys[i] == 0) continue;
                    EXPECT_FALSE(InsertHash(copy, wrote->keys[i])) << day;
                }
                free(copy.keys);
            }
        }
        FreeDetachedLists(whole);
    }
}

// Shares merged into a counted record count each entry as merging the
// lists entry by entry does, over batches of entries and their sub-lists;
// the spelling counted first of a case-blind key is kept, and a share cut
// anywhere is refused.
TEST_F(TallyWireRecord, SharesMergeLikeTheirLists) {
    Fill();
    for (int i = 0; i < 70; ++i) {
        const std::string url = "/u" + std::to_string(i);
        for (int k = 0; k <= i % 3; ++k)
            add_item(&t.UrlList.head, t.UrlList.info, url.c_str(), nullptr, nullptr, 1);
        std::string sub = "http://r";
        sub += std::to_string(i % 4);
        std::string gone = "/bad";
        gone += std::to_string(i % 20);
        add_item(&t.BadUrlList.head, t.BadUrlList.info, gone.c_str(), sub.c_str(), nullptr, 0);
    }
    std::vector<std::string> shares;
    WriteShares(t, 2, shares);
    // The model: the lists merged entry by entry into lists of their own.
    TallyItem* urls = nullptr;
    TallyItem* bad = nullptr;
    ListInfo* urlsInfo = nullptr;
    ListInfo* badInfo = nullptr;
    init_list(&urls, &urlsInfo, "model urls");
    init_list(&bad, &badInfo, "model bad urls");
    AnalysisTallies merged{};
    RegisterTallyLists(merged);
    add_item(&merged.UrlList.head, merged.UrlList.info, "/INDEX.html", nullptr, nullptr, 1);
    add_item(&urls, urlsInfo, "/INDEX.html", nullptr, nullptr, 1);
    ShareMerge merge;
    for (int round = 0; round < 2; ++round) {
        merge_list(&urls, urlsInfo, t.UrlList.head, nullptr);
        merge_list(&bad, badInfo, t.BadUrlList.head, nullptr);
        merge.job = static_cast<uint32_t>(round) + 1;
        for (const std::string& share : shares) {
            size_t pos = 0;
            ASSERT_TRUE(MergeShare(share.data(), share.size(), pos, merged, merge));
            EXPECT_EQ(pos, share.size());
        }
    }
    // Each entry as "key:count", then its sub-list's, in SortList's order.
    auto rows = [](TallyItem** head) {
        std::vector<std::string> out;
        *head = SortList(*head);
        for (TallyItem* e = *head; e != nullptr; e = e->next) {
            std::string row = e->name;
            row += ":";
            row += std::to_string(e->count);
            e->sublist = SortList(e->sublist);
            for (TallyItem* sub = e->sublist; sub != nullptr; sub = sub->next) {
                row += " ";
                row += sub->name;
                row += ":";
                row += std::to_string(sub->count);
            }
            out.push_back(row);
        }
        return out;
    };
    const std::vector<std::string> urlRows = rows(&urls);
    EXPECT_EQ(rows(&merged.UrlList.head), urlRows);
    EXPECT_EQ(rows(&merged.BadUrlList.head), rows(&bad));
    EXPECT_EQ(urlRows.size(), 72u);  // the three spellings of /index.html are one
    EXPECT_NE(std::find(urlRows.begin(), urlRows.end(), "/INDEX.html:5"), urlRows.end());
    destroy(urls);
    destroy(bad);

    for (size_t cut = 0; cut < shares[0].size(); ++cut) {
        AnalysisTallies into{};
        RegisterTallyLists(into);
        size_t pos = 0;
        ShareMerge cutMerge;
        EXPECT_FALSE(MergeShare(shares[0].data(), cut, pos, into, cutMerge)) << cut;
        ReleaseTallies(into);
    }
    ReleaseTallies(merged);
}

// The traffic tallies of consecutive parts of a log sent in shares: each
// share merged over the parts in order (as a merger does), finished and read
// back, then adopted into the parts' merged counters, gives what one record
// counting every line gives: the distinct hosts and visitors of each day and
// of the range, and both tables in their sections' order, ties by key, with
// the spelling counted first. A merger keeps of its tables only what their
// sections can show: all rows, the first Top (cutting through the ties), or
// all for a percentage; the distinct counts stay the whole's.
TEST(TallyWireTraffic, SharesMergedOverThePartsGiveTheWhole) {
    ReportSettings s{};
    s.StatusCodes = s.Visitors = s.Methods = 1;
    s.BandwidthUrls.Enabled = 1;
    struct Row {
        std::string host, agent, url;
        int bytes, yday;
        bool robot;
    };
    std::vector<Row> rows;
    for (int i = 0; i < 3000; ++i) {
        // Days of 700 lines cross the parts' cuts; hosts come back on every
        // day; a URL's spelling changes with the round, the first part's
        // first; a hundred URLs and the robots tie.
        const int n = i % 250;
        std::string url = (i / 250) % 3 == 0 ? "/P" : "/p";
        url += std::to_string(n);
        std::string host = "h";
        host += std::to_string(i * 7 % 400);
        rows.push_back({host, "Agent " + std::to_string(i % 5), url, n < 100 ? 100 : i % 7,
                        60 + i / 700, i % 3 == 0});
    }
    auto count = [&](TrafficTallies& t, size_t from, size_t to) {
        for (size_t i = from; i < to; ++i) {
            Row& row = rows[i];
            LogRecord r{};
            r.host = row.host.data();
            r.agent = row.agent.data();
            r.url = row.url.data();
            r.method = const_cast<char*>("GET");
            r.protocol = const_cast<char*>("HTTP/1.1");
            r.status = 200;
            r.bytes = row.bytes;
            r.tm_yday = row.yday;
            CountTraffic(s, t, r);
            if (row.robot) {
                const std::string bot = "Bot/" + std::to_string(i % 40);
                CountRobotAgent(t, bot.data(), bot.size(), 10);
            }
        }
    };
    TrafficTallies whole{};
    count(whole, 0, rows.size());
    FlushTraffic(whole);
    const std::vector<const ByteCount*> urls = UrlsByBytes(whole);
    ASSERT_GT(urls.size(), 2u);
    EXPECT_EQ(urls[0]->bytes, urls[1]->bytes);  // the fixture has ties
    const std::vector<const ByteCount*> robots = RobotsByRequests(whole);
    ASSERT_GT(robots.size(), 7u);
    EXPECT_EQ(robots[0]->hits, robots[1]->hits);

    const SectionLimits kLimits[] = {{1, 0, 0, 0}, {1, 7, 0, 0}, {1, 40, 0, 1}};
    for (const SectionLimits& limits : kLimits) {
        SCOPED_TRACE(std::to_string(limits.Top) + (limits.TopIsPercent != 0 ? "%" : ""));
        s.BandwidthUrls = limits;
        s.Robots = limits;
        // The workers' side: counters without sets or tables, and three shares.
        constexpr int kShares = 3;
        const size_t cuts[] = {0, 1000, 2000, 3000};
        std::vector<std::string> counters;
        std::vector<std::vector<std::string>> shares;
        for (size_t part = 0; part + 1 < std::size(cuts); ++part) {
            AnalysisTallies t{};
            count(t.Traffic, cuts[part], cuts[part + 1]);
            FlushPending(t.Traffic);
            WriteTallies(t, counters.emplace_back(), false);
            WriteShares(t, kShares, shares.emplace_back());
            ReleaseTraffic(t.Traffic);
        }
        // The mergers' side, each share read back as the pass reads it.
        std::vector<TrafficTallies> finished(kShares);
        for (int p = 0; p < kShares; ++p) {
            AnalysisTallies merged{};
            ShareMerge merge;
            for (const std::vector<std::string>& part : shares) {
                size_t pos = 0;
                ASSERT_TRUE(MergeShare(part[p].data(), part[p].size(), pos, merged, merge));
                ++merge.job;
                EXPECT_EQ(pos, part[p].size());
            }
            FinishTrafficShare(merged.Traffic);
            KeepShownByteRows(s, merged.Traffic);
            EXPECT_GT(merged.Traffic.HostCount, 0u) << p;  // every share has some hosts
            std::string wire;
            WriteTallies(merged, wire);
            ReleaseTraffic(merged.Traffic);
            AnalysisTallies back{};
            size_t pos = 0;
            ASSERT_TRUE(ReadTallies(wire.data(), wire.size(), pos, back));
            std::swap(finished[p], back.Traffic);
            FreeDetachedLists(back);
        }
        // The pass's side.
        TrafficTallies counted{};
        for (const std::string& text : counters) {
            AnalysisTallies part{};
            size_t pos = 0;
            ASSERT_TRUE(ReadTallies(text.data(), text.size(), pos, part));
            MergeTraffic(counted, part.Traffic);
            FreeDetachedLists(part);
        }
        AdoptTrafficShares(counted, finished);
        FlushTraffic(counted);  // as the pass does once the workers are done

        EXPECT_EQ(counted.HostCount, whole.Hosts.size);
        EXPECT_EQ(counted.HostCount, whole.HostCount);
        EXPECT_EQ(counted.VisitorCount, whole.VisitorCount);
        for (int day = 0; day < TRAFFIC_DAYS; ++day) {
            EXPECT_EQ(counted.DailyHits[day], whole.DailyHits[day]) << day;
            EXPECT_EQ(counted.DailyHosts[day], whole.DailyHosts[day]) << day;
            EXPECT_EQ(counted.DailyVisitors[day], whole.DailyVisitors[day]) << day;
        }
        EXPECT_EQ(counted.StatusHits[200], 3000);
        EXPECT_EQ(counted.UrlBytesTotal, whole.UrlBytesTotal);
        EXPECT_EQ(counted.RobotHits, whole.RobotHits);
        EXPECT_EQ(ByteTableDistinct(counted.UrlBytes), whole.UrlBytes.size);
        EXPECT_EQ(ByteTableDistinct(counted.RobotAgents), whole.RobotAgents.size);
        // Each share keeps its first Top, so the whole's first Top are among them.
        const auto same = [&limits](const std::vector<const ByteCount*>& a,
                                    const std::vector<const ByteCount*>& b) {
            const size_t shown = limits.Top > 0 && limits.TopIsPercent == 0
                                     ? std::min(b.size(), static_cast<size_t>(limits.Top))
                                     : b.size();
            ASSERT_GE(a.size(), shown);
            if (shown == b.size()) {
                EXPECT_EQ(a.size(), b.size());
            }
            for (size_t i = 0; i < shown; ++i) {
                EXPECT_EQ(std::string(a[i]->key, a[i]->len), std::string(b[i]->key, b[i]->len))
                    << i;
                EXPECT_EQ(a[i]->bytes, b[i]->bytes) << i;
                EXPECT_EQ(a[i]->hits, b[i]->hits) << i;
            }
        };
        same(UrlsByBytes(counted), urls);
        same(RobotsByRequests(counted), robots);
        ReleaseTraffic(counted);
    }
    ReleaseTraffic(whole);
}

// A merger's table large enough that it asks for the rows' slots ahead
// counts the parts' rows as one record counting every line does: the
// spelling met first of a case-blind URL, the bytes and requests of both
// parts, ties by key; a cut of such a share is refused.
TEST(TallyWireTraffic, LargeTablesMergeLikeTheWhole) {
    ReportSettings s{};
    s.BandwidthUrls.Enabled = 1;
    constexpr int kUrls = 12000, kLines = 20000, kCut = 10000;
    auto url = [](int i) {
        // The second part meets the first part's URLs again spelled in
        // upper case.
        return std::string(i < kCut ? "/u" : "/U") + std::to_string(i % kUrls);
    };
    auto count = [&](TrafficTallies& t, int from, int to) {
        for (int i = from; i < to; ++i) {
            std::string text = url(i);
            LogRecord r{};
            r.url = text.data();
            r.status = 200;
            r.bytes = i % 3 == 0 ? 7 : 100;
            CountTraffic(s, t, r);
        }
    };
    TrafficTallies whole{};
    count(whole, 0, kLines);
    FlushTraffic(whole);
    ASSERT_EQ(whole.UrlBytes.size, static_cast<size_t>(kUrls));

    std::vector<std::string> shares;
    for (const auto& [from, to] : {std::pair{0, kCut}, std::pair{kCut, kLines}}) {
        AnalysisTallies t{};
        count(t.Traffic, from, to);
        FlushPending(t.Traffic);
        std::vector<std::string> one;
        WriteShares(t, 1, one);
        shares.push_back(one[0]);
        ReleaseTraffic(t.Traffic);
    }
    AnalysisTallies merged{};
    ShareMerge merge;
    for (const std::string& share : shares) {
        size_t pos = 0;
        ASSERT_TRUE(MergeShare(share.data(), share.size(), pos, merged, merge));
        ++merge.job;
    }
    FinishTrafficShare(merged.Traffic);
    const std::vector<const ByteCount*> a = UrlsByBytes(merged.Traffic);
    const std::vector<const ByteCount*> b = UrlsByBytes(whole);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        ASSERT_EQ(std::string(a[i]->key, a[i]->len), std::string(b[i]->key, b[i]->len)) << i;
        ASSERT_EQ(a[i]->bytes, b[i]->bytes) << i;
        ASSERT_EQ(a[i]->hits, b[i]->hits) << i;
    }
    ReleaseTraffic(merged.Traffic);
    FreeDetachedLists(merged);

    // Cut inside the second share's rows, after the first share was taken.
    const std::string& second = shares[1];
    for (size_t cut : {second.size() - 1, second.size() - 30, second.size() / 2 + 5}) {
        AnalysisTallies into{};
        ShareMerge cutMerge;
        size_t pos = 0;
        ASSERT_TRUE(MergeShare(shares[0].data(), shares[0].size(), pos, into, cutMerge));
        ++cutMerge.job;
        pos = 0;
        EXPECT_FALSE(MergeShare(second.data(), cut, pos, into, cutMerge)) << cut;
        ReleaseTraffic(into.Traffic);
        FreeDetachedLists(into);
    }
    ReleaseTraffic(whole);
}

// A merger takes the jobs' shares in the order the jobs end. Four jobs count
// keys of four spellings each (the spelling changes with the job, and each
// key is missing from one job, the first for some), into case-blind lists,
// a case-blind sub-list, an exact list whose sub-lists hold each spelling,
// a search list, the case-blind URL table (ties by bytes, so the spelling
// decides the order) and days that cross the jobs. Merged in every order,
// each share's record (sorted and finished as a merger finishes it) is the
// job-order one to the byte, and there every key is spelled as the lowest
// job that holds it spells it.
TEST(TallyWireMerge, SharesOfTheJobsMergeTheSameInEveryOrder) {
    constexpr int kJobs = 4;
    constexpr int kParts = 3;
    constexpr int kKeys = 40;
    ReportSettings s{};
    s.Visitors = 1;
    s.BandwidthUrls.Enabled = 1;  // case-blind URL table: FindCaseSensitive 0
    // Key k as job j spells it: lower, upper, capitalised or mixed.
    auto spell = [](std::string text, int job, int k) {
        const int how = (job + k) % 4;
        for (size_t i = 0; i < text.size(); ++i) {
            const bool up = how == 1 || (how == 2 && i == 1) || (how == 3 && i % 2 == 0);
            text[i] = static_cast<char>(up ? std::toupper(static_cast<unsigned char>(text[i]))
                                           : std::tolower(static_cast<unsigned char>(text[i])));
        }
        return text;
    };
    auto holds = [](int job, int k) { return k % kJobs != job; };
    std::vector<std::vector<std::string>> shares(kJobs);
    for (int job = 0; job < kJobs; ++job) {
        StartCountedMemory();
        AnalysisTallies t{};
        RegisterTallyLists(t);
        for (int i = 0; i < 240; ++i) {
            const int k = (i * 7 + job) % kKeys;
            if (!holds(job, k)) continue;
            const std::string url = spell("/page-" + std::to_string(k), job, k);
            const std::string ref = spell("http://ref.example/" + std::to_string(k), job, k);
            const std::string sub = spell("/from-" + std::to_string(i % 3), job, i);
            const std::string phrase = spell("word " + std::to_string(k), job, k);
            add_item(&t.UrlList.head, t.UrlList.info, url.c_str(), nullptr, nullptr, 1);
            add_item(&t.ReferrerList.head, t.ReferrerList.info, ref.c_str(), sub.c_str(), nullptr,
                     1);
            add_item(&t.BadUrlList.head, t.BadUrlList.info, ("/gone" + std::to_string(k)).c_str(),
                     ref.c_str(), nullptr, 0);
            add_item(&t.SearchLists[2].head, t.SearchLists[2].info, phrase.c_str(), nullptr,
                     nullptr, 1);
            std::string host = "h";  // (appended: GCC 12 misreads "h" + text)
            host += std::to_string(i * 13 % 50);
            LogRecord r{};
            r.host = const_cast<char*>(host.c_str());
            r.agent = const_cast<char*>(i % 2 == 0 ? "A" : "B");
            r.url = const_cast<char*>(url.c_str());
            r.status = 200;
            r.bytes = 100 + k % 5;
            r.tm_yday = 60 + job + i % 2;
            CountTraffic(s, t.Traffic, r);
            const std::string bot = "Bot/" + std::to_string(k % 6);
            CountRobotAgent(t.Traffic, bot.data(), bot.size(), 10);
        }
        FlushPending(t.Traffic);
        WriteShares(t, kParts, shares[static_cast<size_t>(job)]);
        ReleaseTallies(t);
    }
    // Part p of the jobs merged in the order given, then sorted and finished
    // as a merger sends it; names: the keys of its URL list and URL table.
    struct Merged {
        std::string text;
        std::vector<std::string> urls, urlBytes;
    };
    auto merge = [&](const std::vector<int>& order, int p) {
        StartCountedMemory();
        AnalysisTallies merged{};
        RegisterTallyLists(merged);
        ShareMerge m;
        for (int job : order) {
            const std::string& share = shares[static_cast<size_t>(job)][static_cast<size_t>(p)];
            size_t pos = 0;
            m.job = static_cast<uint32_t>(job);
            EXPECT_TRUE(MergeShare(share.data(), share.size(), pos, merged, m));
            EXPECT_EQ(pos, share.size());
        }
        const ShownPart all{SIZE_MAX, INT32_MIN};
        for (TallyList* l :
             {&merged.UrlList, &merged.ReferrerList, &merged.BadUrlList, &merged.SearchLists[2]})
            EXPECT_EQ(KeepShownRows(*l, all), nullptr);
        FinishTrafficShare(merged.Traffic);
        Merged out;
        WriteTallies(merged, out.text);
        for (const TallyItem* e = merged.UrlList.head; e != nullptr; e = e->next)
            out.urls.emplace_back(e->name);
        for (const ByteCount* row : UrlsByBytes(merged.Traffic))
            out.urlBytes.emplace_back(row->key, row->len);
        ReleaseTallies(merged);
        return out;
    };
    std::vector<std::string> urls, urlBytes;
    std::vector<Merged> inJobOrder;
    for (int p = 0; p < kParts; ++p) {
        inJobOrder.push_back(merge({0, 1, 2, 3}, p));
        urls.insert(urls.end(), inJobOrder.back().urls.begin(), inJobOrder.back().urls.end());
        urlBytes.insert(urlBytes.end(), inJobOrder.back().urlBytes.begin(),
                        inJobOrder.back().urlBytes.end());
    }
    std::vector<std::string> lowest;
    for (int k = 0; k < kKeys; ++k)
        lowest.push_back(spell("/page-" + std::to_string(k), holds(0, k) ? 0 : 1, k));
    for (std::vector<std::string>* names : {&lowest, &urls, &urlBytes})
        std::sort(names->begin(), names->end());
    EXPECT_EQ(urls, lowest);
    EXPECT_EQ(urlBytes, lowest);
    std::vector<int> order = {0, 1, 2, 3};
    while (std::next_permutation(order.begin(), order.end())) {
        for (int p = 0; p < kParts; ++p) {
            const Merged any = merge(order, p);
            EXPECT_TRUE(any.text == inJobOrder[static_cast<size_t>(p)].text)
                << "order " << order[0] << order[1] << order[2] << order[3] << ", part " << p;
        }
    }
}

}  // namespace
