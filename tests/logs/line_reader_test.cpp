#include "logs/line_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "logs/gzip_fixture.h"

namespace {

// Writes bytes to a temporary file and makes it the current file.
class CurrentFileFixture : public ::testing::Test {
   protected:
    void Open(const std::string& bytes) {
        path_ = ::testing::TempDir() + "line_reader_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".log";
        FILE* f = std::fopen(path_.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        ASSERT_TRUE(OpenCurrentFile(path_.c_str(), "rb"));
    }
    void TearDown() override {
        CloseCurrentFile();
        std::remove(path_.c_str());
    }
    std::vector<std::string> AllLines(bool buffered) {
        std::vector<std::string> lines;
        for (;;) {
            if (buffered)
                ReadLineFromBigBuf();
            else
                ReadLine();
            if (LineLen() == 0) break;
            lines.emplace_back(LineBuf(), LineLen());
        }
        return lines;
    }
    std::string path_;
};

TEST_F(CurrentFileFixture, LineEndsAndBlankLinesBothReaders) {
    const std::string text = "one\r\ntwo\n\n\nthree\rfour\r\n\r\nlast-without-end";
    const std::vector<std::string> want = {"one", "two", "three", "four", "last-without-end"};
    for (bool buffered : {true, false}) {
        Open(text);
        EXPECT_EQ(AllLines(buffered), want) << "buffered=" << buffered;
    }
}

TEST_F(CurrentFileFixture, EveryLineLengthAndEndingAcrossRefills) {
    // The buffered reader looks for line ends a block of bytes at a time:
    // every length up to 300, each line end in every position of a block and
    // on both sides of the 8192-byte refills, with each kind of line end.
    const char* const ends[] = {"\n", "\r", "\r\n", "\n\n\r"};
    std::string text;
    std::vector<std::string> want;
    for (int round = 0; round < 3; ++round) {
        for (int len = 1; len <= 300; ++len) {
            std::string line;
            for (int i = 0; i < len; ++i) line += static_cast<char>('!' + (i * 7 + len) % 90);
            text += line + ends[(len + round) % 4];
            want.push_back(line);
        }
    }
    for (bool wide : {true, false}) {
        UseWideScans(wide);
        for (bool buffered : {true, false}) {
            Open(text);
            EXPECT_EQ(AllLines(buffered), want) << "buffered=" << buffered << " wide=" << wide;
        }
    }
    UseWideScans(true);
}

TEST_F(CurrentFileFixture, LongLinesAreReadWholeOrDroppedWhole) {
    // Lines up to LINE_MAX_CHARS are read whole, whatever the refills they
    // straddle; one character more and the whole line is dropped (counted
    // by the buffered reader only), and reading goes on with the next.
    const int max = LINE_MAX_CHARS;
    std::string a(1536, 'a'), b(max - 1, 'b'), c(max, 'c'), d(max + 1, 'd'), e(200000, 'e');
    const std::string text = a + "\n" + b + "\n" + c + "\r\n" + d + "\nnext\n" + e + "\r\nend";
    for (bool buffered : {true, false}) {
        Open(text);
        uint64_t before = OverlongLinesDropped();
        EXPECT_EQ(AllLines(buffered), (std::vector<std::string>{a, b, c, "next", "end"}));
        EXPECT_EQ(OverlongLinesDropped() - before, buffered ? 2u : 0u);
    }
    // The last line of a file, too long and without a line end.
    Open("first\n" + d);
    uint64_t before = OverlongLinesDropped();
    EXPECT_EQ(AllLines(true), std::vector<std::string>{"first"});
    EXPECT_EQ(OverlongLinesDropped() - before, 1u);
}

TEST_F(CurrentFileFixture, LinesStayWholeWhereTheReaderMovesThemForward) {
    // Lines are handed out where the refills put them; the start of a line
    // is moved forward when the next refill would not fit behind it. Lines
    // of every size up to the longest, over several megabytes, come out
    // whole, and every byte is counted once.
    const int max = LINE_MAX_CHARS;
    const int lengths[] = {max, 1, max - 1, 8191, 8192, 8193, 40000, 3, max, 12345, 200};
    std::string text;
    std::vector<std::string> want;
    for (int round = 0; round < 9; ++round) {
        for (int len : lengths) {
            std::string line(static_cast<size_t>(len), static_cast<char>('a' + round));
            line[0] = static_cast<char>('A' + round);
            line.back() = static_cast<char>('0' + len % 10);
            text += line + (round % 2 ? "\r\n" : "\n");
            want.push_back(line);
        }
        text += std::string(static_cast<size_t>(round) * 997, '\n');  // shifts the next lines
    }
    Open(text);
    const SuperLong before = ZidarIre_GetTotalLogBytesRead();
    EXPECT_EQ(AllLines(true), want);
    const SuperLong after = ZidarIre_GetTotalLogBytesRead();
    EXPECT_EQ(SuperLongToDouble(after.high, after.low) - SuperLongToDouble(before.high, before.low),
              static_cast<double>(text.size()));
}

TEST_F(CurrentFileFixture, LineOfNulBytesIsNotEndOfFile) {
    Open(std::string("\0\0\0\nx\0y\nafter\n", 15));
    ReadLineFromBigBuf();
    EXPECT_EQ(LineLen(), 3);
    EXPECT_STREQ(LineBuf(), "");
    ReadLineFromBigBuf();
    EXPECT_STREQ(LineBuf(), "x");
    ReadLineFromBigBuf();
    EXPECT_STREQ(LineBuf(), "after");
}

TEST_F(CurrentFileFixture, BufferedReaderCountsBytesUnbufferedDoesNot) {
    std::string text(20000, 'x');
    text += "\n";
    SuperLong before = ZidarIre_GetTotalLogBytesRead();
    Open(text);
    AllLines(false);
    SuperLong mid = ZidarIre_GetTotalLogBytesRead();
    EXPECT_EQ(SuperLongToDouble(mid.high, mid.low), SuperLongToDouble(before.high, before.low));
    Open(text);
    AllLines(true);
    SuperLong after = ZidarIre_GetTotalLogBytesRead();
    EXPECT_EQ(SuperLongToDouble(after.high, after.low) - SuperLongToDouble(before.high, before.low),
              20001.0);
}

// ---- compressed files ----

double Counted() {
    SuperLong s = ZidarIre_GetTotalLogBytesRead();
    return SuperLongToDouble(s.high, s.low);
}

// Numbered lines of every length from 0 to 1600, some past the cut, with
// every kind of line end, over several 8192-byte refills.
std::string MixedLines() {
    std::string text;
    const char* ends[] = {"\n", "\r\n", "\r", "\n\n"};
    for (int i = 0; i < 400; ++i) {
        text += std::to_string(i) + ":" + std::string(i * 4, static_cast<char>('a' + i % 26));
        text += ends[i % 4];
    }
    return text + "last-without-end";
}

TEST_F(CurrentFileFixture, CompressedFileGivesTheSameLinesAndCountsInflatedBytes) {
    const std::string text = MixedLines();
    for (bool buffered : {true, false}) {
        Open(text);
        EXPECT_FALSE(CurrentFileIsCompressed());
        auto plain = AllLines(buffered);
        Open(gztest::Gzip(text));
        EXPECT_TRUE(CurrentFileIsCompressed());
        double before = Counted();
        auto inflated = AllLines(buffered);
        EXPECT_EQ(inflated, plain) << "buffered=" << buffered;
        EXPECT_EQ(Counted() - before, buffered ? static_cast<double>(text.size()) : 0.0);
    }
    CloseCurrentFile();
    EXPECT_FALSE(CurrentFileIsCompressed());
}

TEST_F(CurrentFileFixture, UnbufferedThenBufferedReadingGoesOn) {
    // The span scan reads a file with one reader; a file read with both in
    // turn must lose or repeat nothing.
    const std::string text = MixedLines();
    Open(text);
    auto want = AllLines(true);
    for (const std::string& bytes : {text, gztest::Gzip(text)}) {
        Open(bytes);
        std::vector<std::string> got;
        for (int i = 0; i < 3; ++i) {
            ReadLine();
            got.emplace_back(LineBuf(), LineLen());
        }
        auto rest = AllLines(true);
        got.insert(got.end(), rest.begin(), rest.end());
        EXPECT_EQ(got, want);
    }
}

TEST_F(CurrentFileFixture, UnbufferedReadingGoesOnWhereTheRefillsEnd) {
    // The buffered reader reads a plain file ahead of its refills; the
    // file, once asked for, and the unbuffered reader stand where the
    // refills end, as if they had been read through the library.
    std::string text;
    for (int i = 0; i < 20000; ++i)
        text += "line " + std::to_string(i) + std::string(i % 50, '.') + "\n";
    for (int lines : {1, 150, 4000, 9000}) {
        Open(text);
        const double before = Counted();
        for (int i = 0; i < lines; ++i) ReadLineFromBigBuf();
        const auto at = static_cast<size_t>(Counted() - before);
        ASSERT_LT(at, text.size());
        EXPECT_EQ(at % BIG_BUF_SIZE, 0u) << lines;
        EXPECT_EQ(ftello(CurrentFile()), static_cast<off_t>(at)) << lines;
        ReadLine();
        const size_t from = text.find_first_not_of('\n', at);
        EXPECT_EQ(std::string(LineBuf(), LineLen()),
                  text.substr(from, text.find('\n', from) - from))
            << lines;
    }
}

TEST_F(CurrentFileFixture, DamagedAndOddGzipFiles) {
    std::string a, b;
    for (int i = 0; i < 3000; ++i) a += "a line " + std::to_string(i) + "\n";
    for (int i = 0; i < 50; ++i) b += "b line " + std::to_string(i) + "\n";
    const std::string ga = gztest::Gzip(a), gb = gztest::Gzip(b);
    std::vector<std::string> linesA, linesAB;
    Open(a);
    linesA = AllLines(true);
    Open(a + b);
    linesAB = AllLines(true);

    struct Case {
        const char* what;
        std::string bytes;
        const std::vector<std::string>* whole;  // every line, or null
    } cases[] = {
        {"two members", ga + gb, &linesAB},
        {"garbage after a member", ga + "this is no gzip data\n", &linesA},
        {"a bad member after a member", ga + "\x1f\x8b\x08garbage", &linesA},
        {"zero bytes after a member", ga + std::string(100, '\0'), &linesA},
        {"damaged trailer", ga.substr(0, ga.size() - 4) + "XXXX", &linesA},
        {"cut in the trailer", ga.substr(0, ga.size() - 3), &linesA},
        {"cut mid-stream", ga.substr(0, ga.size() / 2), nullptr},
        {"corrupt mid-stream", gztest::Corrupted(ga), nullptr},
        {"magic number only", "\x1f\x8b", nullptr},
        {"header only", ga.substr(0, 10), nullptr},
        {"unknown method", "\x1f\x8b\x07" + ga.substr(3), nullptr},
    };
    for (const auto& c : cases) {
        for (bool buffered : {true, false}) {
            Open(c.bytes);
            EXPECT_TRUE(CurrentFileIsCompressed()) << c.what;
            auto got = AllLines(buffered);
            if (c.whole) {
                EXPECT_EQ(got, *c.whole) << c.what << " buffered=" << buffered;
                continue;
            }
            const std::string what = c.what;
            if (what == "corrupt mid-stream") {
                // Bytes decoded wrongly may come out before the damage is
                // found; the lines before the damaged spot are intact.
                ASSERT_GT(got.size(), linesA.size() / 4);
                for (size_t i = 0; i < linesA.size() / 4; ++i) ASSERT_EQ(got[i], linesA[i]);
            } else {
                // Whatever comes before the damage, as it was; the last line
                // may be the cut start of a line.
                ASSERT_LE(got.size(), linesA.size()) << what;
                for (size_t i = 0; i + 1 < got.size(); ++i)
                    ASSERT_EQ(got[i], linesA[i]) << what << " line " << i;
                if (!got.empty()) {
                    EXPECT_EQ(linesA[got.size() - 1].rfind(got.back(), 0), 0u) << what;
                }
                if (what == "cut mid-stream") {
                    EXPECT_GT(got.size(), linesA.size() / 4) << "the records before the damage";
                }
            }
            ReadLine();  // and the end stays the end
            EXPECT_EQ(LineLen(), 0) << what;
        }
    }
}

TEST_F(CurrentFileFixture, EmptyFileAndLoneMagicByteArePlain) {
    Open("");
    EXPECT_FALSE(CurrentFileIsCompressed());
    ReadLineFromBigBuf();
    EXPECT_EQ(LineLen(), 0);
    // A plain file may begin with the first byte of the magic number.
    for (bool buffered : {true, false}) {
        Open(
            "\x1f"
            "abc\nnext\n");
        EXPECT_FALSE(CurrentFileIsCompressed());
        EXPECT_EQ(AllLines(buffered), (std::vector<std::string>{"\x1f"
                                                                "abc",
                                                                "next"}));
        Open("\x1f");
        EXPECT_EQ(AllLines(buffered), std::vector<std::string>{"\x1f"});
    }
}

TEST_F(CurrentFileFixture, HugeRatioIsReadAsAStream) {
    // 64 MiB of lines in a file of about 100 KiB, and 64 MiB of NUL bytes
    // without a line end (one line, too long, dropped): read through the
    // fixed buffers, counted in full.
    const size_t size = size_t{64} << 20;
    std::string lines;
    lines.reserve(size);
    while (lines.size() < size) lines += "GET /index.html\n";
    lines.resize(size);
    std::string gz = gztest::Gzip(lines, 9);
    lines = std::string();
    EXPECT_LT(gz.size(), size / 500);
    Open(gz);
    double before = Counted();
    size_t n = 0;
    for (ReadLineFromBigBuf(); LineLen() != 0; ReadLineFromBigBuf()) ++n;
    EXPECT_EQ(n, size / 16);
    EXPECT_EQ(Counted() - before, static_cast<double>(size));

    Open(gztest::Gzip(std::string(size, '\0'), 9));
    before = Counted();
    uint64_t dropped = OverlongLinesDropped();
    ReadLineFromBigBuf();
    EXPECT_EQ(LineLen(), 0);
    EXPECT_EQ(OverlongLinesDropped() - dropped, 1u);
    EXPECT_EQ(Counted() - before, static_cast<double>(size));
}

TEST(CurrentFile, MissingFileFailsAndLeavesNoFile) {
    EXPECT_FALSE(OpenCurrentFile("/nonexistent/dir/file.log", "rb"));
    EXPECT_EQ(CurrentFile(), nullptr);
    ReadLineFromBigBuf();
    EXPECT_EQ(LineLen(), 0);
}

TEST(SuperLong, CarriesOnlyAboveOneBillion) {
    SuperLong s{0, 0};
    SuperLongAdd(s, 400000000);
    SuperLongAdd(s, 400000000);
    SuperLongAdd(s, 400000000);
    EXPECT_EQ(s.high, 1u);
    EXPECT_EQ(s.low, 200000000u);
    SuperLong t{0, 0};
    SuperLongAdd(t, 999999999);
    SuperLongAdd(t, 1);
    EXPECT_EQ(t.high, 0u);
    EXPECT_EQ(t.low, 1000000000u);
    SuperLongAdd(t, 4294967295u);  // no overflow of the low word
    EXPECT_EQ(SuperLongToDouble(t.high, t.low), 1000000000.0 + 4294967295.0);
}

// Cuts the current line with the given cutter and returns every value.
std::vector<std::string> CutAll(const char* line, void (*cut)()) {
    SetLine(line);
    std::vector<std::string> out;
    Field().pFieldStart = LineBuf();
    while (*Field().pFieldStart) {
        char* before = Field().pFieldStart;
        cut();
        out.emplace_back(Field().pValidStart, Field().ValidLen);
        EXPECT_EQ(std::string(Field().pValidStart), out.back());  // terminated in place
        Field().pFieldStart = Field().pNextFieldStart;
        if (Field().pFieldStart <= before) {
            ADD_FAILURE() << "no progress";
            break;
        }
    }
    return out;
}

using V = std::vector<std::string>;

TEST(ParseField, BlankCutterCases) {
    struct Case {
        const char* line;
        V want;
    } cases[] = {
        {"h - u [10/Oct/2000:13:55:36 -0700] \"GET /a b HTTP/1.0\" 200 5",
         {"h", "-", "u", "10/Oct/2000:13:55:36 -0700", "GET /a b HTTP/1.0", "200", "5"}},
        {"a  b", {"a", "", "b"}},
        {"'x y' z", {"x y", "z"}},
        {"a\"b c\"d e", {"a\"b c\"d", "e"}},
        {"[a \"]\" b] c", {"a \"]\" b", "c"}},
        {"\"unterminated quote", {"unterminated quote"}},
        {"[unterminated bracket", {"unterminated bracket"}},
        {"\"\"", {""}},
        {"x ", {"x"}},
        // Values longer than the blocks the line buffer is searched in.
        {"host-246-8.dhcp.university.com.example [01/Mar/2026:00:00:25 +0000] "
         "\"GET /js/specs-631.cgi HTTP/1.1\" abcdefghijklmnopq\"rstu vw\"xyz0123456789 tail",
         {"host-246-8.dhcp.university.com.example", "01/Mar/2026:00:00:25 +0000",
          "GET /js/specs-631.cgi HTTP/1.1", "abcdefghijklmnopq\"rstu vw\"xyz0123456789", "tail"}},
        {"[0123456789abcdefghij\"]]]]]]]]]]]]]]]]]]]]\"] x",
         {"0123456789abcdefghij\"]]]]]]]]]]]]]]]]]]]]\"", "x"}},
    };
    for (bool wide : {true, false}) {
        UseWideScans(wide);
        for (const auto& c : cases) {
            EXPECT_EQ(CutAll(c.line, ParseField), c.want) << c.line << " wide=" << wide;
            // A text outside the line buffer is cut the same way.
            std::string copy = c.line;
            V out;
            Field().pFieldStart = copy.data();
            while (*Field().pFieldStart) {
                ParseField();
                out.emplace_back(Field().pValidStart, Field().ValidLen);
                Field().pFieldStart = Field().pNextFieldStart;
            }
            EXPECT_EQ(out, c.want) << "outside the line buffer: " << c.line;
        }
    }
    UseWideScans(true);
}

TEST(ParseField, TabCutterCases) {
    struct Case {
        const char* line;
        V want;
    } cases[] = {
        {"a\tb\t\tc", {"a", "b", "", "c"}},
        {"  a\t \"q\"\t\"x\ty\"", {"a", "q", "x\ty"}},
        {"\"", {"\""}},
        {"a b\tc", {"a b", "c"}},
    };
    for (const auto& c : cases) EXPECT_EQ(CutAll(c.line, ParseField_Tab), c.want) << c.line;
}

TEST(ParseField, CommaCutterCases) {
    struct Case {
        const char* line;
        V want;
    } cases[] = {
        {"a, b,c, d,", {"a", "b,c", "d,"}},
        {"1.2.3.4, -, 03/20/01, 7:55:20, W3SVC2",
         {"1.2.3.4", "-", "03/20/01", "7:55:20", "W3SVC2"}},
        {"\"x, y\", z", {"\"x, y\"", "z"}},
        {", a", {"", "a"}},
    };
    for (const auto& c : cases) EXPECT_EQ(CutAll(c.line, ParseField_Comma), c.want) << c.line;
}

TEST(LineBuffer, SetLineCutsAndTrimEolChars) {
    std::string big(LINE_MAX_CHARS + 5000, 'z');
    SetLine(big.c_str());
    EXPECT_EQ(LineLen(), LINE_MAX_CHARS);
    char text[] = "abc\r\ndef";
    TrimEolChars(text);
    EXPECT_STREQ(text, "abc");
}

}  // namespace
