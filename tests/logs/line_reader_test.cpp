#include "logs/line_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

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

TEST_F(CurrentFileFixture, LongLinesAreCutAtTheBoundary) {
    // 1534, 1535 and 1536 characters: N-1 and N whole, N+1 cut and its rest
    // not delivered as a line. The long ones straddle 8192-byte refills.
    std::string a(1534, 'a'), b(1535, 'b'), c(1536, 'c'), d(20000, 'd');
    const std::string text = a + "\n" + b + "\n" + c + "\nnext\n" + d + "\r\nend";
    for (bool buffered : {true, false}) {
        Open(text);
        auto lines = AllLines(buffered);
        ASSERT_EQ(lines.size(), 6u);
        EXPECT_EQ(lines[0], a);
        EXPECT_EQ(lines[1], b);
        EXPECT_EQ(lines[2], std::string(1535, 'c'));
        EXPECT_EQ(lines[3], "next");
        EXPECT_EQ(lines[4], std::string(1535, 'd'));
        EXPECT_EQ(lines[5], "end");
    }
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
    };
    for (const auto& c : cases) EXPECT_EQ(CutAll(c.line, ParseField), c.want) << c.line;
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
    std::string big(5000, 'z');
    SetLine(big.c_str());
    EXPECT_EQ(LineLen(), 1535);
    char text[] = "abc\r\ndef";
    TrimEolChars(text);
    EXPECT_STREQ(text, "abc");
}

}  // namespace
