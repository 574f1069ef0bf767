/*
 * Follows a form body from raw bytes to text. ReadFormBody and get_query take bytes from a stream,
 * parse_entries splits them into name and value records, and decode resolves escapes inside one
 * piece of text. The helpers turn the C buffers of these calls into strings that can be compared.
 * The last test covers GetEnv, which fills a CgiEnvironment from the process environment, so it
 * has to remove the variables it set.
 */
#include "intake/cgi_lib.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/settings.h"

namespace {

std::string Decoded(const char* text) {
    std::string s(text);
    std::vector<char> buf(s.begin(), s.end());
    // decode takes no length and rewrites the buffer in place, so it needs a writable,
    // NUL-terminated copy.
    buf.push_back('\0');
    decode(buf.data());
    // Converting from a C string stops at the first NUL, so text that decode ended early comes
    // back short.
    return buf.data();
}

std::vector<std::pair<std::string, std::string>> Split(const std::string& body) {
    size_t amps = 0;
    for (char c : body) amps += c == '&';
    // parse_entries is not told how many records there is room for. A body with n "&" gives at
    // most n + 1 pairs: "a=1&" has one and gives two.
    std::vector<PairRecord> recs(amps + 1);
    int n = parse_entries(recs.data(), body.data(), body.size());
    std::vector<std::pair<std::string, std::string>> out;
    for (int i = 0; i < n; ++i) out.emplace_back(recs[i].name, recs[i].value);
    return out;
}

// The caller closes the stream, which also deletes the temporary file.
FILE* StreamOf(const std::string& bytes) {
    FILE* f = tmpfile();
    fwrite(bytes.data(), 1, bytes.size(), f);
    rewind(f);
    return f;
}

}  // namespace

// "%%" gives one "%" and is not looked at again: "%%41" becomes "%41", not "A".
TEST(Decode, FollowsThePercentAndPlusRules) {
    struct Case {
        const char* in;
        const char* want;
    } cases[] = {
        {"%41%zz%%+", "A%zz% "}, {"abc%4", "abc%4"}, {"abc%", "abc%"},
        {"a+b", "a b"},          {"%3d%3D", "=="},   {"%4", "%4"},
        {"%%41", "%41"},         {"%G1", "%G1"},     {"", ""},
        {"%c3%A9", "\xc3\xa9"},
    };
    for (const auto& c : cases) EXPECT_EQ(Decoded(c.in), c.want) << c.in;
    decode(nullptr);  // left alone
}

TEST(Decode, PercentZeroZeroEndsTheText) { EXPECT_EQ(Decoded("name.conf%00/etc"), "name.conf"); }

TEST(ParseEntries, SplitsIntoNameAndValueRecords) {
    using P = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(Split("a=1&b=2"), (P{{"a", "1"}, {"b", "2"}}));
    EXPECT_EQ(Split("a=1=2"), (P{{"a", "1=2"}}));
    EXPECT_EQ(Split("x%3D1=2"), (P{{"x%3D1", "2"}}));       // split before decoding
    EXPECT_EQ(Split("a=1&b"), (P{{"a", "1"}, {"b", ""}}));  // last pair without "="
    EXPECT_EQ(Split("a=1&"), (P{{"a", "1"}, {"", ""}}));    // ends in "&"
    EXPECT_EQ(Split(""), (P{{"", ""}}));
    EXPECT_EQ(Split("a&b=c"), (P{{"a&b", "c"}}));  // "&" in the name state is kept
}

TEST(ParseEntries, CutsOverLongNamesAndValuesAtTheirCapacity) {
    // Sizes on both sides of the limit: 254 characters fit, and 255 are cut to 254. The rest of
    // the name is skipped, so the value is still "v".
    for (size_t n : {253u, 254u, 255u, 4000u}) {
        auto got = Split(std::string(n, 'n') + "=v");
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].first.size(), std::min<size_t>(n, 254)) << n;
        EXPECT_EQ(got[0].second, "v");
    }
    for (size_t n : {2046u, 2047u, 2048u, 9000u}) {
        auto got = Split("k=" + std::string(n, 'v') + "&z=1");
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0].second.size(), std::min<size_t>(n, 2047)) << n;
        EXPECT_EQ(got[1], (std::pair<std::string, std::string>{"z", "1"}));
    }
}

TEST(GetQuery, StopsAtTheEndOfInput) {
    FILE* f = StreamOf("a=1&b=2");
    // One byte more than the limit passed below, for the terminating NUL.
    char buf[101];
    EXPECT_EQ(get_query(f, 100, buf), 7u);
    EXPECT_STREQ(buf, "a=1&b=2");
    fclose(f);
}

TEST(ReadFormBody, GrowsWithTheBytesThatArriveNotTheClaim) {
    FILE* f = StreamOf("username=x");
    size_t got = 0;
    char* body = ReadFormBody(f, INT64_MAX, &got);
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(got, 10u);
    EXPECT_STREQ(body, "username=x");
    free(body);
    fclose(f);
}

TEST(ReadFormBody, ReadsNoMoreThanTheClaimOrTheCap) {
    std::string big(MAX_FORM_BODY + 100, 'a');
    FILE* f = StreamOf(big);
    size_t got = 0;
    char* body = ReadFormBody(f, 5, &got);
    EXPECT_EQ(got, 5u);
    EXPECT_STREQ(body, "aaaaa");
    free(body);
    // The first call consumed input, so the second needs the stream back at its start.
    rewind(f);
    body = ReadFormBody(f, static_cast<int64_t>(big.size()), &got);
    EXPECT_EQ(got, MAX_FORM_BODY);
    free(body);
    fclose(f);
}

TEST(ReadFormBody, NonPositiveClaimReadsNothing) {
    FILE* f = StreamOf("a=1");
    // Starts nonzero to show that a refused read still sets the count to 0.
    size_t got = 7;
    EXPECT_EQ(ReadFormBody(f, 0, &got), nullptr);
    EXPECT_EQ(ReadFormBody(f, -1, &got), nullptr);
    EXPECT_EQ(got, 0u);
    fclose(f);
}

TEST(GetEnv, CopiesSetVariablesCutToTheirFields) {
    ReportSettings s;
    CgiEnvironment env;
    initialize(s, env);
    std::string longHost(150, 'h');
    setenv("REMOTE_HOST", longHost.c_str(), 1);
    setenv("QUERY_STRING", std::string(300, 'q').c_str(), 1);
    setenv("SERVER_ADMIN", "root@example.com", 1);
    unsetenv("REQUEST_METHOD");
    GetEnv(env);
    // 150 characters are cut to 99, leaving room for the NUL.
    EXPECT_EQ(std::string(env.REMOTE_HOST), std::string(99, 'h'));
    EXPECT_EQ(strlen(env.QUERY_STRING), 199u);
    EXPECT_STREQ(env.SERVER_ADMIN, "root@example.com");
    EXPECT_STREQ(env.REQUEST_METHOD, "");
    unsetenv("REMOTE_HOST");
    unsetenv("QUERY_STRING");
    unsetenv("SERVER_ADMIN");
}
