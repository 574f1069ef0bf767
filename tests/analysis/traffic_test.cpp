#include "analysis/traffic.h"

#include <gtest/gtest.h>
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/settings.h"
#include "intake/fresh_settings.h"
#include "logs/zidarire.h"
#include "tally/list.h"

namespace {

// A record's texts, kept alive for the record that points at them.
struct Line {
    std::string host, agent, url, method, protocol;
    int status;
    int bytes;
    int yday;
};

struct TrafficTest : FreshSettings {
    TrafficTallies t{};
    void SetUp() override {
        FreshSettings::SetUp();
        s.StatusCodes = 1;
        s.Visitors = 1;
        s.BandwidthUrls.Enabled = 1;
        s.Methods = 1;
    }
    void TearDown() override {
        ReleaseTraffic(t);
        FreshSettings::TearDown();
    }
    static void Count(const ReportSettings& settings, TrafficTallies& into,
                      std::vector<Line> lines) {
        for (Line& l : lines) {
            LogRecord r{};
            r.host = l.host.empty() ? nullptr : l.host.data();
            r.agent = l.agent.empty() ? nullptr : l.agent.data();
            r.url = l.url.data();
            r.method = l.method.empty() ? nullptr : l.method.data();
            r.protocol = l.protocol.empty() ? nullptr : l.protocol.data();
            r.status = l.status;
            r.bytes = l.bytes;
            r.tm_yday = l.yday;
            CountTraffic(settings, into, r);
        }
        FlushTraffic(into);
    }
    static std::vector<Line> Sample() {
        return {
            {"a.example", "Agent A", "/index.html", "GET", "HTTP/1.1", 200, 1000, 10},
            {"a.example", "Agent A", "/index.html?x=1", "GET", "HTTP/1.1", 304, 0, 10},
            {"a.example", "Agent B", "/INDEX.html", "POST", "HTTP/1.0", 500, 50, 10},
            {"b.example", "Agent A", "/big.zip", "HEAD", "HTTP/2.0", 206, 500000, 11},
            {"a.example", "Agent A", "/big.zip", "BREW", "HTCPCP/1.0", 418, -1, 11},
            {"", "", "/anon", "GET", "", 1234, 10, 11},
            {"c.example", "", "/weird", "", "", -5, 10, 400},
        };
    }
};

TEST_F(TrafficTest, CountsStatusesVisitorsBytesAndMethods) {
    Count(s, t, Sample());
    EXPECT_EQ(t.StatusTotal, 7);
    EXPECT_EQ(t.StatusHits[200], 1);
    EXPECT_EQ(t.StatusHits[418], 1);
    EXPECT_EQ(t.StatusOther, 2);  // 1234 and -5

    // Hosts a, b, c; visitors (a,A,10) (a,B,10) (b,A,11) (a,A,11) (c,-,0).
    EXPECT_EQ(t.Hosts.size, 3u);
    EXPECT_EQ(t.VisitorCount, 5);
    EXPECT_EQ(t.VisitorHits, 6);
    EXPECT_EQ(t.DailyHits[10], 3);
    EXPECT_EQ(t.DailyHosts[10], 1);
    EXPECT_EQ(t.DailyVisitors[10], 2);
    EXPECT_EQ(t.DailyHosts[11], 2);
    EXPECT_EQ(t.DailyVisitors[11], 2);
    EXPECT_EQ(t.DailyVisitors[0], 1);  // a day out of range counts on day 0

    // Case-blind URLs without their query, as the Top URLs list keys them.
    const std::vector<const ByteCount*> rows = UrlsByBytes(t);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(std::string(rows[0]->key), "/big.zip");
    EXPECT_EQ(rows[0]->bytes, 500000u);
    EXPECT_EQ(rows[0]->hits, 2);
    EXPECT_EQ(std::string(rows[1]->key), "/index.html");
    EXPECT_EQ(rows[1]->bytes, 1050u);
    EXPECT_EQ(rows[1]->hits, 3);
    EXPECT_EQ(t.UrlBytesTotal, 501070u);

    EXPECT_EQ(t.MethodTotal, 6);
    EXPECT_EQ(t.NoRequestLine, 1);
    EXPECT_EQ(t.MethodHits[0], 3);             // GET
    EXPECT_EQ(t.MethodHits[METHOD_OTHER], 1);  // BREW
    EXPECT_EQ(t.ProtocolHits[2], 2);           // HTTP/1.1
    EXPECT_EQ(t.ProtocolHits[PROTOCOL_OTHER], 1);
    EXPECT_EQ(t.ProtocolHits[PROTOCOL_NONE], 1);
    EXPECT_STREQ(MethodName(METHOD_OTHER), "Other");
    EXPECT_STREQ(ProtocolName(4), "HTTP/2.0");
}

// Host and agent lengths handed in by a caller that measured them (a host
// up to a work copy's room, an agent whole) count the visitors that
// measuring them here counts, also where two long hosts or agents differ only
// past a key's length.
TEST_F(TrafficTest, GivenLengthsCountTheVisitorsMeasuringCounts) {
    const std::string longHost = std::string(LIST_KEY_MAX, 'h');
    const std::string longAgent = std::string(LIST_KEY_MAX + 5, 'a');
    std::vector<Line> lines = {
        {"a.example", "Agent A", "/", "GET", "HTTP/1.1", 200, 1, 10},
        {"a.example", "Agent B", "/", "GET", "HTTP/1.1", 200, 1, 10},
        {longHost + "x", "Agent A", "/", "GET", "HTTP/1.1", 200, 1, 10},
        {longHost + "y", "Agent A", "/", "GET", "HTTP/1.1", 200, 1, 10},
        {"b.example", longAgent + "x", "/", "GET", "HTTP/1.1", 200, 1, 11},
        {"b.example", longAgent + "y", "/", "GET", "HTTP/1.1", 200, 1, 11},
        {"b.example", "", "/", "GET", "HTTP/1.1", 200, 1, 11},
    };
    TrafficTallies measured{};
    for (bool given : {false, true}) {
        TrafficTallies& into = given ? t : measured;
        for (Line& l : lines) {
            LogRecord r{};
            r.host = l.host.data();
            r.agent = l.agent.empty() ? nullptr : l.agent.data();
            r.url = l.url.data();
            r.tm_yday = l.yday;
            const size_t agentLen = l.agent.size() > LIST_KEY_MAX ? LIST_KEY_MAX : l.agent.size();
            const size_t hostLen = strnlen(r.host, 244);
            CountVisitor(s, into, r, r.host, given ? agentLen : LIST_KEY_MEASURE,
                         given ? hostLen : LIST_KEY_MEASURE);
        }
        FlushTraffic(into);
    }
    EXPECT_EQ(measured.VisitorCount, 5);  // the long hosts and agents are cut alike
    EXPECT_EQ(t.VisitorCount, measured.VisitorCount);
    EXPECT_EQ(t.Hosts.size, measured.Hosts.size);
    EXPECT_EQ(t.DailyVisitors[10], measured.DailyVisitors[10]);
    EXPECT_EQ(t.DailyVisitors[11], measured.DailyVisitors[11]);
    ReleaseTraffic(measured);
}

// The URL bytes wait a record or two before they reach the table: a URL met
// again one, two or three records later, the last two records of the run
// and a table that grows between counts still add every byte, and a
// case-blind table keeps the spelling met first.
TEST_F(TrafficTest, UrlBytesArriveWhateverTheDistanceBetweenRepeats) {
    struct Expect {
        std::string spelling;
        uint64_t bytes = 0;
        int32_t hits = 0;
    };
    std::vector<Line> lines;
    std::vector<std::pair<std::string, Expect>> want;
    auto add = [&](const std::string& key, const std::string& url, int bytes) {
        lines.push_back({"h.example", "Agent", url, "GET", "HTTP/1.1", 200, bytes, 3});
        for (auto& [k, e] : want)
            if (k == key) {
                e.bytes += static_cast<uint64_t>(bytes);
                ++e.hits;
                return;
            }
        want.push_back({key, Expect{url, static_cast<uint64_t>(bytes), 1}});
    };
    for (int gap = 1; gap <= 3; ++gap)
        for (int n = 0; n < 2 * gap; ++n) {
            const std::string key = "/gap" + std::to_string(gap) + "/" + std::to_string(n % gap);
            std::string url = key;
            if (n >= gap) url[1] = 'G';  // the repeat, spelled otherwise
            add(key, url, 10 * gap + n);
        }
    // Enough distinct URLs to grow the table several times, each repeated.
    for (int i = 0; i < 6000; ++i)
        add("/many/" + std::to_string(i % 3000), "/many/" + std::to_string(i % 3000), i);
    add("/last", "/last", 7);
    add("/last", "/LAST", 5);
    Count(s, t, lines);

    const std::vector<const ByteCount*> rows = UrlsByBytes(t);
    ASSERT_EQ(rows.size(), want.size());
    for (const auto& [key, e] : want) {
        const ByteCount* found = nullptr;
        for (const ByteCount* row : rows)
            if (strcasecmp(row->key, key.c_str()) == 0) found = row;
        ASSERT_NE(found, nullptr) << key;
        EXPECT_EQ(std::string(found->key), e.spelling) << key;
        EXPECT_EQ(found->bytes, e.bytes) << key;
        EXPECT_EQ(found->hits, e.hits) << key;
    }
}

// Bytes counted through URL-list entries: an entry's number finds its row;
// a number that is not the entry's (another use of the field, or rows
// flushed since) gets the entry a row of its own, and rows of one key add
// up in the table under the spelling met first; an occurrence no entry
// counted goes to the table by its key.
TEST_F(TrafficTest, EntryRowsAddUpInTheTable) {
    s.FindCaseSensitive = 0;
    struct Entry {
        TallyItem item;
        char name[16];
    };
    auto entry = [](Entry& e, const char* name) {
        e = Entry{};
        std::snprintf(e.name, sizeof e.name, "%s", name);
        e.item.name = e.name;
        e.item.length = static_cast<uint16_t>(std::strlen(name));
    };
    Entry a, b, c;
    entry(a, "/a");
    entry(b, "/b");
    entry(c, "/A");
    LogRecord r{};
    r.bytes = 1;
    const PendingAdd none{};
    auto count = [&](TallyItem* item, uint64_t bytes) {
        r.bytes = static_cast<int64_t>(bytes);
        CountUrlEntryBytes(t, item, none, UrlEntryBytes(s, t, r));
    };
    count(&a.item, 10);
    count(&a.item, 20);
    b.item.byte_row = a.item.byte_row;  // names a's row
    count(&b.item, 5);
    FlushPending(t);
    count(&a.item, 1);  // a's number names no row now
    count(&c.item, 2);  // another spelling of a's key, made apart
    char key[] = "/d";
    const PendingAdd byKey{nullptr, nullptr, key, 2, nullptr, 1, list_key_hash(key, 2, 1)};
    r.bytes = 7;
    CountUrlEntryBytes(t, nullptr, byKey, UrlEntryBytes(s, t, r));
    FlushTraffic(t);

    std::vector<std::string> got;
    for (const ByteCount* row : UrlsByBytes(t))
        got.push_back(std::string(row->key) + " " + std::to_string(row->bytes) + " " +
                      std::to_string(row->hits));
    EXPECT_EQ(got, (std::vector<std::string>{"/a 33 4", "/d 7 1", "/b 5 1"}));
    EXPECT_EQ(t.UrlBytesTotal, 45u);
}

TEST_F(TrafficTest, SectionsThatAreOffCountNothing) {
    s.StatusCodes = s.Visitors = s.Methods = 0;
    s.BandwidthUrls.Enabled = 0;
    EXPECT_FALSE(TrafficWanted(s));
    Count(s, t, Sample());
    EXPECT_EQ(t.StatusTotal, 0);
    EXPECT_EQ(t.Hosts.size, 0u);
    EXPECT_EQ(t.UrlBytes.size, 0u);
    EXPECT_EQ(t.MethodTotal + t.NoRequestLine, 0);
}

TEST_F(TrafficTest, CaseSensitiveFindKeepsUrlsApartAndShowQueryKeepsQueries) {
    s.FindCaseSensitive = 1;
    s.ShowQuery = 1;
    Count(s, t, Sample());
    EXPECT_EQ(t.UrlBytes.size, 6u);
}

// Records in time order, cut into consecutive parts as the workers count a
// file: merging the parts one after another into an empty record gives
// what counting all of them in one record gives, whether a part's days are
// new to the merged record (its sets and tables are taken over) or shared
// with the part before (they are added key by key).
TEST_F(TrafficTest, MergingConsecutivePartsEqualsCountingAll) {
    std::vector<Line> lines;
    for (int i = 0; i < 4000; ++i) {
        char host[32], agent[32], url[32];
        snprintf(host, sizeof host, "h%d.example", (i * 7) % 500);
        snprintf(agent, sizeof agent, "Agent %d", i % 4);
        snprintf(url, sizeof url, i % 3 ? "/p%d" : "/P%d", i % 300);
        lines.push_back({host, agent, url, "GET", "HTTP/1.1", 200, i, i / 200});
    }
    Count(s, t, lines);
    const std::vector<size_t> cuts[] = {
        {0, 2000, 4000},             // a cut between two days
        {0, 1900, 2100, 4000},       // cuts inside a day: a day in three parts
        {0, 1, 3999, 4000},          // a part of one record at each end
        {0, 600, 1200, 3100, 4000},  // several parts
    };
    for (const std::vector<size_t>& cut : cuts) {
        TrafficTallies merged{};
        for (size_t part = 0; part + 1 < cut.size(); ++part) {
            TrafficTallies one{};
            Count(s, one,
                  std::vector<Line>(lines.begin() + static_cast<long>(cut[part]),
                                    lines.begin() + static_cast<long>(cut[part + 1])));
            MergeTraffic(merged, one);
        }
        EXPECT_EQ(merged.Hosts.size, t.Hosts.size);
        EXPECT_EQ(merged.VisitorCount, t.VisitorCount);
        for (int day = 0; day < TRAFFIC_DAYS; ++day) {
            EXPECT_EQ(merged.DayHosts[day].size, t.DayHosts[day].size) << day;
            EXPECT_EQ(merged.DailyHosts[day], t.DailyHosts[day]) << day;
            EXPECT_EQ(merged.DailyVisitors[day], t.DailyVisitors[day]) << day;
        }
        const std::vector<const ByteCount*> rows = UrlsByBytes(merged), all = UrlsByBytes(t);
        ASSERT_EQ(rows.size(), all.size());
        for (size_t i = 0; i < all.size(); ++i) {
            EXPECT_EQ(std::string(rows[i]->key), all[i]->key);  // the first spelling
            EXPECT_EQ(rows[i]->bytes, all[i]->bytes);
            EXPECT_EQ(rows[i]->hits, all[i]->hits);
        }
        ReleaseTraffic(merged);
    }
}

// Counting the lines in two halves and merging gives what counting them in
// one record gives, the per-day distinct figures included.
TEST_F(TrafficTest, MergingHalvesEqualsCountingAll) {
    std::vector<Line> lines = Sample();
    for (int i = 0; i < 3000; ++i) {
        char host[32], agent[32], url[32];
        snprintf(host, sizeof host, "h%d.example", i % 700);
        snprintf(agent, sizeof agent, "Agent %d", i % 3);
        snprintf(url, sizeof url, "/p%d", i % 900);
        lines.push_back({host, agent, url, "GET", "HTTP/1.1", 200 + i % 5, i, i % 30});
    }
    Count(s, t, lines);
    TrafficTallies first{}, second{};
    const size_t half = lines.size() / 2;
    Count(s, first, std::vector<Line>(lines.begin(), lines.begin() + half));
    Count(s, second, std::vector<Line>(lines.begin() + half, lines.end()));
    MergeTraffic(first, second);
    EXPECT_EQ(second.Hosts.capacity, 0u);  // released

    EXPECT_EQ(first.Hosts.size, t.Hosts.size);
    EXPECT_EQ(first.VisitorCount, t.VisitorCount);
    for (int day = 0; day < TRAFFIC_DAYS; ++day) {
        EXPECT_EQ(first.DailyHits[day], t.DailyHits[day]) << day;
        EXPECT_EQ(first.DailyHosts[day], t.DailyHosts[day]) << day;
        EXPECT_EQ(first.DailyVisitors[day], t.DailyVisitors[day]) << day;
    }
    for (int code = 0; code < STATUS_CODE_LIMIT; ++code)
        EXPECT_EQ(first.StatusHits[code], t.StatusHits[code]);
    EXPECT_EQ(first.StatusOther, t.StatusOther);
    EXPECT_EQ(first.UrlBytesTotal, t.UrlBytesTotal);
    const std::vector<const ByteCount*> merged = UrlsByBytes(first), all = UrlsByBytes(t);
    ASSERT_EQ(merged.size(), all.size());
    for (size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(std::string(merged[i]->key), all[i]->key);
        EXPECT_EQ(merged[i]->bytes, all[i]->bytes);
        EXPECT_EQ(merged[i]->hits, all[i]->hits);
    }
    for (int i = 0; i < METHOD_SLOTS; ++i) EXPECT_EQ(first.MethodHits[i], t.MethodHits[i]);
    for (int i = 0; i < PROTOCOL_SLOTS; ++i) EXPECT_EQ(first.ProtocolHits[i], t.ProtocolHits[i]);
    EXPECT_EQ(first.NoRequestLine, t.NoRequestLine);
    ReleaseTraffic(first);
}

// A table put in its section's order (as a merger sends it) lists its rows
// in that order, and counting into it again finds the keys it holds: it
// becomes a hash table of a power of two slots, whatever its size was.
TEST(ByteTable, OrderedTableCountedAgainFindsItsKeys) {
    ByteTable table{};
    table.fold = 1;
    std::vector<std::string> keys;
    for (int i = 0; i < 1500; ++i) keys.push_back("/k" + std::to_string(i));
    for (int i = 0; i < 1500; ++i) {
        const std::string& key = keys[static_cast<size_t>(i)];
        AddByteCount(table, key.data(), key.size(), Hash64(key.data(), key.size(), true),
                     static_cast<uint64_t>(i % 10), 1);
    }
    OrderUrlBytes(table);
    ASSERT_EQ(table.ordered, 1);
    TrafficTallies t{};
    std::swap(t.UrlBytes, table);
    std::vector<const ByteCount*> rows = UrlsByBytes(t);
    ASSERT_EQ(rows.size(), 1500u);
    EXPECT_STREQ(rows[0]->key, "/k1009");  // 9 bytes, the least key among them
    EXPECT_STREQ(rows[1]->key, "/k1019");
    for (const std::string& key : {std::string("/K9"), std::string("/new")})
        AddByteCount(t.UrlBytes, key.data(), key.size(), Hash64(key.data(), key.size(), true), 100,
                     1);
    EXPECT_EQ(t.UrlBytes.ordered, 0);
    EXPECT_EQ(t.UrlBytes.size, 1501u);
    rows = UrlsByBytes(t);
    EXPECT_STREQ(rows[0]->key, "/k9");  // the first spelling, 109 bytes and 2 requests
    EXPECT_EQ(rows[0]->hits, 2);
    EXPECT_STREQ(rows[1]->key, "/new");
    ReleaseTraffic(t);
}

TEST(HashSet64, KeepsEveryDistinctHashOnceThroughGrowth) {
    HashSet64 set{};
    for (uint64_t i = 0; i < 50000; ++i) EXPECT_TRUE(InsertHash(set, i * 0x9e3779b97f4a7c15ULL));
    for (uint64_t i = 0; i < 50000; ++i) EXPECT_FALSE(InsertHash(set, i * 0x9e3779b97f4a7c15ULL));
    EXPECT_EQ(set.size, 50000u);
    EXPECT_FALSE(InsertHash(set, 1));  // 0 is stored as 1, which is there
    free(set.keys);
}

TEST(Hash64, FoldsOnlyAsciiLettersWhenAsked) {
    const std::string a = "/Some/Long/Path/Name.HTML", b = "/some/long/path/name.html";
    EXPECT_EQ(Hash64(a.data(), a.size(), true), Hash64(b.data(), b.size(), true));
    EXPECT_NE(Hash64(a.data(), a.size()), Hash64(b.data(), b.size()));
    const std::string c = "/\xC3\x89t\xC3\xA9[", d = "/\xC3\x89t\xC3\xA9{";  // '[' is not '{'
    EXPECT_NE(Hash64(c.data(), c.size(), true), Hash64(d.data(), d.size(), true));
    EXPECT_NE(Hash64("ab", 2), Hash64("ab\0", 3));
}

}  // namespace
