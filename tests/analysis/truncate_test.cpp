#include "analysis/truncate.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/text.h"
#include "net/network.h"

namespace {

struct Case {
    const char* in;
    const char* want;
};

// Runs an in-place routine on a roomy copy of the text.
template <typename Fn>
std::string Apply(Fn fn, const char* text) {
    char buf[244];
    strncpy(buf, text, sizeof buf - 1);
    buf[sizeof buf - 1] = '\0';
    fn(buf);
    return buf;
}

TEST(TruncateCGI, CutsAtFirstQueryOrQuote) {
    Case cases[] = {{"/cgi-bin/a.pl?x=1", "/cgi-bin/a.pl"}, {"/a\"b?c", "/a"}, {"/a?b\"c", "/a"},
                    {"/plain.html", "/plain.html"},         {"?", ""},         {"", ""}};
    for (const auto& c : cases) EXPECT_EQ(Apply(TruncateCGI, c.in), c.want) << c.in;
    TruncateCGI(nullptr);
}

TEST(TruncateFileType, KeepsExtensionOfLastPathPart) {
    Case cases[] = {{"/images/logo.GIF?x=1", ".GIF"},
                    {"/dir.d/file", ""},
                    {"/file", ""},
                    {"/a.", "."},
                    {"/a.tar.gz", ".gz"},
                    {"/dir/", ""},
                    {"x.html?a.b/c", ".html"},
                    {"noslash", ""},
                    {".hidden", ".hidden"},
                    {"", ""}};
    for (const auto& c : cases) EXPECT_EQ(Apply(TruncateFileType, c.in), c.want) << c.in;
    TruncateFileType(nullptr);
}

// The type copied out of the URL is what a cut work copy shortened in place
// becomes, also where the cut falls inside or just after the extension.
TEST(CopyFileType, SameAsTruncatingACutCopy) {
    const std::string longDir = "/" + std::string(236, 'd');  // 237 characters
    const std::string urls[] = {
        "/images/logo.GIF?x=1", "/dir.d/file", "/file",   "/a.", "/a.tar.gz", "/dir/",
        "x.html?a.b/c",         "noslash",     ".hidden", "",    "/a.b?c.d",  "/a?b.c",
        "/a.b/c?d.e",
        longDir + "/a.html",  // the cut falls inside the extension
        longDir + "/a.h",     // ends at the 243rd character
        longDir + "/a.ht",    // one more
        longDir + "/a.html/x",
    };
    for (const std::string& url : urls) {
        for (size_t cap : {size_t{1}, size_t{2}, size_t{4}, size_t{8}, size_t{244}}) {
            std::string copy = url.substr(0, cap - 1);
            char want[300];
            memcpy(want, copy.c_str(), copy.size() + 1);
            TruncateFileType(want);
            char got[300];
            memset(got, 'z', sizeof got);
            CopyFileTypeN(got, cap, url.c_str());
            EXPECT_STREQ(got, want) << url << " cap " << cap;
        }
    }
    char type[244] = "x";
    CopyFileType(type, nullptr);
    EXPECT_STREQ(type, "");
}

TEST(TruncateDomain, KeepsTheLastLabels) {
    struct LevelCase {
        const char* in;
        int levels;
        const char* want;
    } cases[] = {{"host.example.com", 1, "com"},
                 {"example.co.uk", 1, "uk"},
                 {"localhost", 1, "localhost"},
                 {"host.example.com", 2, "example.com"},
                 {"example.com", 2, "example.com"},
                 {".com", 1, "com"},
                 {".a.b", 2, "a.b"},
                 {"a.b", 0, "a.b"},
                 {"a.b", -1, "a.b"},
                 {"(null)", 1, ""},
                 {"(null)", 0, ""},
                 {"host.", 1, ""},
                 {"", 1, ""}};
    for (const auto& c : cases) {
        std::string got = Apply([&](char* t) { TruncateDomain(t, c.levels); }, c.in);
        EXPECT_EQ(got, c.want) << c.in << " " << c.levels;
    }
    TruncateDomain(nullptr, 1);
}

// The type read off the host in place is the one a work copy shortened to
// its last label and checked becomes.
TEST(DomainTypeOf, SameAsShorteningAWorkCopy) {
    const char* hosts[] = {
        "host.example.com", "example.co.uk",  "localhost",  ".com",       "host.",
        "192.168.10.25",    "192.168.10.",    "192.168.10", "2001:db8:0", "fe80:0:0",
        "10.0.0",           "(null)",         "(null).com", "x.(null)",   "",
        "2001:db8::1",      "2001:db8:85a3:", "ab::c.de",   "a.b::c",     "1.2::3",
        "::ffff:1.2.3.4",   "host.x1y",       "host.123",   "h.dead",     "h.be:ef:01",
        "UPPER.ORG"};
    for (const char* host : hosts) {
        char want[244];
        CopyText(want, host);
        TruncateDomain(want, 1);
        checkIP(want);
        const char* got = DomainTypeOf(host);
        ASSERT_NE(got, nullptr) << host;
        EXPECT_STREQ(got, want) << host;
        if (strcmp(got, "UNKNOWN") != 0) {
            EXPECT_GE(got, host) << host;  // a pointer into the host itself
            EXPECT_LE(got, host + strlen(host)) << host;
        }
    }
    EXPECT_EQ(DomainTypeOf(nullptr), nullptr);
}

TEST(TruncateIP, NumericClientsBecomeTheirNetwork) {
    struct IpCase {
        const char* in;
        const char* want;
        bool inWork;  // the network is longer than the address itself
    } cases[] = {{"192.168.10.25", "192.168.10", false},
                 {"10.0.0", "10.0.0", false},
                 {"1.2", "1.2", false},
                 {"1.2.3.4.5", "1.2.3", false},
                 {"10.0.0.", "10.0.0", false},
                 {"2001:db8::1", "2001:db8:0", false},
                 {"2001:0DB8:0000:1::5", "2001:db8:0", false},
                 {"2001:db8:85a3::8a2e:370:7334", "2001:db8:85a3", false},
                 {"2001:db8:85a3:8d3:1319:8a2e:370:7348", "2001:db8:85a3", false},
                 {"FFFF:FFFF:FFFF:FFFF:FFFF:FFFF:FFFF:FFFF", "ffff:ffff:ffff", false},
                 {"2001:db8:85a3::", "2001:db8:85a3", false},
                 {"::ffff:192.0.2.7", "192.0.2", false},
                 {"fe80::1", "fe80:0:0", true},
                 {"::1", "0:0:0", true},
                 {"::", "0:0:0", true},
                 // Texts that look like IPv6 but do not parse keep their old cut.
                 {"2001:db8:85a3:", "2001:db8:85a3:", false},
                 {"1:2:3:4:5:6:7:8:9", "1:2:3:", false},
                 {"2001::db8::1", "2001::db8:", false},
                 {"", "", false}};
    for (const auto& c : cases) {
        char address[244];
        CopyText(address, c.in);
        char work[IP_NETWORK_SIZE] = "untouched";
        const char* got = TruncateIP(address, work);
        EXPECT_STREQ(got, c.want) << c.in;
        EXPECT_EQ(got, c.inWork ? work : address) << c.in;
        if (c.inWork) {
            EXPECT_STREQ(address, c.in) << c.in;
        } else {
            EXPECT_STREQ(work, "untouched") << c.in;
        }
    }
    char work[IP_NETWORK_SIZE];
    EXPECT_EQ(TruncateIP(nullptr, work), nullptr);
}

TEST(TruncateIP, ShortAddressNeverWritesPastItself) {
    // A client cut from a log line has only its own bytes: the network of
    // fe80::1 is one character longer.
    char line[] = "fe80::1\0GET /index.html";
    char work[IP_NETWORK_SIZE];
    EXPECT_STREQ(TruncateIP(line, work), "fe80:0:0");
    EXPECT_STREQ(line, "fe80::1");
    EXPECT_STREQ(line + 8, "GET /index.html");
    // A host already in the work copy is shortened there.
    char copy[IP_NETWORK_SIZE] = "::1";
    EXPECT_EQ(TruncateIP(copy, copy), copy);
    EXPECT_STREQ(copy, "0:0:0");
}

TEST(TruncateLSD, SkipsFirstLabelOfNamesWithTwoDots) {
    char a[] = "host.example.com", b[] = "a.b.example.com", c[] = "example.com", d[] = "";
    EXPECT_STREQ(TruncateLSD(a), "example.com");
    EXPECT_EQ(TruncateLSD(a), a + 5);
    EXPECT_STREQ(TruncateLSD(b), "b.example.com");
    EXPECT_EQ(TruncateLSD(c), c);
    EXPECT_EQ(TruncateLSD(d), d);
    EXPECT_EQ(TruncateLSD(nullptr), nullptr);
}

TEST(CheckIP, NumericLabelsBecomeUnknown) {
    Case cases[] = {{"20", "UNKNOWN"},
                    {"com", "com"},
                    {"x1y", "x1y"},
                    {"123-45", "UNKNOWN"},
                    {"", "UNKNOWN"},
                    {"2001:db8::1", "UNKNOWN"},
                    {"2001:db8:85a3:", "UNKNOWN"},
                    {"de", "de"}};
    for (const auto& c : cases)
        EXPECT_EQ(Apply([](char* t) { checkIPN(t, 244); }, c.in), c.want) << c.in;
    checkIPN(nullptr, 8);
}

TEST(CheckIP, NeverWritesBeyondItsRoom) {
    // A host such as "5" cut from a log line has two bytes of its own.
    char line[] = "5\0GET /index.html";
    checkIPN(line, 2);
    EXPECT_STREQ(line, "5");
    EXPECT_STREQ(line + 2, "GET /index.html");
    char exact[8] = "1";
    checkIP(exact);
    EXPECT_STREQ(exact, "UNKNOWN");
}

// What the analysis pass does with a client for the Domains and Domain Types
// reports: a numeric client becomes its network and "UNKNOWN" whether or not
// the Domains report shortened it first.
TEST(DomainKeys, NumericAndNamedClients) {
    struct PassCase {
        const char* host;
        bool domainOn;
        const char* domain;
        const char* type;
    } cases[] = {{"192.168.10.25", true, "192.168.10", "UNKNOWN"},
                 {"192.168.10.25", false, nullptr, "UNKNOWN"},
                 {"www.example.co.uk", true, "example.co.uk", "uk"},
                 {"a.example.com", true, "example.com", "com"},
                 {"example.com", true, "example.com", "com"},
                 {"host.", true, "host.", "UNKNOWN"},
                 {"2001:db8:85a3:8d3::7348", true, "2001:db8:85a3", "UNKNOWN"},
                 {"2001:db8:85a3:8d3::7348", false, nullptr, "UNKNOWN"},
                 {"fe80::1", true, "fe80:0:0", "UNKNOWN"},
                 {"::ffff:192.0.2.7", true, "192.0.2", "UNKNOWN"},
                 {"::ffff:192.0.2.7", false, nullptr, "UNKNOWN"}};
    for (const auto& c : cases) {
        char buf[244];
        CopyText(buf, c.host);
        char work[244];
        char* host = buf;
        if (c.domainOn) {
            if (IPaddress(host)) {
                host = TruncateIP(host, work);
            } else {
                host = TruncateLSD(host);
            }
            EXPECT_STREQ(host, c.domain) << c.host;
        }
        EXPECT_STREQ(DomainTypeOf(host), c.type) << c.host;
    }
}

}  // namespace

namespace {

// HostKeysOf(name) against the general functions, with and without the
// domain.
void ExpectKeysOfGeneralFunctions(const std::string& name) {
    for (bool domainOn : {true, false}) {
        char want[244];
        CopyText(want, name.c_str());
        char wantWork[244];
        char* host = want;
        if (domainOn) host = IPaddress(host) ? TruncateIP(host, wantWork) : TruncateLSD(host);
        const std::string wantType = DomainTypeOf(host);

        char got[244];
        CopyText(got, name.c_str());
        char gotWork[244];
        const HostKeys keys = HostKeysOf(got, strlen(got), gotWork, sizeof gotWork, domainOn);
        ASSERT_NE(keys.type, nullptr) << name;
        EXPECT_EQ(std::string(keys.type, keys.typeLen), wantType) << name << " " << domainOn;
        if (domainOn) {
            ASSERT_NE(keys.domain, nullptr) << name;
            EXPECT_EQ(std::string(keys.domain, keys.domainLen), host) << name;
        } else {
            EXPECT_EQ(keys.domain, nullptr) << name;
        }
    }
}

}  // namespace

// The keys worked out from the dots equal those of the general functions,
// for names, numeric clients, labels that mix digits and letters, empty
// labels and every text that has to take the general way.
TEST(HostKeysOf, SameAsTheGeneralFunctions) {
    const std::string longName = std::string(230, 'a') + ".example.com";  // 242 characters
    const std::string hosts[] = {
        "192.168.10.25",
        "192.168.10",
        "10.1",
        "7",
        "1.2.3.4.5",
        "www.example.co.uk",
        "a.example.com",
        "example.com",
        "localhost",
        "host.",
        ".",
        "..",
        "...",
        "....",
        "a.b.c.4",
        "a.b.c.d.5",
        "1.b.3.4",
        "x.1.2",
        "host-1.2",
        "1.2.3.x",
        "1.2.3.4x",
        ".com",
        "a..b",
        "1..2.3",
        "h\xc3\xa9.example.fr",
        "2001:db8:85a3:8d3::7348",
        "fe80::1",
        "::ffff:192.0.2.7",
        "www.ab:cd:ef",
        "host:8080",
        "(null)",
        "(null).x.com",
        "",
        longName,
    };
    for (const std::string& name : hosts) ExpectKeysOfGeneralFunctions(name);
}

// Hosts of every length up to past the longest looked at in one go, with
// the dots, the letters and a colon at the first and last bytes and where
// the reads of a host's two ends meet.
TEST(HostKeysOf, SameAsTheGeneralFunctionsAtEveryLength) {
    for (size_t len = 1; len <= 40; ++len) {
        for (size_t gap : {2, 3, 4, 7}) {
            std::string numeric(len, '1');
            for (size_t i = gap - 1; i < len; i += gap) numeric[i] = '.';
            ExpectKeysOfGeneralFunctions(numeric);
            for (size_t at :
                 {size_t{0}, len / 2, len - 1, len > 8 ? len - 8 : 0, len > 16 ? len - 16 : 0,
                  size_t{7}, size_t{8}, size_t{15}, size_t{16}}) {
                if (at >= len) continue;
                for (char c : {'x', 'Z', ':', '.'}) {
                    std::string host = numeric;
                    host[at] = c;
                    ExpectKeysOfGeneralFunctions(host);
                }
            }
        }
    }
}
