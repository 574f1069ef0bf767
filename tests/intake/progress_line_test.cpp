// The text of the progress line: what it shows for plain and compressed
// files, how it fits the terminal's width, and that a file name cannot send
// the terminal anything but printable characters.
#include "intake/progress_line.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

PassProgress At(const char* name, uint64_t lines, uint64_t bytes, uint64_t fileBytes,
                uint64_t fileSize, bool compressed) {
    // Zeroed first, so a field not set here has a fixed value.
    PassProgress p{};
    p.file_index = 3;
    p.file_count = 12;
    p.file_name = name;
    p.lines = lines;
    p.bytes = bytes;
    // The share comes from file_bytes over file_size, not from bytes, which feeds the MB or GB
    // figure. In the first case below 45 of 100 gives 45%, while bytes gives 223.5 MB.
    p.file_bytes = fileBytes;
    p.file_size = fileSize;
    p.compressed = compressed;
    return p;
}

struct LineCase {
    const char* what;
    PassProgress now;
    double seconds;
    int columns;
    const char* expected;
};

// The rate is cut to a whole number: 1,234,567 lines in 2 seconds is 617,283.5 and shows as
// 617,283. A width of 40 allows 39 characters; the fixed parts there take 27, so the name gets 12,
// three of them dots. Bytes outside printable ASCII become one "?" each, so a two-byte UTF-8
// letter shows as two.
TEST(ProgressLine, TextOfTheLine) {
    const LineCase cases[] = {
        {"plain file: share of its bytes",
         At("/var/log/access.log", 1234567, 223456789, 45, 100, false), 2.0, 200,
         "file 3/12 access.log  1,234,567 lines  223.5 MB  617,283 lines/s  45%"},
        {"compressed file: no share, gigabytes",
         At("logs/access.log.2.gz", 999, 1500000000, 10, 100, true), 1.0, 200,
         "file 3/12 access.log.2.gz  999 lines  1.50 GB  999 lines/s"},
        {"no time yet: no rate", At("a.log", 0, 0, 0, 100, false), 0.0, 200,
         "file 3/12 a.log  0 lines  0.0 MB  0%"},
        {"a live log that grew: never past 100%", At("a.log", 10, 500, 500, 400, false), 1.0, 200,
         "file 3/12 a.log  10 lines  0.0 MB  10 lines/s  100%"},
        {"size unknown: no share", At("a.log", 10, 500, 500, 0, false), 1.0, 200,
         "file 3/12 a.log  10 lines  0.0 MB  10 lines/s"},
        {"no name", At(nullptr, 1000, 0, 0, 0, true), 1.0, 200,
         "file 3/12   1,000 lines  0.0 MB  1,000 lines/s"},
        {"control and 8-bit bytes of a name",
         At("/x/a\033[2J\tb\x9b\xc3\xa9.log", 1, 0, 0, 0, true), 0.0, 200,
         "file 3/12 a?[2J?b???.log  1 lines  0.0 MB"},
        {"a long name loses its beginning",
         At("/var/log/www.example.com-access.log.17.gz", 5, 0, 0, 0, true), 0.0, 40,
         "file 3/12 ...log.17.gz  5 lines  0.0 MB"},
        {"a terminal too narrow for the name: the line is cut", At("access.log", 5, 0, 0, 0, true),
         0.0, 20, "file 3/12 access.lo"},
        {"no width at all: one character", At("a.log", 5, 0, 0, 0, true), 0.0, 0, "f"},
    };
    for (const LineCase& c : cases) {
        char out[512];
        const size_t n = FormatProgressLine(out, sizeof out, c.now, c.seconds, c.columns);
        EXPECT_STREQ(out, c.expected) << c.what;
        // The return value is the length actually written, without the NUL, even when the line was
        // cut.
        EXPECT_EQ(n, std::strlen(out)) << c.what;
    }
}

// Every width from 1 to 100 gives a line of at most width - 1 characters
// and no control byte; a small buffer cuts it too.
TEST(ProgressLine, NeverWiderThanTheTerminalNorTheBuffer) {
    // Large counts and a long name make the full line too wide for the narrow widths, so both the
    // shortening of the name and the final cut are reached.
    const PassProgress now =
        At("/var/log/www.example.com-access.log.17", 123456789, 4567890123, 1, 2, false);
    for (int columns = 1; columns <= 100; ++columns) {
        char out[512];
        const size_t n = FormatProgressLine(out, sizeof out, now, 3.5, columns);
        // Width 1 would leave no characters, but one is still allowed, as in the zero-width case
        // above.
        EXPECT_LE(n, columns > 1 ? static_cast<size_t>(columns - 1) : 1u) << columns;
        // Without the cast, a byte above 0x7f would be negative where char is signed.
        for (size_t i = 0; i < n; ++i) EXPECT_GE(static_cast<unsigned char>(out[i]), 0x20);
    }
    char small[8];
    // Eight bytes hold seven characters and the NUL.
    EXPECT_EQ(FormatProgressLine(small, sizeof small, now, 1.0, 200), 7u);
    EXPECT_STREQ(small, "file 3/");
    char none[1] = {'x'};
    // With size 0 not even a NUL may be written, so the byte keeps its 'x'.
    EXPECT_EQ(FormatProgressLine(none, 0, now, 1.0, 200), 0u);
    EXPECT_EQ(none[0], 'x');
}

}  // namespace
