// The record loop's tests of the account's filters, through a whole pass:
// what the loop decides without asking the filter must be what the filter
// would have answered.
#include "analysis/record_loop.h"

#include <gtest/gtest.h>

#include <string>

#include "analysis/pass_fixture.h"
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

}  // namespace
