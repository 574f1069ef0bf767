#include "net/resolver.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "net/dnslook.h"
#include "net/fake_dns.h"

namespace {

uint32_t Addr(const char* text) { return static_cast<uint32_t>(inet_addr(text)); }

long long MsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start)
        .count();
}

struct ResolverTest : testing::Test {
    void TearDown() override {
        DestroyDNSCache();
        Resolver_Configure(0, 0, nullptr);
    }
};

}  // namespace

TEST_F(ResolverTest, AnswersNamesAndConfirmsThemForward) {
    tw_test::FakeDns dns(false);
    dns.Add("pc.intra.example.com", "192.0.2.10");
    Resolver_Configure(2000, 10000, dns.Server().c_str());
    const uint32_t addresses[] = {Addr("192.0.2.10"), Addr("192.0.2.11")};
    char* names[2];
    Resolver_ReverseMany(addresses, 2, names);
    ASSERT_NE(names[0], nullptr);
    EXPECT_STREQ(names[0], "pc.intra.example.com");
    EXPECT_EQ(names[1], nullptr);  // no such name
    free(names[0]);
    free(names[1]);
    EXPECT_EQ(Resolver_ForwardHas("pc.intra.example.com", Addr("192.0.2.10")), 1);
    EXPECT_EQ(Resolver_ForwardHas("pc.intra.example.com", Addr("203.0.113.9")), 0);
    EXPECT_EQ(Resolver_ForwardHas("nowhere.example.com", Addr("192.0.2.10")), 0);
}

TEST_F(ResolverTest, ConfirmsIpv6ClientsToo) {
    tw_test::FakeDns dns(false);
    dns.Add6("pc6.intra.example.com", "2001:db8::10");
    Resolver_Configure(2000, 10000, dns.Server().c_str());
    EXPECT_EQ(NameHasAddress("pc6.intra.example.com", "2001:db8::10"), 1);
    EXPECT_EQ(NameHasAddress("pc6.intra.example.com", "2001:db8::11"), 0);
    EXPECT_EQ(NameHasAddress("nowhere.example.com", "2001:db8::10"), 0);
}

// Five addresses whose server never answers are asked all at once, so they
// cost one lookup's time limit, not five; the old resolver took 10 s each.
TEST_F(ResolverTest, UnansweredLookupsRunTogetherAndEndAtTheirLimit) {
    tw_test::FakeDns dns(true);
    Resolver_Configure(1000, 20000, dns.Server().c_str());
    std::vector<uint32_t> addresses;
    for (int i = 1; i <= 5; ++i)
        addresses.push_back(Addr(("192.0.2." + std::to_string(i)).c_str()));
    char* names[5];
    const auto start = std::chrono::steady_clock::now();
    Resolver_ReverseMany(addresses.data(), 5, names);
    const long long took = MsSince(start);
    for (char* name : names) EXPECT_EQ(name, nullptr);
    EXPECT_EQ(dns.Asked().size(), 5u);
    EXPECT_LT(dns.Spread(), 500) << "the five queries were not in flight together";
    EXPECT_LT(took, 4000) << "five unanswered lookups waited one after the other";
}

// The run's budget bounds all lookups together; once it is spent nothing is
// asked any more.
TEST_F(ResolverTest, TheRunBudgetEndsAllFurtherLookups) {
    tw_test::FakeDns dns(true);
    Resolver_Configure(1000, 1500, dns.Server().c_str());
    const auto start = std::chrono::steady_clock::now();
    for (int i = 1; i <= 5; ++i) {
        char* name = nullptr;
        uint32_t one = Addr(("192.0.2." + std::to_string(i)).c_str());
        Resolver_ReverseMany(&one, 1, &name);
        EXPECT_EQ(name, nullptr);
    }
    EXPECT_EQ(Resolver_ForwardHas("pc.intra.example.com", Addr("192.0.2.1")), 0);
    EXPECT_LT(MsSince(start), 4000);
    EXPECT_EQ(Resolver_BudgetLeftMs(), 0);
    // Once the budget is spent a new address is not asked at all. (How many
    // were asked before depends on the machine's timing: the budget's last
    // milliseconds may still go to a question.)
    char* name = nullptr;
    uint32_t late = Addr("192.0.2.9");
    Resolver_ReverseMany(&late, 1, &name);
    EXPECT_EQ(name, nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::vector<std::string> asked = dns.Asked();
    EXPECT_FALSE(asked.empty());
    for (const std::string& a : asked) EXPECT_EQ(a.find("9.2.0.192"), std::string::npos) << a;
}

// The cache asks ahead for a whole list at once, then answers from memory;
// an address without an answer is shown as its number by the caller.
TEST_F(ResolverTest, CacheResolvesAListAheadAndThenAnswersFromMemory) {
    tw_test::FakeDns dns(false);
    dns.Add("a.example.com", "192.0.2.1");
    dns.Add("b.example.com", "192.0.2.2");
    Resolver_Configure(2000, 10000, dns.Server().c_str());
    DNSLookup_Init();
    const char* list[] = {"192.0.2.1", "192.0.2.2", "192.0.2.1", "192.0.2.3", "localhost", nullptr};
    ResolveHostsAhead(list, 6);
    EXPECT_EQ(dns.Asked().size(), 3u);  // each numeric address once
    char* a = GetHostFromIP("192.0.2.1");
    char* c = GetHostFromIP("192.0.2.3");
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(a, "a.example.com");
    EXPECT_EQ(c, nullptr);
    free(a);
    EXPECT_EQ(dns.Asked().size(), 3u);
}
