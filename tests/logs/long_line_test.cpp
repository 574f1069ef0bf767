// Long log lines: every field of a line far longer than a URL is found, and
// a line beyond the reader's limit is dropped whole rather than counted with
// lost fields.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/levelled.h"
#include "logs/datetime.h"
#include "logs/line_reader.h"
#include "logs/log_fixture.h"
#include "logs/log_format.h"
#include "logs/zidarire.h"

namespace {

using LongLines = logtest::LogRecordTest;

std::string Combined(const std::string& url, const std::string& referrer) {
    return "198.51.100.7 - - [02/Dec/2026:10:00:00 +0000] \"GET " + url +
           " HTTP/1.1\" 200 4321 \"" + referrer +
           "\" \"Mozilla/5.0 (X11; Linux x86_64) Firefox/133.0\"\n";
}

TEST_F(LongLines, EveryFieldOfALongLineIsFound) {
    // Tracking queries of a few thousand characters, in the request and in
    // the referrer, up to a line of the reader's whole length.
    struct Case {
        size_t query;
    } cases[] = {{2100}, {8000}, {30000}};
    for (const auto& c : cases) {
        const std::string url = "/landing?utm_source=news&gclid=" + std::string(c.query, 'g');
        const std::string ref =
            "https://www.google.com/search?q=blue+widgets&ei=" + std::string(c.query, 'e');
        auto recs = Read(Combined(url, ref) + Combined("/next", "-"));
        ASSERT_EQ(recs.size(), 2u) << c.query;
        EXPECT_EQ(recs[0].bytes, 4321) << c.query;
        EXPECT_EQ(recs[0].status, 200);
        EXPECT_EQ(recs[0].agent, "Mozilla/5.0 (X11; Linux x86_64) Firefox/133.0");
        // Each field is still cut to its own capacity.
        EXPECT_EQ(recs[0].url, url.substr(0, 239));
        EXPECT_EQ(recs[0].referrer, ref.substr(0, 243));
        EXPECT_EQ(recs[1].url, "/next");
    }
}

TEST_F(LongLines, ALineBeyondTheLimitIsDroppedWholeAndCounted) {
    const std::string huge = Combined("/x?" + std::string(LINE_MAX_CHARS, 'q'), "-");
    const std::string fits = Combined("/y?" + std::string(LINE_MAX_CHARS - 300, 'q'), "-");
    uint64_t before = OverlongLinesDropped();
    auto recs = Read(Combined("/first", "-") + huge + fits + Combined("/last", "-"));
    ASSERT_EQ(recs.size(), 3u);
    EXPECT_EQ(recs[0].url, "/first");
    EXPECT_EQ(recs[1].url.substr(0, 3), "/y?");
    EXPECT_EQ(recs[1].bytes, 4321);
    EXPECT_EQ(recs[2].url, "/last");
    EXPECT_EQ(OverlongLinesDropped() - before, 1u);
}

}  // namespace
