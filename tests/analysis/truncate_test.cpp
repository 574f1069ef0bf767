#include "analysis/truncate.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "net/network.h"
#include "base/text.h"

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
    const char* hosts[] = {"host.example.com",
                           "example.co.uk",
                           "localhost",
                           ".com",
                           "host.",
                           "192.168.10.25",
                           "192.168.10.",
                           "10.0.0",
                           "(null)",
                           "(null).com",
                           "x.(null)",
                           "",
                           "2001:db8::1",
                           "2001:db8:85a3:",
                           "ab::c.de",
                           "a.b::c",
                           "1.2::3",
                           "::ffff:1.2.3.4",
                           "host.x1y",
                           "host.123",
                           "h.dead",
                           "h.be:ef:01",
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

TEST(TruncateIP, KeepsFirstThreePartsWithTheirDot) {
    Case cases[] = {{"192.168.10.25", "192.168.10."},
                    {"10.0.0", "10.0.0"},
                    {"1.2", "1.2"},
                    {"1.2.3.4.5", "1.2.3."},
                    {"2001:db8:85a3:8d3:1319:8a2e:370:7348", "2001:db8:85a3:"},
                    {"2001:db8::1", "2001:db8::"},
                    {"::1", "::1"},
                    {"", ""}};
    for (const auto& c : cases) EXPECT_EQ(Apply(TruncateIP, c.in), c.want) << c.in;
    TruncateIP(nullptr);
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
    } cases[] = {{"192.168.10.25", true, "192.168.10.", "UNKNOWN"},
                 {"192.168.10.25", false, nullptr, "UNKNOWN"},
                 {"www.example.co.uk", true, "example.co.uk", "uk"},
                 {"a.example.com", true, "example.com", "com"},
                 {"example.com", true, "example.com", "com"},
                 {"2001:db8:85a3:8d3::7348", true, "2001:db8:85a3:", "UNKNOWN"},
                 {"2001:db8:85a3:8d3::7348", false, nullptr, "UNKNOWN"}};
    for (const auto& c : cases) {
        char buf[244];
        strcpy(buf, c.host);
        char* host = buf;
        if (c.domainOn) {
            if (IPaddress(host)) {
                TruncateIP(host);
            } else {
                host = TruncateLSD(host);
            }
            EXPECT_STREQ(host, c.domain) << c.host;
        }
        TruncateDomain(host, 1);
        checkIPN(host, sizeof buf - static_cast<size_t>(host - buf));
        EXPECT_STREQ(host, c.type) << c.host;
    }
}

}  // namespace
