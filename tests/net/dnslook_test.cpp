/*
 * Checks the reverse-lookup cache from outside, through GetHostFromIP, with FakeLookup installed
 * as the resolver. A test fills mNames, asks for addresses and then reads mCalls: an unchanged
 * count means the cache answered, a higher one that the resolver was asked. The fixture resets the
 * counters and installs the fake before a test and destroys the cache after it, so no answer
 * carries over. IpAddrsOnly needs none of this and is tested without the fixture.
 */
#include "net/dnslook.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "tally/smart_memory.h"

namespace {

// A scripted resolver: counts calls per address and names only the
// addresses in mNames.
int mCalls = 0;
std::map<uint32_t, int> mCallsFor;
std::map<uint32_t, std::string> mNames;

// The returned pointer leads into mNames and stays good only while that entry is left alone; an
// unlisted address gives null.
const char* FakeLookup(uint32_t address) {
    ++mCalls;
    ++mCallsFor[address];
    auto it = mNames.find(address);
    return it == mNames.end() ? nullptr : it->second.c_str();
}

uint32_t Addr(const char* text) { return static_cast<uint32_t>(inet_addr(text)); }

// Gives each i from 0 to 16777215 its own address by writing it in base 256: 1024 becomes
// 10.0.4.0.
std::string Dotted(int i) {
    return "10." + std::to_string(i / 65536) + "." + std::to_string(i / 256 % 256) + "." +
           std::to_string(i % 256);
}

class DnsCache : public ::testing::Test {
   protected:
    void SetUp() override {
        mCalls = 0;
        mCallsFor.clear();
        mNames.clear();
        SetReverseLookup(FakeLookup);
        DNSLookup_Init();
    }
    void TearDown() override {
        DestroyDNSCache();
        SetReverseLookup(nullptr);
    }
    // The answer as a string ("" for none), releasing the caller's copy.
    static std::string Ask(const std::string& address) {
        char* name = GetHostFromIP(address.c_str());
        std::string got = name ? name : "";
        free(name);
        return got;
    }
};

TEST_F(DnsCache, SecondAskIsAnsweredFromTheCacheWithASeparateCopy) {
    mNames[Addr("10.1.2.3")] = "host.example.com";
    char* first = GetHostFromIP("10.1.2.3");
    char* second = GetHostFromIP("10.1.2.3");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_STREQ(first, "host.example.com");
    EXPECT_STREQ(second, "host.example.com");
    // Both pointers are freed below, so a shared buffer would be freed twice.
    EXPECT_NE(first, second);
    EXPECT_EQ(mCalls, 1);
    free(first);
    free(second);
}

TEST_F(DnsCache, FailedLookupsAreCachedToo) {
    EXPECT_EQ(Ask("10.9.9.9"), "");
    EXPECT_EQ(Ask("10.9.9.9"), "");
    EXPECT_EQ(mCalls, 1);
}

TEST_F(DnsCache, DifferentTextsAreDifferentKeys) {
    mNames[Addr("10.1.2.3")] = "a.example.com";
    // inet_addr reads a leading zero as octal, so 010 is 8 and this entry is for 8.1.2.3.
    mNames[Addr("010.001.002.003")] = "b.example.com";
    Ask("10.1.2.3");
    Ask("010.001.002.003");
    Ask("10.1.2.3");
    Ask("010.001.002.003");
    EXPECT_EQ(mCalls, 2);
}

TEST_F(DnsCache, TextsTheConversionRefusesNeverReachTheResolver) {
    for (const char* text : {"localhost", "255.255.255.255", "", "10.1.2.3.4", "2001:db8::1"}) {
        EXPECT_EQ(Ask(text), "") << text;
        EXPECT_EQ(Ask(text), "") << text;
    }
    EXPECT_EQ(mCalls, 0);
    EXPECT_EQ(GetHostFromIP(nullptr), nullptr);
}

TEST_F(DnsCache, OldestOfMoreThan1024AddressesIsEvicted) {
    for (int i = 0; i < 1025; ++i) Ask(Dotted(i));
    EXPECT_EQ(mCalls, 1025);
    for (int i = 1; i < 1025; ++i) Ask(Dotted(i));
    EXPECT_EQ(mCalls, 1025);  // the 1024 later ones are still cached
    Ask(Dotted(0));
    EXPECT_EQ(mCalls, 1026);
    EXPECT_EQ(mCallsFor[Addr(Dotted(0).c_str())], 2);
    // Asking 0 again evicted 1, the oldest left; hits did not refresh it.
    Ask(Dotted(1));
    EXPECT_EQ(mCalls, 1027);
    Ask(Dotted(1024));
    EXPECT_EQ(mCalls, 1027);
}

TEST_F(DnsCache, NameWhoseCopyIsRefusedIsCachedAsNone) {
    mNames[Addr("10.1.2.3")] = "host.example.com";
    smart_memory_refuse(1);
    EXPECT_EQ(Ask("10.1.2.3"), "");
    smart_memory_refuse(0);
    // The refusal is lifted by now, yet the answer is still none and the count stays at 1: the
    // failed copy was stored as a missing name.
    EXPECT_EQ(Ask("10.1.2.3"), "");
    EXPECT_EQ(mCalls, 1);
}

TEST_F(DnsCache, DestroyEmptiesTheCache) {
    mNames[Addr("10.1.2.3")] = "host.example.com";
    Ask("10.1.2.3");
    DestroyDNSCache();
    EXPECT_EQ(Ask("10.1.2.3"), "host.example.com");
    EXPECT_EQ(mCalls, 2);
    DestroyDNSCache();
    // The cache is already destroyed here, and TearDown destroys it once more, so repeated calls
    // have to be harmless.
    DestroyDNSCache();
}

TEST(IpAddrsOnly, DigitsDotsCommasSemicolons) {
    struct Case {
        const char* text;
        int want;
    } cases[] = {{"", 1},
                 {"10.0.0.1,192.168.;127.", 1},
                 {"10.", 1},
                 {"example.com", 0},
                 {"10.0.0.1, 192.168.", 0},
                 {"10.0.0.x", 0}};
    for (const auto& c : cases) EXPECT_EQ(IpAddrsOnly(c.text), c.want) << c.text;
    EXPECT_EQ(IpAddrsOnly(nullptr), 1);
}

}  // namespace
