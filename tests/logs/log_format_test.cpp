#include "logs/log_format.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "base/html_out.h"
#include "base/levelled.h"
#include "logs/line_reader.h"

namespace {

class LogFormatFixture : public ::testing::Test {
   protected:
    void SetUp() override {
        ResetLevelledSettings();
        ResetLogFormat();
        SetLogFormatDebug(0);
    }
    void TearDown() override {
        ResetLevelledSettings();
        SetLogFormatDebug(0);
        SetOut(nullptr);
    }
    // Feeds header lines as the record extraction routes them.
    void Header(const char* line) {
        SetLine(line);
        if (line[0] == '#') {
            GrokWebStarLine();
            GrokW3cLine();
        } else if (line[0] == '!' && line[1] == '!') {
            GrokWebStarLine();
        } else {
            GrokNetscapeLine();
        }
    }
    std::string Descriptor() { return LogFormatKnown() ? KnownLogFormat() : "(none)"; }
};

TEST_F(LogFormatFixture, HeadersGiveDescriptors) {
    struct Case {
        std::vector<const char*> headers;
        const char* want;
        int layout;
    } cases[] = {
        {{"#Software: Microsoft Internet Information Server 4.0",
          "#Fields: date time c-ip cs-uri-stem sc-status"},
         "S39hxr",
         LAYOUT_W3C_IIS},
        {{"#Software: Microsoft Internet Information Services 5.0", "#Date: 2003-11-18 00:00:00",
          "#Fields: date time c-ip cs-uri-stem sc-status"},
         "S39hxr",
         LAYOUT_W3C_IIS},
        {{"#Software: Dolphin Speedstar 1.0", "#Fields: date time cs(User-Agent) s-ip"},
         "S39am",
         LAYOUT_W3C_IIS},
        {{"!!LOG_FORMAT DATE TIME RESULT HOSTNAME URL BYTES_SENT"},
         "T59khxc",
         LAYOUT_WEBSTAR_LOG_FORMAT},
        {{"#Fields: DATE TIME RESULT HOSTNAME URL BYTES_SENT"}, "T39rhxc", LAYOUT_WEBSTAR_FIELDS},
        {{"#Fields: DATE TIME  HOSTNAME"}, "T39", LAYOUT_WEBSTAR_FIELDS},  // ends at an empty field
        {{"!!LOG_FORMAT COMMON_LOG_FORMAT"}, "Shmw1qrcfa", LAYOUT_WEBSTAR_LOG_FORMAT},
        {{"#Software: WebSTAR/2.1", "#Fields: date time c-ip cs-uri sc-status bytes"},
         "T29pxrc",
         LAYOUT_W3C_WEBSTAR},
        {{"format=%Ses->client.ip% - %Req->vars.auth-user% [%SYSDATE%] "
          "\"%Req->reqpb.clf-request%\" %Req->srvhdrs.clf-status% %Req->srvhdrs.content-length%"},
         "Sh?w1qrc",
         LAYOUT_NETSCAPE},
        {{"format=%Ses->client.ip%\t%SYSDATE%"}, "(none)", LAYOUT_NONE},  // a tab: ignored
        {{"#Fields:"}, "T", LAYOUT_WEBSTAR_FIELDS},
        // Standard W3C names without IIS or WebSTAR: read by those names,
        // the separator waiting for the first data line.
        {{"#Fields: date time c-ip cs-uri-stem sc-status"}, "S39pxr", LAYOUT_W3C_EXTENDED},
        {{"#Software: Microsoft HTTP Server API 2.0",
          "#Fields: date time c-ip cs-uri-stem sc-status"},
         "S39pxr",
         LAYOUT_W3C_EXTENDED},
        {{"#Software: Microsoft Internet Information Server 4.0", "#Fields:"}, "S", LAYOUT_W3C_IIS},
        {{"#Remark: nothing"}, "(none)", LAYOUT_NONE},
    };
    for (const auto& c : cases) {
        ResetLogFormat();
        for (const char* h : c.headers) Header(h);
        EXPECT_EQ(Descriptor(), c.want) << c.headers.back();
        EXPECT_EQ(CurLogFormat(), c.layout) << c.headers.back();
    }
}

TEST_F(LogFormatFixture, HeaderWithHundredsOfFieldsStaysWithinTheDescriptor) {
    std::string line = "#Software: Microsoft Internet Information Services 10.0";
    Header(line.c_str());
    line = "#Fields:";
    for (int i = 0; i < 400; ++i) line += " c-ip";
    Header(line.c_str());
    std::string d = KnownLogFormat();
    EXPECT_LE(d.size(), 243u);
    std::string want(d.size(), 'h');
    want[0] = 'S';
    EXPECT_EQ(d, want);
    EXPECT_GT(d.size(), 200u);
}

TEST_F(LogFormatFixture, DataLinesBySeparatorCount) {
    struct Case {
        std::string line;
        const char* want;
        int layout;
    } cases[] = {
        {"1.2.3.4, -, 03/20/98, 7:55:20, W3SVC2, SERVER, 5.6.7.8, 4502, 163, 3223, 200, 0, GET, "
         "/DeptLogo.gif, -,",
         LOG_FORMAT_STR_IIS, LAYOUT_IIS_COMMA},
        // Without the closing comma it has 14 commas and, with 6 blanks or more, is CLF/ELF.
        {"1.2.3.4, -, 03/20/98, 7:55:20, W3SVC2, SERVER, 5.6.7.8, 4502, 163, 3223, 200, 0, GET, "
         "/DeptLogo.gif, -",
         LOG_FORMAT_STR_ELF, LAYOUT_CLF_ELF},
        {std::string(15, ',') + std::string(12, '\t'), LOG_FORMAT_STR_IIS, LAYOUT_IIS_COMMA},
        {std::string(12, '\t'), LOG_FORMAT_STR_WLF, LAYOUT_WEBSITE},
        {"a\tb\tc\td\te\tf", LOG_FORMAT_STR_MacHTTP, LAYOUT_MACHTTP},
        {"h - - [10/Oct/2000:13:55:36 -0700] \"GET / HTTP/1.0\" 200 5", LOG_FORMAT_STR_ELF,
         LAYOUT_CLF_ELF},
        {"a b c d e f", "(none)", LAYOUT_NONE},  // five blanks
    };
    for (const auto& c : cases) {
        ResetLogFormat();
        SetLine(c.line.c_str());
        EXPECT_EQ(GrokLineFormat(), std::string(c.want) == "(none)" ? 0 : 1) << c.line;
        EXPECT_EQ(Descriptor(), c.want) << c.line;
        EXPECT_EQ(CurLogFormat(), c.layout) << c.line;
    }
}

TEST_F(LogFormatFixture, SiteDescriptorIsUsedUntilAHeaderComes) {
    ZidarIre_SetLogFormat("Shmw1qrc??", LEVEL_SITE);
    SetLine("a b");
    EXPECT_EQ(GrokLineFormat(), 1);
    EXPECT_EQ(Descriptor(), "Shmw1qrc");
    EXPECT_EQ(CurLogFormat(), LAYOUT_SPECIFIED);
    ResetLogFormat();
    Header("#Fields: DATE TIME URL");
    EXPECT_EQ(Descriptor(), "T39x");
}

// Labels are collected only while debugging is on, a repeated one as a run.
TEST_F(LogFormatFixture, DebugLabelsOnlyWhenOn) {
    Header("#Software: Microsoft Internet Information Server 4.0");
    SetLogFormatDebug(1);
    Header("#Software: WebSTAR/2.1");
    Header("#Software: WebSTAR/2.1");
    ZidarIre_SetLogFormat("S<b>", LEVEL_FORM);
    SetLine("x");
    GrokLineFormat();
    const std::vector<FormatLabelRun> labels = TakeFormatLabels();
    ASSERT_EQ(labels.size(), 2u);
    EXPECT_EQ(labels[0].label, FORMAT_LABEL_W3C_WEBSTAR21);
    EXPECT_EQ(labels[0].repeat, 2u);
    EXPECT_EQ(labels[1].label, FORMAT_LABEL_SPECIFIED);
    EXPECT_EQ(labels[1].repeat, 1u);
    EXPECT_TRUE(TakeFormatLabels().empty());
    EXPECT_STREQ(FormatLabelName(FORMAT_LABEL_W3C_WEBSTAR21), "W3C: WebStar 2.1");
    SetLogFormatDebug(0);
}

TEST_F(LogFormatFixture, FieldTablesCase) {
    EXPECT_EQ(W3cFieldChar("cs(user-agent)"), 'a');
    EXPECT_EQ(Iis4FieldChar("CS-URI-STEM"), 'x');
    EXPECT_EQ(WebStarFieldChar("cs-uri-stem", true), '?');
    EXPECT_EQ(WebStarFieldChar("CONNECTION_NAME", true), 'm');
    EXPECT_EQ(WebStarFieldChar("RESULT", false), 'k');
    EXPECT_EQ(NetscapeFieldChar("%sysdate%"), '?');
}

}  // namespace
