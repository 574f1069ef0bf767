#include "base/html_out.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {
std::string Escaped(std::string_view text) {
    char* buf = nullptr;
    size_t len = 0;
    FILE* f = open_memstream(&buf, &len);
    WriteEscapedTo(f, text);
    fclose(f);
    std::string s(buf, len);
    free(buf);
    return s;
}
}  // namespace

TEST(WriteEscaped, ReplacesTheFiveSpecialCharacters) {
    EXPECT_EQ(Escaped("<a href=\"x\">'&'</a>"),
              "&lt;a href=&quot;x&quot;&gt;&#39;&amp;&#39;&lt;/a&gt;");
    EXPECT_EQ(Escaped("plain"), "plain");
}

TEST(IsLinkableUrl, OnlyWebSchemesAndSitePaths) {
    EXPECT_TRUE(IsLinkableUrl("http://x/"));
    EXPECT_TRUE(IsLinkableUrl("HTTPS://x/"));
    EXPECT_TRUE(IsLinkableUrl("ftp://x/"));
    EXPECT_TRUE(IsLinkableUrl("/index.html"));
    EXPECT_FALSE(IsLinkableUrl("javascript:alert(1)"));
    EXPECT_FALSE(IsLinkableUrl("data:text/html,x"));
    EXPECT_FALSE(IsLinkableUrl("//evil.example/"));
    EXPECT_FALSE(IsLinkableUrl(""));
}
