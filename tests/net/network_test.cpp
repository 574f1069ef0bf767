/*
 * Checks the functions that recognise addresses and the lookup of a domain code in a networks
 * file. IsIpAddr, IsIp6Addr and IPaddress are each run over a table of texts with the wanted 0 or
 * 1, and then with null. The NetworksFile tests write a file, pass a code through ResolveItem and
 * compare the text that replaces it in the same buffer: the file's description, or the code in
 * capitals when there is no usable entry.
 */
#include "net/network.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

struct Case {
    const char* text;
    int want;
};

// Empty parts count as valid, so "..." passes, but there must be exactly three dots and no part
// above 255. Spaces may lead and other text may follow after a space; a leading tab is refused.
TEST(IsIpAddr, DottedQuadsOnly) {
    Case cases[] = {{"10.0.0.1", 1},
                    {"   10.0.0.1", 1},
                    {"10.0.0.1 rest of it", 1},
                    {"255.255.255.255", 1},
                    {"...", 1},
                    {"1..2.", 1},
                    {"10.0.0", 0},
                    {"10.0.0.1.5", 0},
                    {"10.0.0.256", 0},
                    {"10.0.0.1x", 0},
                    {"host.example.com", 0},
                    {"", 0},
                    {"   ", 0},
                    {"10.0.0.99999999999999999999", 0},
                    {"2001:db8::1", 0},
                    {"\t10.0.0.1", 0}};
    for (const auto& c : cases) EXPECT_EQ(IsIpAddr(c.text), c.want) << c.text;
    EXPECT_EQ(IsIpAddr(nullptr), 0);
}

// Two colons are enough, even in an unfinished address such as "2001:db8:85a3:". An IPv4 tail with
// dots is accepted, a zone such as %eth0 is not.
TEST(IsIp6Addr, HexGroupsWithTwoColonsOrMore) {
    Case cases[] = {{"2001:db8::1", 1},    {"::1", 1},          {"::ffff:10.0.0.1", 1},
                    {"2001:db8:85a3:", 1}, {"fe80::1%eth0", 0}, {"host:8080", 0},
                    {"10.0.0.1", 0},       {"cafe.example", 0}, {"", 0}};
    for (const auto& c : cases) EXPECT_EQ(IsIp6Addr(c.text), c.want) << c.text;
    EXPECT_EQ(IsIp6Addr(nullptr), 0);
}

// What follows the last dot decides, so "host.example.20" and even "host." pass. IPv6 texts pass
// despite their letters, and the empty text does not.
TEST(IPaddress, LastLabelWithoutLetters) {
    Case cases[] = {{"192.168.1.20", 1}, {"host.example.20", 1},  {"20", 1},       {"host.", 1},
                    {"(null)", 1},       {"host.example.com", 0}, {"host.x1y", 0}, {"localhost", 0},
                    {"2001:db8::1", 1},  {"2001:db8:85a3:", 1},   {"", 0}};
    for (const auto& c : cases) EXPECT_EQ(IPaddress(c.text), c.want) << c.text;
    EXPECT_EQ(IPaddress(nullptr), 0);
}

// A networks file in a temporary directory, removed afterwards.
class NetworksFile : public ::testing::Test {
   protected:
    // mkstemp creates the file, so a test that writes nothing reads an empty one.
    void SetUp() override {
        char tmpl[] = "/tmp/tw_networks_XXXXXX";
        int fd = mkstemp(tmpl);
        ASSERT_GE(fd, 0);
        close(fd);
        path = tmpl;
    }
    void TearDown() override { unlink(path.c_str()); }
    void Write(const std::string& content) {
        FILE* f = fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fwrite(content.data(), 1, content.size(), f);
        fclose(f);
    }
    // The item is replaced in place, so it is copied into a writable buffer first; it may have at
    // most 243 characters.
    std::string Resolve(const char* item) {
        char buf[244];
        strcpy(buf, item);
        ResolveItem(buf, path.c_str());
        return buf;
    }
    std::string path;
};

TEST_F(NetworksFile, ListedCodesGetTheirDescriptionOthersCapitals) {
    Write(
        "COM Commercial organizations\nEDU\tEducational institutions\r\n"
        "\n   NET    Network providers  \n");
    EXPECT_EQ(Resolve("com"), "Commercial organizations");
    EXPECT_EQ(Resolve("edu"), "Educational institutions");
    // Trailing spaces stay part of the description; only the line end is dropped.
    EXPECT_EQ(Resolve("net"), "Network providers  ");
    EXPECT_EQ(Resolve("org"), "ORG");
    EXPECT_EQ(Resolve("Co"), "CO");
    EXPECT_EQ(Resolve("UNKNOWN"), "UNKNOWN");
}

TEST_F(NetworksFile, LastEntryCountsWithoutLineEnd) {
    Write("COM Commercial\nORG Organizations");
    EXPECT_EQ(Resolve("org"), "Organizations");
    Write("COM Commercial\r\nORG Organizations\r");
    EXPECT_EQ(Resolve("org"), "Organizations");
}

TEST_F(NetworksFile, MalformedLinesAreNoEntries) {
    std::string longDescription(300, 'd');
    // The explicit count of 11 keeps the leading zero byte in the string, and the IT entry after
    // that line must still be found. A code of 19 letters is accepted and one of 26 is not; the
    // 300-character description is cut to 98.
    Write("FR\nNot a description of FR\n" +
          std::string("ABCDEFGHIJKLMNOPQRSTUVWXYZ too long a code\n") +
          "ABCDEFGHIJKLMNOPQRS nineteen letters\n" + "DE " + longDescription + "\n" +
          "UK United Kingdom\n" + std::string("\0\x01\xff binary\n", 11) + "IT Italy\n");
    EXPECT_EQ(Resolve("fr"), "FR");
    EXPECT_EQ(Resolve("not"), "NOT");
    EXPECT_EQ(Resolve("abcdefghijklmnopqrs"), "nineteen letters");
    EXPECT_EQ(Resolve("abcdefghijklmnopqrstuvwxyz"), "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    EXPECT_EQ(Resolve("de"), std::string(98, 'd'));
    EXPECT_EQ(Resolve("uk"), "United Kingdom");
    EXPECT_EQ(Resolve("it"), "Italy");
}

TEST_F(NetworksFile, DescriptionIsCutToTheItemsRoom) {
    Write("COM Commercial organizations\n");
    char item[10] = "com";
    // Ten bytes hold nine characters and the terminator.
    ResolveItem(item, path.c_str());
    EXPECT_STREQ(item, "Commercia");
}

TEST_F(NetworksFile, UnreadableFileLeavesCapitals) {
    EXPECT_EQ(Resolve("com"), "COM");  // empty file
    char item[244] = "org";
    ResolveItem(item, "/nonexistent/dir/networks");
    EXPECT_STREQ(item, "ORG");
    ResolveItemN(nullptr, 0, path.c_str());
}

}  // namespace
