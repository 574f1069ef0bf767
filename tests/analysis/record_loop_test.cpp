// The record loop's tests of the account's filters, through a whole pass:
// what the loop decides without asking the filter must be what the filter
// would have answered.
#include "analysis/record_loop.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "analysis/pass_fixture.h"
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

}  // namespace
