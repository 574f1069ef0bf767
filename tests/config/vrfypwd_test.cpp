#include "config/vrfypwd.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "base/html_out.h"
#include "base/settings.h"
#include "base/text.h"
#include "intake/cgi_lib.h"
#include "net/dnslook.h"

namespace {

// Hashes of "Secret1" made with openssl passwd -6 / -1, yescrypt and the old
// two-letter-salt crypt.
const char* const SHA512_HASH =
    "$6$abcdefgh$PrDF4f.2TJtTmjfS7TeqBRJhgkU2esQKcXp9idSGuLC7gPwCny5Juey9jJpMAtQCP/"
    "Rn2yEivw8QQ.at3KJsc1";
const char* const MD5_HASH = "$1$abcdefgh$QjypsRrF5ujQo0AJcA75x/";
const char* const YESCRYPT_HASH =
    "$y$j9T$Jvof1AP82Q/4eiCxR4NVN0$VxfwHYJEA2Il3WpDiY4262rRfrlu1I9DxsRIfsT0t./";
const char* const DES_HASH = "abb6GE5YH8oRk";

// The scripted name service: 192.0.2.7 is pc7.intra.example.com both ways;
// 192.0.2.66 claims an internal name that does not resolve back to it;
// 192.0.2.67 has a name of its own that merely contains the internal one.
int mLookups = 0;
uint32_t Addr(const char* text) { return static_cast<uint32_t>(inet_addr(text)); }
const char* FakeLookup(uint32_t address) {
    ++mLookups;
    if (address == Addr("192.0.2.7")) return "pc7.intra.example.com";
    if (address == Addr("192.0.2.66")) return "pc66.intra.example.com";
    if (address == Addr("192.0.2.67")) return "pc.intra.example.com.evil.example";
    return nullptr;
}
// Forward: those two names, and every name beginning "host." or "pc1.", are
// 192.0.2.9.
int mForwardLookups = 0;
int FakeForward(const char* name, uint32_t address) {
    ++mForwardLookups;
    return (strcmp(name, "pc7.intra.example.com") == 0 && address == Addr("192.0.2.7")) ||
           (strcmp(name, "pc.intra.example.com.evil.example") == 0 &&
            address == Addr("192.0.2.67")) ||
           ((strncmp(name, "host.", 5) == 0 || strncmp(name, "pc1.", 4) == 0) &&
            address == Addr("192.0.2.9"));
}

class AccessCheck : public ::testing::Test {
   protected:
    void SetUp() override {
        initialize(settings, env);
        CopyText(settings.Username, "sales");
        char tmpl[] = "/tmp/tw_passwords_XXXXXX";
        int fd = mkstemp(tmpl);
        ASSERT_GE(fd, 0);
        close(fd);
        passwords = tmpl;
        mLookups = 0;
        mForwardLookups = 0;
        SetReverseLookup(FakeLookup);
        SetForwardLookup(FakeForward);
    }
    void TearDown() override {
        unlink(passwords.c_str());
        DestroyDNSCache();
        SetReverseLookup(nullptr);
        SetForwardLookup(nullptr);
        EndTallyweaveCleanup(settings);
    }
    void WritePasswords(const std::string& content) {
        FILE* f = fopen(passwords.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fwrite(content.data(), 1, content.size(), f);
        fclose(f);
        CopyText(settings.UserPasswords, passwords);
    }
    void Type(const char* password) { CopyText(settings.Password, password); }
    // ValidateSession returns only when access is granted; a refusal would
    // end the test process, which the refusal tests run in a child instead.
    ::testing::AssertionResult Granted() {
        ReportSettings s = settings;
        ValidateSession(s, env);
        return ::testing::AssertionSuccess();
    }
    ReportSettings settings;
    CgiEnvironment env;
    std::string passwords;
};

#define EXPECT_REFUSED_WITH(number)         \
    EXPECT_EXIT(                            \
        {                                   \
            SetOut(stderr);                 \
            ValidateSession(settings, env); \
            fprintf(stderr, "returned\n");  \
            std::exit(3);                   \
        },                                  \
        ::testing::ExitedWithCode(0), "Error #" #number)

TEST_F(AccessCheck, InternalAddressPrefixNeedsNoPassword) {
    CopyText(settings.InternalIp, "10.1.,192.168.");
    CopyText(settings.AccountPassword, "secret");
    struct Case {
        const char* host;
        const char* addr;
        int want;
    } cases[] = {{"", "10.1.2.3", 1},   {"", "192.168.0.9", 1},
                 {"10.1.2.3", "", 1},   {"", "110.1.2.3", 0},
                 {"", "172.10.1.5", 0}, {"", "10.2.1.1", 0},
                 {"", "", 0},           {"gw10.1.example.net", "8.8.8.8", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(LocalIP(settings, c.host, c.addr), c.want) << c.host << " " << c.addr;
    EXPECT_EQ(LocalIP(settings, nullptr, nullptr), 0);
    EXPECT_EQ(mLookups, 0);  // an address-only list resolves nothing
    CopyText(env.REMOTE_ADDR, "10.1.2.3");
    EXPECT_TRUE(Granted());
}

TEST_F(AccessCheck, InternalIpv6Prefix) {
    CopyText(settings.InternalIp, "fd00:,2001:db8:1:");
    EXPECT_EQ(LocalIP(settings, "", "fd00::17"), 1);
    EXPECT_EQ(LocalIP(settings, "", "2001:db8:1:5::2"), 1);
    EXPECT_EQ(LocalIP(settings, "", "2001:db8:11::2"), 0);
    EXPECT_EQ(LocalIP(settings, "", "::fd00:1"), 0);
}

TEST_F(AccessCheck, InternalIpEntriesAreTakenAsTheyStand) {
    CopyText(settings.InternalIp, "10.1., 10.2.");
    EXPECT_EQ(LocalIP(settings, "", "10.2.0.1"), 0);  // the entry is " 10.2."
    EXPECT_EQ(LocalIP(settings, "", " 10.2."), 1);
    CopyText(settings.InternalIp, "");
    EXPECT_EQ(LocalIP(settings, "", "10.1.2.3"), 0);
}

TEST_F(AccessCheck, EmptyInternalIpEntriesNameNobody) {
    for (const char* list : {"10.1.,", ",10.1.", "10.1.,,intra", ","}) {
        CopyText(settings.InternalIp, list);
        EXPECT_EQ(LocalIP(settings, "outside.example.org", "203.0.113.5"), 0) << list;
    }
}

TEST_F(AccessCheck, HostNameEndingsResolveNumericRemoteHost) {
    CopyText(settings.InternalIp, ".intra.example.com");
    EXPECT_EQ(LocalIP(settings, "192.0.2.7", "192.0.2.7"), 1);
    EXPECT_EQ(LocalIP(settings, "192.0.2.8", "192.0.2.8"), 0);
    EXPECT_EQ(LocalIP(settings, "pc1.intra.example.com", "192.0.2.9"), 1);
    EXPECT_EQ(LocalIP(settings, "192.0.2.7", "192.0.2.7"), 1);
    EXPECT_EQ(mLookups, 2);  // the second ask for 192.0.2.7 came from the cache
}

TEST_F(AccessCheck, SpoofedReverseNamesAreNotInternal) {
    CopyText(settings.InternalIp, "intra.example.com");
    EXPECT_EQ(LocalIP(settings, "192.0.2.66", "192.0.2.66"), 0);  // not confirmed
    EXPECT_EQ(LocalIP(settings, "192.0.2.67", "192.0.2.67"), 0);  // not an ending
    EXPECT_EQ(LocalIP(settings, "192.0.2.7", "192.0.2.7"), 1);
    EXPECT_EQ(LocalIP(settings, "xintra.example.com", "192.0.2.9"), 0);
}

// A name handed over by the web server is trusted only once it resolves back
// to the client's address.
TEST_F(AccessCheck, RemoteHostNamesAreConfirmedForward) {
    CopyText(settings.InternalIp, "intra.example.com");
    struct Case {
        const char* host;
        const char* addr;
        int want;
    } cases[] = {
        {"pc1.intra.example.com", "192.0.2.9", 1},    // resolves back
        {"pc.intra.example.com", "203.0.113.9", 0},   // does not
        {"pc1.intra.example.com", "203.0.113.9", 0},  // resolves, to another address
        {"pc1.intra.example.com", "", 0},             // nothing to check against
        {"intra.example.com", "", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LocalIP(settings, c.host, c.addr), c.want) << c.host << " " << c.addr;
    // A name that fits no entry is not looked up at all.
    mForwardLookups = 0;
    EXPECT_EQ(LocalIP(settings, "pc.elsewhere.example.org", "203.0.113.9"), 0);
    EXPECT_EQ(mForwardLookups, 0);

    CopyText(env.REMOTE_HOST, "pc.intra.example.com");
    CopyText(env.REMOTE_ADDR, "203.0.113.9");
    CopyText(settings.AccountPassword, "secret");
    Type("wrong");
    EXPECT_REFUSED_WITH(2);
}

TEST_F(AccessCheck, LongInternalIpListWithManyEntries) {
    std::string list;
    char entry[8];
    for (int i = 0; i < 48; ++i) {
        snprintf(entry, sizeof entry, "n%03d,", i);
        list += entry;
    }
    // The field keeps 243 characters, ending "zz,": the empty last entry left
    // by the cut names nobody.
    list += "zz,cut-off";
    CopyText(settings.InternalIp, list);
    EXPECT_EQ(LocalIP(settings, "host.n047", "192.0.2.9"), 1);
    EXPECT_EQ(LocalIP(settings, "host.zz", "192.0.2.9"), 1);
    EXPECT_EQ(LocalIP(settings, "host.n048", "192.0.2.9"), 0);
    EXPECT_EQ(LocalIP(settings, "host.cut-off", "192.0.2.9"), 0);
    EXPECT_EQ(LocalIP(settings, "host.ab", "192.0.2.9"), 0);
}

TEST_F(AccessCheck, AccountPasswordRules) {
    CopyText(settings.AccountPassword, "*");
    EXPECT_TRUE(Granted());
    CopyText(settings.AccountPassword, "Secret");
    Type("sEcReT");
    EXPECT_TRUE(Granted());
    Type("wrong");
    EXPECT_REFUSED_WITH(2);
    Type("");
    EXPECT_REFUSED_WITH(2);
}

TEST_F(AccessCheck, AccountPasswordMayBeACryptHash) {
    for (const char* hashText : {SHA512_HASH, MD5_HASH, YESCRYPT_HASH}) {
        CopyText(settings.AccountPassword, hashText);
        Type("Secret1");
        EXPECT_TRUE(Granted()) << hashText;
        Type("secret1");  // hashes are exact
        EXPECT_REFUSED_WITH(2);
        Type(hashText);  // the stored hash itself is no password
        EXPECT_REFUSED_WITH(2);
    }
}

TEST_F(AccessCheck, NoAccountPasswordAndNoPasswordsFileIsOpen) {
    EXPECT_EQ(VerifyPassword(settings, env), 1);
    EXPECT_TRUE(Granted());
}

TEST_F(AccessCheck, PasswordsFileLookup) {
    WritePasswords(
        "# comment\n; sales:nope\nsalesman:other\nSALES:Plain:1000:extra\n"
        "sales:second\n");
    struct Case {
        const char* typed;
        int want;
    } cases[] = {{"plain", 1}, {"PLAIN", 1}, {"second", 0}, {"other", 0}, {"", 0}};
    for (const auto& c : cases) {
        Type(c.typed);
        EXPECT_EQ(VerifyPassword(settings, env), c.want) << c.typed;
    }
}

TEST_F(AccessCheck, PasswordsFileStarAndLineEnds) {
    WritePasswords("sales:*:x\r\n");
    Type("anything");
    EXPECT_EQ(VerifyPassword(settings, env), 1);
    WritePasswords("sales:pw\r\n");
    Type("pw");
    EXPECT_EQ(VerifyPassword(settings, env), 1);
    WritePasswords("sales:pw");  // no line end at all
    EXPECT_EQ(VerifyPassword(settings, env), 1);
}

TEST_F(AccessCheck, PasswordsFileCryptHashes) {
    for (const char* hashText : {SHA512_HASH, YESCRYPT_HASH, DES_HASH}) {
        WritePasswords(std::string("sales:") + hashText + ":1000\n");
        Type("Secret1");
        EXPECT_EQ(VerifyPassword(settings, env), 1) << hashText;
        Type("wrong");
        EXPECT_EQ(VerifyPassword(settings, env), 0) << hashText;
    }
    WritePasswords(std::string("sales:") + SHA512_HASH + "\n");
    Type(SHA512_HASH);
    EXPECT_EQ(VerifyPassword(settings, env), 0);
}

TEST_F(AccessCheck, HostileLinesAreCutNotSplit) {
    // A 5000-character line whose tail looks like the user's line, a line
    // without ':' and an empty name.
    std::string junk(5000 - 12, 'j');
    WritePasswords(junk + "sales:trick\nsales\n:empty\n" + std::string(3000, 'x') + "\n");
    Type("trick");
    EXPECT_EQ(VerifyPassword(settings, env), 0);
    WritePasswords("sales:" + std::string(4000, 'p') + "\n");
    Type(std::string(TEXT_SMALL - 1, 'p').c_str());
    EXPECT_EQ(VerifyPassword(settings, env), 0);
}

TEST_F(AccessCheck, UserMissingFromPasswordsFileIsRefused) {
    WritePasswords("other:pw\n");
    Type("pw");
    EXPECT_EQ(VerifyPassword(settings, env), 0);
    EXPECT_REFUSED_WITH(2);
}

TEST_F(AccessCheck, UnreadablePasswordsFileIsError10) {
    CopyText(settings.UserPasswords, "/nonexistent/dir/passwords");
    EXPECT_REFUSED_WITH(10);
}

TEST_F(AccessCheck, RulesApplyInOrder) {
    // Internal clients pass before the account password is looked at; an
    // account password is used instead of the passwords file.
    CopyText(settings.InternalIp, "10.");
    CopyText(settings.AccountPassword, "right");
    CopyText(settings.UserPasswords, "/nonexistent/dir/passwords");
    CopyText(env.REMOTE_ADDR, "10.0.0.1");
    Type("wrong");
    EXPECT_TRUE(Granted());
    CopyText(env.REMOTE_ADDR, "11.0.0.1");
    Type("right");
    EXPECT_TRUE(Granted());
    Type("wrong");
    EXPECT_REFUSED_WITH(2);
}

}  // namespace
