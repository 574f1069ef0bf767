#include "logs/zidarire.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/levelled.h"
#include "logs/datetime.h"
#include "logs/line_reader.h"
#include "logs/log_fixture.h"
#include "logs/log_format.h"

namespace {

using logtest::Rec;

class ExtractFixture : public logtest::LogRecordTest {
   protected:
    std::vector<Rec> Sample(const char* name) { return ReadPath(DataLog("corpus/") + name); }
};

// 10 October 2000 13:55:36 UTC
constexpr long long T2000 = 971186136;

// Status and byte fields are read with the library's integer rules: a sign,
// digits up to the first other character, saturation, "-" and no digits 0.
TEST_F(ExtractFixture, NumberFieldsFollowIntegerRules) {
    struct Case {
        const char* status;
        const char* bytes;
        int wantStatus, wantBytes;
    } cases[] = {
        {"200", "2326", 200, 2326},
        {"304", "-", 304, 0},
        {"0200", "999999999", 200, 999999999},
        {"+201", "-17", 201, -17},
        {"20x", "12ab", 20, 12},
        {"x", "--5", 0, 0},
        {"1234567890", "2147483648", 1234567890, 2147483647},
        {"-9999999999", "00000000000042", -2147483647 - 1, 42},
    };
    std::string text;
    for (const auto& c : cases)
        text += std::string("h - - [10/Oct/2000:13:55:36 -0700] \"GET /a HTTP/1.0\" ") + c.status +
                " " + c.bytes + "\n";
    auto recs = Read(text);
    ASSERT_EQ(recs.size(), std::size(cases));
    for (size_t i = 0; i < recs.size(); ++i) {
        EXPECT_EQ(recs[i].status, cases[i].wantStatus) << cases[i].status;
        EXPECT_EQ(recs[i].bytes, cases[i].wantBytes) << cases[i].bytes;
    }
}

TEST_F(ExtractFixture, CommonAndCombinedLines) {
    auto recs = Read(
        "127.0.0.1 - frank [10/Oct/2000:13:55:36 -0700] \"GET /apache_pb.gif HTTP/1.0\" 200 2326\n"
        "client.:8080 vhost - [10/Oct/2000:13:55:36 -0700] \"GET /a.html HTTP/1.0\" 404 -1 \"-\" "
        "\"Mozilla/4.08 [en] (Win98; I ;Nav)\"\n"
        "h - - [10/Oct/2000:13:55:36 -0700] \"GET /b HTTP/1.1\" 304 - \"http://x/y?q=a b\" "
        "\"-\"\n");
    ASSERT_EQ(recs.size(), 3u);
    EXPECT_EQ(recs[0].host, "127.0.0.1");
    EXPECT_EQ(recs[0].user, "frank");
    EXPECT_EQ(recs[0].realm, "(null)");
    EXPECT_EQ(recs[0].url, "/apache_pb.gif");
    EXPECT_EQ(recs[0].status, 200);
    EXPECT_EQ(recs[0].bytes, 2326);
    EXPECT_EQ(recs[0].referrer, "(null)");
    EXPECT_EQ(recs[0].agent, "(null)");
    EXPECT_EQ(recs[0].time, T2000);
    EXPECT_EQ(recs[0].wday, 2);  // a Tuesday
    EXPECT_EQ(recs[0].yday, 283);
    EXPECT_EQ(recs[1].host, "client");
    EXPECT_EQ(recs[1].realm, "vhost");
    EXPECT_EQ(recs[1].referrer, "(null)");
    EXPECT_EQ(recs[1].agent, "Mozilla/4.08 [en] (Win98; I ;Nav)");
    EXPECT_EQ(recs[1].bytes, -1);
    EXPECT_EQ(recs[2].referrer, "http://x/y?q=a b");
    EXPECT_EQ(recs[2].agent, "(null)");
    EXPECT_EQ(recs[2].bytes, 0);
}

TEST_F(ExtractFixture, IisCommaLines) {
    auto recs = Read(
        "192.168.114.201, -, 03/20/98, 7:55:20, W3SVC2, SERVER, 172.21.13.45, 4502, 163, 3223, "
        "200, 0, GET, /DeptLogo.gif, -,\r\n"
        "192.168.114.201, bob, 03/20/98, 7:55:21, MSFTPSVC1, SERVER, 172.21.13.45, 1, 2, 3, 200, "
        "0, GET, /ftp.txt, -,\r\n"
        "10.0.0.1, -, 03/20/98, 23:00:00, W3SVC1, SERVER, 172.21.13.45, 1, 2, 77, 404, 0, GET, "
        "/cgi-bin/a, q=1, http://ref/, Mozilla/4.0,\r\n"
        "10.0.0.1, -, 03/20/01, 23:00:00, W3SVC1, SERVER, 172.21.13.45, 1, 2, 77, 404, 0, GET, "
        "/y2k, q=1,\r\n");
    ASSERT_EQ(recs.size(), 3u);                  // the FTP service is dropped
    EXPECT_EQ(recs[0].url, "/DeptLogo.gif?-,");  // the closing comma keeps the query
    EXPECT_EQ(recs[0].realm, "172.21.13.45");
    EXPECT_EQ(recs[0].bytes, 3223);
    EXPECT_EQ(recs[0].status, 200);
    EXPECT_EQ(recs[0].time, 890380520);  // 1998-03-20 07:55:20
    EXPECT_EQ(recs[1].url, "/cgi-bin/a?q=1");
    EXPECT_EQ(recs[1].referrer, "http://ref/");
    EXPECT_EQ(recs[1].agent, "Mozilla/4.0,");
    EXPECT_EQ(recs[2].url, "/y2k?q=1,");
    EXPECT_EQ(recs[2].time, 985129200);  // the year "01" is 2001: 2001-03-20 23:00:00
}

TEST_F(ExtractFixture, W3cOfIisDecodesTheAgentAndJoinsTheQuery) {
    auto recs = Read(
        "#Software: Microsoft Internet Information Server 4.0\n"
        "#Version: 1.0\n"
        "#Date: 2000-10-10 00:00:00\n"
        "#Fields: date time c-ip cs-username s-ip cs-uri-stem cs-uri-query sc-status sc-bytes "
        "cs(User-Agent) cs(Referer)\n"
        "2000-10-10 13:55:36 10.0.0.1 - 10.0.0.2 /cgi-bin/a q=1 200 512 "
        "Mozilla/4.0+(compatible;+MSIE+5.01) -\n"
        "2000-10-10 13:55:37 ::1 DOM\\u 10.0.0.2 /cgi-bin/a - 404 0 - http://r/%41\n"
        "2000-10-10 13:55:38 10.0.0.1 - 10.0.0.2 - - 200 0 - -\n");
    ASSERT_EQ(recs.size(), 2u);  // a URL of "-" is dropped
    EXPECT_EQ(recs[0].url, "/cgi-bin/a?q=1");
    EXPECT_EQ(recs[0].agent, "Mozilla/4.0 (compatible; MSIE 5.01)");
    EXPECT_EQ(recs[0].realm, "10.0.0.2");
    EXPECT_EQ(recs[0].user, "(null)");
    EXPECT_EQ(recs[0].time, T2000);
    EXPECT_EQ(recs[1].url, "/cgi-bin/a");
    EXPECT_EQ(recs[1].host, "::1");
    EXPECT_EQ(recs[1].user, "DOM\\u");
    EXPECT_EQ(recs[1].referrer, "http://r/%41");  // only the agent is decoded
}

TEST_F(ExtractFixture, W3cOfWebStarIsTabSeparated) {
    auto recs = Read(
        "#Software: WebSTAR/2.1\n"
        "#Fields: date time cs-ip cs-host cs-uri cs(referer) result bytes\n"
        "10/10/00\t13:55:36\t10.0.0.9\tmac.example.com.\t:folder:page.html\t-\tOK\t100\n"
        "10/10/2000\t13:55:36\t10.0.0.9\t-\t:a?b:c\t-\tPRIV\t1\n");
    // The first line's year "00" is 2000, like the second line's "2000".
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[0].url, "/folder/page.html");
    EXPECT_EQ(recs[0].host, "mac.example.com");
    EXPECT_EQ(recs[0].time, T2000);
    EXPECT_EQ(recs[1].url, "/a?b:c");
    EXPECT_EQ(recs[1].host, "10.0.0.9");  // the DNS name "-" is not taken
    EXPECT_EQ(recs[1].time, T2000);
    // "result" is 'k' in this table: PRIV gives 403.
    EXPECT_EQ(recs[1].status, 403);
}

TEST_F(ExtractFixture, WebSiteTabLines) {
    // 13 fields, 12 tabs: date and time, host, -, realm, user, -, URL,
    // referrer, -, agent, status, bytes, -.
    auto recs = Read(
        "10/10/2000 13:55:36\thost.example\tx\trealm1\tjoe\tx\t/index.html\t"
        "http://ref/\tx\t\"Mozilla/2.0 (Win95)\"\t200\t1234\tx\n");
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].time, T2000);
    EXPECT_EQ(recs[0].host, "host.example");
    EXPECT_EQ(recs[0].realm, "realm1");
    EXPECT_EQ(recs[0].user, "joe");
    EXPECT_EQ(recs[0].url, "/index.html");
    EXPECT_EQ(recs[0].referrer, "http://ref/");
    EXPECT_EQ(recs[0].agent, "Mozilla/2.0 (Win95)");
    EXPECT_EQ(recs[0].status, 200);
    EXPECT_EQ(recs[0].bytes, 1234);
}

TEST_F(ExtractFixture, WebStarTabLinesWithAndWithoutHeader) {
    // Without a header: 5 tabs, date, time, result, host, URL, bytes.
    auto plain = Read(
        "10/10/00\t13:55:36\tOK\th1\t:a:b.html\t10\n"
        "10/10/99\t13:55:36\tOK\th1\t:a:b.html\t10\n"
        "10/10/99\t13:55:36\tPRIV\th2\t/p\t0\n"
        "10/10/99\t13:55:36\tERR!\th3\t/q\t0\n");
    ASSERT_EQ(plain.size(), 4u);
    EXPECT_EQ(plain[0].time, T2000);  // the year "00" is 2000
    EXPECT_EQ(plain[1].url, "/a/b.html");
    EXPECT_EQ(plain[1].status, 200);
    EXPECT_EQ(plain[2].status, 403);
    EXPECT_EQ(plain[3].status, 404);
    EXPECT_EQ(plain[1].time, 939563736);  // 1999-10-10 13:55:36

    auto headed = Read(
        "!!WebSTAR log\n"
        "!!LOG_FORMAT DATE TIME RESULT_CODE RESULT HOSTNAME URL BYTES_SENT\n"
        "10/10/1999\t13:55:36\t304\tOK\th1\t/a\t10\n"
        "1999/10/10\t13:55:36\t\tOK\th1\t/b\t10\n");
    ASSERT_EQ(headed.size(), 2u);
    EXPECT_EQ(headed[0].status, 304);  // a numeric status before the word wins
    EXPECT_EQ(headed[0].time, 939563736);
    EXPECT_EQ(headed[1].status, 200);
    EXPECT_EQ(headed[1].time, 939563736);

    auto common = Read(
        "!!LOG_FORMAT COMMON_LOG_FORMAT\n"
        "h - - [10/Oct/2000:13:55:36 -0700] \"GET /c HTTP/1.0\" 200 1\n");
    ASSERT_EQ(common.size(), 1u);
    EXPECT_EQ(common[0].url, "/c");
}

TEST_F(ExtractFixture, NetscapeFormatLine) {
    auto recs = Read(
        "format=%Ses->client.ip% - %Req->vars.auth-user% [%SYSDATE%] "
        "\"%Req->reqpb.clf-request%\" %Req->srvhdrs.clf-status% "
        "%Req->srvhdrs.content-length% \"%Req->headers.referer%\" "
        "\"%Req->headers.user-agent%\"\n"
        "10.1.1.1 - alice [10/Oct/2000:13:55:36 +0000] \"GET /n.html HTTP/1.0\" 200 99 "
        "\"http://r/\" \"Mozilla/4.7\"\n");
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].host, "10.1.1.1");
    EXPECT_EQ(recs[0].user, "alice");
    EXPECT_EQ(recs[0].url, "/n.html");
    EXPECT_EQ(recs[0].status, 200);
    EXPECT_EQ(recs[0].bytes, 99);
    EXPECT_EQ(recs[0].referrer, "http://r/");
    EXPECT_EQ(recs[0].agent, "Mozilla/4.7");
    EXPECT_EQ(recs[0].time, T2000);
}

TEST_F(ExtractFixture, SiteDescriptorWithEpochSeconds) {
    ZidarIre_SetLogFormat("T0pnu?r", LEVEL_SITE);
    auto recs = Read(
        "971186136\t10.0.0.1\tname.example.\t/e\tx\t200\n"
        "3180174936\t10.0.0.1\t-\t/f\tx\t200\n"  // counted from 1900
        "1700000000\t10.0.0.1\t-\t/g\tx\t200\n"
        "\t10.0.0.1\t-\t/h\tx\t200\n");  // empty time: nothing to convert
    ASSERT_EQ(recs.size(), 3u);
    EXPECT_EQ(recs[0].time, T2000);
    EXPECT_EQ(recs[0].host, "name.example");  // the DNS name wins over the address
    EXPECT_EQ(recs[1].time, T2000);
    EXPECT_EQ(recs[1].host, "10.0.0.1");
    EXPECT_EQ(recs[2].time, 1700000000);
}

TEST_F(ExtractFixture, FileHeaderOverridesTheSiteDescriptor) {
    ZidarIre_SetLogFormat("Shmw1qrc", LEVEL_SITE);
    auto recs = Read(
        "#Fields: DATE TIME HOSTNAME URL\n"
        "1999/10/10\t13:55:36\th\t/x\n");
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].url, "/x");
    EXPECT_EQ(CurLogFormat(), LAYOUT_WEBSTAR_FIELDS);
}

TEST_F(ExtractFixture, GmtCorrectionMovesRecordTimes) {
    setenv("TZ", "America/New_York", 1);
    tzset();
    ZidarIre_InitTimeWindow();
    ZidarIre_SetFixGmt("1", LEVEL_FORM);
    ZidarIre_ComputeGmtOffset();
    auto recs = Read("h - - [10/Jul/2000:13:55:36 +0000] \"GET /g HTTP/1.0\" 200 1\n");
    ASSERT_EQ(recs.size(), 1u);
    // 13:55:36 read as New York summer time, then moved by the January offset.
    EXPECT_EQ(recs[0].time, 963251736 - 5 * 3600);
}

TEST_F(ExtractFixture, RecordTimesEqualTheLibraryOnDaylightSavingDays) {
    setenv("TZ", "America/New_York", 1);
    tzset();
    ZidarIre_InitTimeWindow();
    std::string bytes;
    std::vector<struct tm> wall;
    for (const char* day : {"09/Mar/2024", "10/Mar/2024", "02/Nov/2024", "03/Nov/2024"}) {
        for (int m = 0; m < 24 * 60; m += 10) {
            char line[128];
            std::snprintf(line, sizeof line,
                          "h - - [%s:%02d:%02d:%02d -0500] \"GET /t HTTP/1.0\" 200 1\n", day,
                          m / 60, m % 60, m % 60);
            bytes += line;
            struct tm t = {};
            t.tm_isdst = -1;
            t.tm_year = 124;
            t.tm_mon = day[3] == 'M' ? 2 : 10;
            t.tm_mday = (day[0] - '0') * 10 + (day[1] - '0');
            t.tm_hour = m / 60;
            t.tm_min = m % 60;
            t.tm_sec = m % 60;
            wall.push_back(t);
        }
    }
    auto recs = Read(bytes);
    ASSERT_EQ(recs.size(), wall.size());
    for (size_t i = 0; i < recs.size(); ++i) {
        time_t want = std::mktime(&wall[i]);
        ASSERT_EQ(recs[i].time, want) << i;
        ASSERT_EQ(recs[i].wday, wall[i].tm_wday) << i;
        ASSERT_EQ(recs[i].yday, wall[i].tm_yday) << i;
    }
}

TEST_F(ExtractFixture, MidFileHeaderReplacesTheDescriptor) {
    auto recs = Read(
        "#Software: Microsoft Internet Information Services 6.0\n"
        "#Fields: date time c-ip cs-uri-stem\n"
        "2000-10-10 13:55:36 1.1.1.1 /one\n"
        "#Fields: date time cs-uri-stem c-ip\n"
        "2000-10-10 13:55:36 /two 2.2.2.2\n");
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[0].url, "/one");
    EXPECT_EQ(recs[1].url, "/two");
    EXPECT_EQ(recs[1].host, "2.2.2.2");
}

TEST_F(ExtractFixture, BadInputIsDroppedOrCut) {
    std::string bytes;
    bytes += "h - - [10/Oct/2000:13:55:36 -0700] \"GET /" + std::string(1 << 20, 'a') +
             " HTTP/1.0\" 200 1\n";  // a megabyte: dropped whole
    bytes += std::string("h - - [10/Oct/2000:13:55:36 -0700] \"GET /nul\0x\" 200 1\n", 51);
    for (int i = 0; i < 4096; ++i) bytes += static_cast<char>((i * 7919) % 256);  // garbage
    bytes += "\nh - - [10/Oct/2000:13:55:36 -0700] \"GET /unterminated 200 1\n";
    bytes += "h - - [10/Oct/2000:13:55:36 -0700 \"GET /bracket HTTP/1.0\" 200 1\n";
    bytes += "h - - [99999999999/Oct/-5:99:99:99 -0700] \"GET /huge HTTP/1.0\" 200 1\n";
    bytes += "h - - [10/Oct/2000:13:55:36 -0700] \"GET /last HTTP/1.0\" 200 1\n";
    uint64_t dropped = OverlongLinesDropped();
    auto recs = Read(bytes);
    ASSERT_GE(recs.size(), 1u);
    EXPECT_EQ(OverlongLinesDropped() - dropped, 1u);
    EXPECT_EQ(recs.front().url, "/nul");
    EXPECT_EQ(recs.back().url, "/last");
    for (const auto& r : recs) {
        EXPECT_LE(r.url.size(), 243u);
        EXPECT_NE(r.url, "/huge");
    }
}

TEST_F(ExtractFixture, DescriptorOf243Codes) {
    std::string d = "S" + std::string(242, 'h');
    ZidarIre_SetLogFormat(d.c_str(), LEVEL_SITE);
    std::string line;
    for (int i = 0; i < 300; ++i) line += "x ";
    auto recs = Read(line + "\n");
    EXPECT_TRUE(recs.empty());  // no date: dropped, and nothing read past the line
}

// Random bytes after each kind of header, and through the guesser: every
// record returned keeps its promises, and nothing reads outside the buffers
// (the sanitizer build checks that).
TEST_F(ExtractFixture, RandomBytesUnderEveryLayout) {
    const char* headers[] = {
        "",
        "#Software: Microsoft Internet Information Services 7.5\n#Fields: date time c-ip "
        "cs-uri-stem cs-uri-query sc-status cs(User-Agent)\n",
        "#Software: WebSTAR/2.1\n#Fields: date time cs-ip cs-uri result\n",
        "!!LOG_FORMAT DATE TIME RESULT HOSTNAME URL BYTES_SENT\n",
        "format=%Ses->client.ip% [%SYSDATE%] \"%Req->reqpb.clf-request%\"\n",
    };
    const char alphabet[] = "0123456789/:-+., \t\"'[]#!?%abcOKPRW3SVCJanOct\r\n\x80\xff";
    uint32_t seed = 12345;
    auto next = [&seed]() { return seed = seed * 1103515245u + 12345u; };
    for (const char* header : headers) {
        std::string bytes = header;
        for (int i = 0; i < 200000; ++i) {
            uint32_t r = next() >> 8;
            bytes += (r % 5 == 0) ? static_cast<char>(r >> 8)
                                  : alphabet[(r >> 3) % (sizeof alphabet - 1)];
        }
        for (const auto& r : Read(bytes)) {
            EXPECT_NE(r.url, "-");
            EXPECT_LE(r.url.size(), 243u);
            EXPECT_NE(r.time, 0);
            EXPECT_NE(r.time, -1);
        }
    }
    std::string line;
    for (int i = 0; i < 2000; ++i) {
        line.clear();
        for (int k = 0; k < 80; ++k) line += alphabet[(next() >> 8) % (sizeof alphabet - 1)];
        SetLine(line.c_str());
        GuessDateTimeFromLine();
    }
}

// Every field of every record of a file, and the line counts, as one text,
// read with the CLF/ELF shortcut on or off and with the 32-byte scans or
// the 16-byte ones.
std::string RecordsOf(const std::string& path, bool shortcuts, bool wide) {
    UseLineShortcuts(shortcuts);
    UseWideScans(wide);
    ResetLogFormat();
    ResetLineCounts();
    SetSepType('S');
    std::string out;
    if (!OpenCurrentFile(path.c_str(), "rb")) return "no file";
    LogRecord r;
    auto text = [](const char* p) {
        std::string t = p ? "[" : "null";
        if (p) t.append(p).append("]");
        return t;
    };
    while (ZidarIre_ParseNextLine(r)) {
        char tm[96];
        std::snprintf(tm, sizeof tm, " %lld %d %d %d %d %d %d %d %d %d %d %d\n",
                      static_cast<long long>(r.time), r.status, r.bytes, r.tm_sec, r.tm_min,
                      r.tm_hour, r.tm_mday, r.tm_mon, r.tm_year, r.tm_wday, r.tm_yday, r.tm_isdst);
        out += text(r.host) + text(r.url) + text(r.referrer) + text(r.agent) + text(r.realm) +
               text(r.user) + text(r.vhost) + text(r.method) + text(r.protocol) + tm;
        logtest::ExpectLengths(r);
    }
    CloseCurrentFile();
    out += "lines " + std::to_string(ZidarIre_GetLineCounts().linesRead) + " not understood " +
           std::to_string(ZidarIre_GetLineCounts().linesNotUnderstood) + " sep " + SepType();
    UseLineShortcuts(true);
    UseWideScans(true);
    return out;
}

// The CLF/ELF shortcut gives the records of the general field loop, on the
// lines where the two part ways: quotes and brackets inside and around
// fields, blanks in the words before the date, missing fields, CR LF, long
// lines and fields, NULs and 8-bit bytes. Each layout's file is led by a line
// that makes it recognised as such.
TEST_F(ExtractFixture, ShortcutCutsAsTheFieldLoop) {
    const std::string date = "[10/Oct/2000:13:55:36 -0700]";
    const std::string req = " \"GET /a.html?q=1 HTTP/1.0\" 200 2326";
    const std::string tail = " \"http://r/\" \"Agent/1.0 (X; Y)\"";
    const std::string longText(300, 'x');
    const std::vector<std::string> tricky = {
        "h - - " + date + req + tail,
        "h - - " + date + " \"GET /a\"b HTTP/1.0\" 200 5 \"r\"x\" \"a\"",
        "h - - " + date + " \"GET  /two  blanks  HTTP/1.1 more\" 200 5",
        "h - - " + date + " \"GET\" 200 5",
        "h - - " + date + " \"GET /only-url\" 200 5",
        "h - - " + date + " \"\" 200 5 \"\" \"\"",
        "h - - " + date + " \"GET /unterminated HTTP/1.0 200 5",
        "h - - " + date + " \"GET /a HTTP/1.0\"",
        "h - - " + date + " \"GET /a HTTP/1.0\" 200",
        "h - - " + date + " \"GET /a HTTP/1.0\" 200 5 \"r\"",
        "h - - " + date + " \"GET /a HTTP/1.0\" 200 5 \"r\" \"unterminated agent",
        "h - - " + date + " \"GET /a HTTP/1.0\" 200 5 - -",
        "h - - " + date + " \"GET /a HTTP/1.0\" 2\"00 5 [r] 'a b'",
        "h - - " + date + " 'GET /single HTTP/1.0' 200 5",
        "h - - " + date + " [GET /bracketed HTTP/1.0] 200 5",
        "h - - " + date + " GET\"x /a b\"c HTTP/1.0 200 5",
        "h - - " + date + req + tail + " extra fields \"here\"",
        "h - - " + date + req + tail + "\r",
        "h - - " + date + req + "\r" + tail,
        "h - - " + date + req + " \"" + longText + "\" \"" + longText + "\"",
        "h - - " + date + " \"GET /" + longText + " HTTP/1.0\" 200 5",
        "h - - " + date + " \"GET /a HTTP/1.0\" 200 5 \"r\" \"" + std::string(3000, 'a') + "\"",
        "h - - " + date + " \"GET /a HTTP/1.0\" 200 5 \"r\" \"" + std::string(1950, 'a') + "\"",
        longText + " - - " + date + req,
        "h - " + longText + " " + date + req,
        "h - John Smith " + date + req + tail,
        "h - \"bob\" " + date + req + tail,
        "h - bo\"b " + date + req + tail,
        "h - 'bob' " + date + req + tail,
        "h  - - " + date + req + tail,
        " h - - " + date + req + tail,
        "h - -  " + date + req + tail,
        "h - - x" + date + req + tail,
        "h - -",
        "h - - ",
        "h",
        "a, b, c - - " + date + req + tail,
        "a,b - - " + date + req + tail,
        "h:8080 - - " + date + req + tail,
        "[::1]:8080 - - " + date + req + tail,
        "2001:db8::1 - - " + date + req + tail,
        "host. - - " + date + req + tail,
        "h - - [10/Oct/2000:13:55:36]" + req,
        "h - - [1/Oct/2000:13:55:36 -0700]" + req,
        "h - - [10/oct/2000:13:55:36 -0700]" + req,
        "h - - [10/Oct/2000:13:55:3 -0700]" + req,
        "h - - [10/Oct/2000:13:55:369 -0700]" + req,
        "h - - [10/Oct/2000:13:55:36\"x] -0700]" + req,
        "h - - [10/Oct/2000:13:55:36 -0700" + req,
        "h - - []" + req,
        "h - - [\xfa\xff/Oct/2000:13:55:36 -0700]" + req,
        "h - - [10/Oct/2000:13:55:36 -0700]\"GET /no-blank HTTP/1.0\" 200 5",
        "h\xff - \xe9t\xe9 " + date + " \"GET /\xc3\xa9\xff HTTP/1.0\" 200 5 \"\x80\" \"\xfe\"",
        std::string("h - - ") + date + " \"GET /nul" + std::string(1, '\0') + "x HTTP/1.0\" 200 5",
        std::string("h - - ") + date + req + " \"r\" \"a" + std::string(1, '\0') + "b\"",
        "h - - " + date + " \"GET /a\tb HTTP/1.0\"\t200 5",
        "http://x - - " + date + " \"GET http://v.example/p?q HTTP/1.0\" 200 5",
        "h - - " + date + " \"GET :mac:path HTTP/1.0\" 200 5",
        "h - - " + date + " \"GET - HTTP/1.0\" 200 5",
    };
    struct Layout {
        const char* name;
        std::string lead;    // the first line, which sets the layout
        std::string prefix;  // put before each tricky line
        std::string suffix;  // put after it
    } layouts[] = {
        {"ELF", "h - - " + date + req + tail, "", ""},
        {"CLF", "h - - " + date + req, "", ""},
        {"virtual-host ELF", "v.example:80 h - - " + date + req + tail, "v.example:80 ", ""},
        {"virtual-host ELF, other first words", "v.example:80 h - - " + date + req + tail, "", ""},
    };
    const std::string path = ::testing::TempDir() + "shortcut_records.log";
    for (const auto& layout : layouts) {
        std::string bytes = layout.lead + "\n";
        for (const auto& line : tricky) bytes += layout.prefix + line + layout.suffix + "\n";
        for (const auto& line : tricky) bytes += layout.prefix + line + layout.suffix + "\r\n";
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        const std::string general = RecordsOf(path, false, true);
        EXPECT_NE(general.find("[/a.html?q=1]"), std::string::npos) << layout.name;
        for (bool wide : {true, false})
            EXPECT_EQ(RecordsOf(path, true, wide), general)
                << layout.name << (wide ? "" : ", narrow");
    }
    std::remove(path.c_str());
}

TEST(HostTrimming, PortsDotsAndIpv6) {
    struct Case {
        const char* in;
        const char* want;
    } cases[] = {
        {"client.:8080", "client"},
        {"host:80", "host"},
        {"host.", "host"},
        {"host..", "host."},
        {"::1", "::1"},
        {"2001:db8::1", "2001:db8::1"},
        {"[2001:db8::1]:443", "2001:db8::1"},
        {"[::1]", "::1"},
        {"[broken", "[broken"},
        {"", ""},
        {":", ""},
    };
    for (const auto& c : cases) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%s", c.in);
        TrimPort(buf);
        TrimTrailingDot(buf);
        EXPECT_STREQ(buf, c.want) << c.in;
    }
    TrimPort(nullptr);
    TrimTrailingDot(nullptr);
}

TEST(RequestTrimming, UrlOfTheRequestLine) {
    struct Case {
        const char* in;
        const char* want;
    } cases[] = {
        {"GET /a.html HTTP/1.0", "/a.html"},
        {"GET /a.html", "/a.html"},
        {"GET  /a.html HTTP/1.0", ""},
        {"/plain", "/plain"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SetLine(c.in);
        Field().pFieldStart = LineBuf();
        ParseField_Tab();
        TrimFullRequest();
        EXPECT_EQ(std::string(Field().pValidStart, Field().ValidLen), c.want) << c.in;
        EXPECT_STREQ(Field().pValidStart, c.want) << c.in;
    }
}

// The corpus samples: recognised and counted.
TEST_F(ExtractFixture, CorpusSamples) {
    struct Case {
        const char* file;
        size_t records;
        int layout;
    } cases[] = {
        {"rla-apache_combined.log", 5, LAYOUT_CLF_ELF},
        {"rla-apache_common.log", 10, LAYOUT_CLF_ELF},
        // Four lines start with a virtual host, two user names of the
        // second hold a blank: found by the bracketed date all the same.
        {"plaso-apache_access.log", 15, LAYOUT_CLF_ELF},
        {"awstats-testglobal.log", 56, LAYOUT_CLF_ELF},
        // The only IIS comma sample: two-digit year 01, which is 2001.
        {"brianary-ex010320.log", 2, LAYOUT_IIS_COMMA},
        // IIS 4: an FTP-service log with a time but no date field.
        {"lnav-logfile_w3c.2", 0, LAYOUT_W3C_IIS},
        {"brianary-ex031118.log", 4, LAYOUT_W3C_IIS},     // IIS 5
        {"plaso-iis6.log", 12, LAYOUT_W3C_IIS},           // IIS 6
        {"matomo-iis.log", 1, LAYOUT_W3C_IIS},            // IIS 6
        {"brianary-u_ex100815.log", 16, LAYOUT_W3C_IIS},  // IIS 7
        {"brianary-u_ex160110.log", 28, LAYOUT_W3C_IIS},  // IIS 8.5
        {"lnav-logfile_w3c.6", 1, LAYOUT_W3C_IIS},        // IIS 8.5
        {"plaso-iis10_edge_cases.log", 15, LAYOUT_W3C_IIS},
    };
    for (const auto& c : cases) {
        auto recs = Sample(c.file);
        EXPECT_EQ(recs.size(), c.records) << c.file;
        EXPECT_EQ(CurLogFormat(), c.layout) << c.file;
    }
}

TEST_F(ExtractFixture, CorpusIisCommaSampleHasItsDates) {
    auto recs = Sample("brianary-ex010320.log");
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[0].time, 985074920);  // 2001-03-20 07:55:20
    EXPECT_EQ(recs[0].host, "192.168.114.201");
    EXPECT_EQ(recs[0].url, "/DeptLogo.gif?-,");
    EXPECT_EQ(recs[0].status, 200);
    EXPECT_EQ(recs[0].bytes, 3223);
    EXPECT_EQ(recs[1].time, 985075040);  // 2001-03-20 07:57:20
    EXPECT_EQ(recs[1].url, "/style.css?-,");
}

TEST_F(ExtractFixture, CorpusIisRecordsHaveTheirFields) {
    auto iis5 = Sample("brianary-ex031118.log");
    ASSERT_EQ(iis5.size(), 4u);
    EXPECT_EQ(iis5[0].host, "192.168.1.101");
    EXPECT_EQ(iis5[0].url, "/Default.htm");
    EXPECT_EQ(iis5[0].time, 1069113600);  // 2003-11-18, no time field

    auto iis6 = Sample("plaso-iis6.log");
    ASSERT_EQ(iis6.size(), 12u);
    EXPECT_EQ(iis6[0].time, 1375142400);  // 2013-07-30 00:00:00
    EXPECT_EQ(iis6[0].host, "10.10.10.100");
    EXPECT_EQ(iis6[0].url, "/some/image/path/something.jpg");
    EXPECT_EQ(iis6[0].status, 200);
    EXPECT_EQ(iis6[0].agent, "Mozilla/4.0 (compatible; Win32; WinHttp.WinHttpRequest.5)");

    auto iis7 = Sample("brianary-u_ex100815.log");
    ASSERT_FALSE(iis7.empty());
    EXPECT_EQ(iis7[0].host, "77.88.25.28");
    EXPECT_EQ(iis7[0].url, "/");
    EXPECT_EQ(iis7[0].status, 200);
    EXPECT_EQ(iis7[0].bytes, 8999);
    EXPECT_EQ(iis7[0].realm, "67.222.136.138");
    EXPECT_EQ(iis7[0].agent, "Mozilla/5.0 (compatible; YandexBot/3.0;  http://yandex.com/bots)");

    auto iis10 = Sample("plaso-iis10_edge_cases.log");
    ASSERT_FALSE(iis10.empty());
    // A double blank after the port is an empty field that shifts the rest.
    EXPECT_EQ(iis10[0].host, "random\\ranuser1");
    bool found = false;
    for (const auto& r : iis10) {
        if (r.url !=
            "/api/v1.0/$metadata?&request_id=54ghjhregfe654-8798-dss45-9d40-456465dgfde56a")
            continue;
        found = true;
        EXPECT_EQ(r.host, "::1");  // IPv6 kept whole
        EXPECT_EQ(r.status, 401);
        EXPECT_EQ(r.agent, "Odata_PC_Probe/Local");
    }
    EXPECT_TRUE(found);
}

}  // namespace
