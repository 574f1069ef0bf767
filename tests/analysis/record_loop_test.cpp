// The record loop's tests of the account's filters, through a whole pass:
// what the loop decides without asking the filter must be what the filter
// would have answered.
#include "analysis/record_loop.h"

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <string>
#include <vector>

#include "analysis/pass_fixture.h"
#include "analysis/traffic.h"
#include "analysis/truncate.h"
#include "base/text.h"

using namespace logtest;

namespace {

class RecordLoopTest : public PassTest {
   protected:
    void SetUp() override {
        PassTest::SetUp();
        Request({"date=10012000,10312000", "requests=1", "referrers=1", "domains=1", "find=/",
                 "subdirs=1", "url=http://www.example.com"});
    }
};

// An empty domain filter lets every request through; a blank one has an
// empty entry, which every host contains; entries filter the clients (and,
// with filter_referrers, the referrers) that contain them.
TEST_F(RecordLoopTest, DomainFilterAsTheFilterAnswersIt) {
    std::string log;
    for (const char* host : {"10.0.0.1", "a.example.com", "b.example.org", "c.example.com"}) {
        log += std::string(host) +
               " - - [05/Oct/2000:10:00:00 -0700] \"GET /index.html HTTP/1.0\" 200 10 "
               "\"http://ref.example.org/x\" \"Agent\"\n";
    }
    Write("access_log.1", log);
    struct Case {
        const char* filter;
        int filterReferrers;
        int hits;
        int referrals;
    } cases[] = {{"", 0, 4, 4},
                 {"", 1, 4, 4},
                 {" ", 0, 0, 0},
                 {"EXAMPLE.com", 0, 2, 2},
                 {"example.org", 1, 3, 0},
                 {"10.0.", 0, 3, 3}};
    for (const Case& c : cases) {
        ReleaseTallies(tallies);
        tallies = AnalysisTallies{};
        CopyText(settings.FilterDomains, c.filter);
        settings.FilterReferrers = c.filterReferrers;
        do_bigass_analysis(settings, env, tallies, nullptr);
        EXPECT_EQ(tallies.Hits, c.hits) << "'" << c.filter << "' " << c.filterReferrers;
        EXPECT_EQ(tallies.ReferralHits, c.referrals)
            << "'" << c.filter << "' " << c.filterReferrers;
    }
}

// Without the query, a Top URLs key ends where TruncateCGI cuts the URL:
// '?' in every place of URLs of every length across the 16-byte steps of
// the search, and URLs without one.
TEST_F(RecordLoopTest, UrlKeysEndBeforeTheQuery) {
    std::string log;
    std::map<std::string, int> want;
    for (size_t len = 2; len <= 50; ++len) {
        for (size_t mark = 1; mark <= len; ++mark) {
            std::string url = "/";
            for (size_t i = 1; i < len; ++i) url += static_cast<char>('a' + (i * 7 + len) % 26);
            if (mark < len) url[mark] = '?';
            log += "10.0.0.1 - - [05/Oct/2000:10:00:00 -0700] \"GET " + url +
                   " HTTP/1.0\" 200 10 \"-\" \"Agent\"\n";
            char key[TEXT_KEY];
            CopyText(key, url);
            TruncateCGI(key);
            ++want[key];
        }
    }
    Write("access_log.1", log);
    do_bigass_analysis(settings, env, tallies, nullptr);
    std::map<std::string, int> got;
    for (const TallyItem* item = tallies.UrlList.head; item; item = item->next)
        got[item->name] += item->count;
    EXPECT_EQ(got, want);
}

// The bytes per URL are counted once per record whether they go through the
// Top URLs list's entries (the list on, no memory maximum) or the table
// itself (the list off, or a maximum small enough that the accounting drops
// URL entries as the pass goes): every URL's bytes and requests whole, the
// spelling met first kept by a case-blind count, the query cut, repeats at
// every distance through the record loop's lag, and the last records.
TEST_F(RecordLoopTest, UrlBytesAreWholeThroughTheListOrTheTable) {
    struct Want {
        std::string spelling;
        uint64_t bytes = 0;
        int32_t hits = 0;
    };
    struct Line {
        std::string url;
        int bytes;
    };
    std::vector<Line> lines;
    for (int gap = 1; gap <= 4; ++gap)
        for (int n = 0; n < 2 * gap; ++n) {
            std::string url = "/gap" + std::to_string(gap) + "/" + std::to_string(n % gap);
            if (n >= gap) url[1] = 'G';  // the repeat, spelled otherwise
            if (n % 3 == 2) url += "?q=" + std::to_string(n);
            lines.push_back({url, 10 * gap + n});
        }
    // More URLs than a maximum of 500 KB keeps entries for, each seen again
    // after the others, the second time under another spelling.
    for (int i = 0; i < 6000; ++i)
        lines.push_back({(i < 3000 ? "/many/" : "/Many/") + std::to_string(i % 3000), i % 700});
    lines.push_back({"/last", 7});
    lines.push_back({"/LAST?x", 5});
    std::string log;
    for (const Line& l : lines)
        log += "10.0.0.1 - - [05/Oct/2000:10:00:00 -0700] \"GET " + l.url + " HTTP/1.0\" 200 " +
               std::to_string(l.bytes) + " \"-\" \"Agent\"\n";
    Write("access_log.1", log);

    struct Case {
        int requests;
        int caseSensitive;
        int maxKb;  // 0: no maximum
    } cases[] = {{1, 0, 0}, {1, 1, 0}, {0, 0, 0}, {0, 1, 0}, {1, 0, 500}, {1, 1, 500}, {0, 0, 500}};
    for (const Case& c : cases) {
        const std::string label = "requests=" + std::to_string(c.requests) +
                                  " case=" + std::to_string(c.caseSensitive) +
                                  " max=" + std::to_string(c.maxKb);
        std::map<std::string, Want> want;
        uint64_t total = 0;
        for (const Line& l : lines) {
            const std::string url = l.url.substr(0, l.url.find('?'));
            std::string key = url;
            if (c.caseSensitive == 0)
                for (char& ch : key) ch = static_cast<char>(std::tolower(ch));
            Want& w = want[key];
            if (w.hits == 0) w.spelling = url;
            w.bytes += static_cast<uint64_t>(l.bytes);
            ++w.hits;
            total += static_cast<uint64_t>(l.bytes);
        }
        ReleaseTallies(tallies);
        tallies = AnalysisTallies{};
        settings.Requests.Enabled = c.requests;
        settings.BandwidthUrls.Enabled = 1;
        settings.FindCaseSensitive = static_cast<uint8_t>(c.caseSensitive);
        settings.SmartMemoryEnabled = 1;
        settings.SmartMemoryMaxMemoryToAllocate = c.maxKb;
        do_bigass_analysis(settings, env, tallies, nullptr);
        // A maximum is to have dropped URL entries for the case to mean
        // anything.
        if (c.maxKb != 0 && c.requests != 0) {
            EXPECT_FALSE(tallies.Memory.ReclaimedLists.empty()) << label;
        }
        const TrafficTallies& t = tallies.Traffic;
        EXPECT_EQ(t.UrlBytesTotal, total) << label;
        EXPECT_EQ(ByteTableDistinct(t.UrlBytes), want.size()) << label;
        std::map<std::string, Want> got;
        for (const ByteCount* row : UrlsByBytes(t)) {
            std::string key(row->key, row->len);
            if (c.caseSensitive == 0)
                for (char& ch : key) ch = static_cast<char>(std::tolower(ch));
            got[key] = Want{row->key, row->bytes, row->hits};
        }
        ASSERT_EQ(got.size(), want.size()) << label;
        for (const auto& [key, w] : want) {
            const Want& g = got[key];
            EXPECT_EQ(g.spelling, w.spelling) << label << " " << key;
            EXPECT_EQ(g.bytes, w.bytes) << label << " " << key;
            EXPECT_EQ(g.hits, w.hits) << label << " " << key;
        }
    }
    settings.SmartMemoryMaxMemoryToAllocate = 0;
}

}  // namespace
