// Today's layouts, read from small samples in tests/data/logs/layouts: each
// is recognised by itself, and its records carry the fields where the
// layout puts them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/levelled.h"
#include "logs/datetime.h"
#include "logs/line_counts.h"
#include "logs/line_reader.h"
#include "logs/line_time.h"
#include "logs/log_fixture.h"
#include "logs/log_format.h"
#include "logs/zidarire.h"

namespace {

using logtest::Rec;

// Runs whole log samples and short inline texts through the reader and checks the records, the
// recognised layout and the line counts that come out. The tests work on state shared by the whole
// program: the current file and line, the current log format, the line counts, the wanted virtual
// host and the levelled settings. Settings are therefore made before a read, and the format and
// counts are asked for right after the read they belong to. One helper returns parsed records; the
// other walks the raw lines and asks for their dates only.
class LayoutFixture : public logtest::LogRecordTest {
   protected:
    std::vector<Rec> Sample(const std::string& name) {
        return ReadPath(DataLog("layouts/") + name);
    }
    // The first and last time stamps the span scan finds in a sample.
    std::pair<long long, long long> Span(const std::string& name) {
        const std::string path = DataLog("layouts/") + name;
        // A non-fatal check, since the fatal ASSERT macros of googletest can only stand in
        // functions that return void.
        EXPECT_TRUE(OpenCurrentFile(path.c_str(), "rb"));
        // Zero means that no date has been found yet, so a file without a single dated line gives
        // {0, 0}.
        long long first = 0, last = 0;
        for (;;) {
            ReadLine();
            // The reader skips blank lines, so a length of zero can only mean the end of the file.
            if (LineLen() == 0) break;
            // Header lines of W3C logs begin with '#' and may hold a date of their own, which must
            // not pass for the date of a request.
            if (LineBuf()[0] == '#') continue;
            // Takes no argument: it works on the line last read, so it must come before the next
            // ReadLine.
            time_t t = GuessLineTime();
            // Both values count as "no date"; such a line changes neither end of the span.
            if (t == 0 || t == -1) continue;
            // Set once, while last is overwritten by each dated line: the span follows the order
            // of the file and is not a minimum and maximum.
            if (first == 0) first = t;
            last = t;
        }
        CloseCurrentFile();
        return {first, last};
    }
};

// 2 December 2026, UTC.
constexpr long long T1 = 1796205601;  // 10:00:01
// 329 seconds after T1. The second record of every recognised sample carries this time.
constexpr long long T2 = 1796205930;  // 10:05:30
// 4664 seconds after T1, the time of the third record of clf_shifted.log.
constexpr long long T3 = 1796210265;  // 11:17:45

// Every sample: its layout, its records, the lines that could not be read,
// and the fields of its first record.
TEST_F(LayoutFixture, SamplesAreRecognisedAndRead) {
    // The strings of a Rec are, in order, host, url, referrer, agent, user and vhost, followed by
    // time, status and bytes. "(null)" is the text expected where a record has no value for the
    // field. In the first row "John Begood" is thus the user, and the "(null)" after it says that
    // the line names no virtual host.
    struct Case {
        const char* file;
        int layout;
        size_t records;
        uint64_t notUnderstood;
        Rec first;
    } cases[] = {
        {"clf_shifted.log",
         LAYOUT_CLF_ELF,
         3,
         0,
         {"80.8.55.7", "/index.html", "http://www.example.org/links.html",
          "Mozilla/5.0 (X11; Linux x86_64; rv:128.0) Gecko/20100101 Firefox/128.0", "John Begood",
          "(null)", T1, 200, 5120}},
        {"other_vhosts_access.log",
         LAYOUT_VHOST_ELF,
         3,
         0,
         {"198.51.100.7", "/index.html", "(null)",
          "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
          "Chrome/131.0 Safari/537.36",
          "(null)", "www.example.org:443", T1, 200, 5120}},
        {"w3c_httpsys.log",
         LAYOUT_W3C_EXTENDED,
         2,
         0,
         {"198.51.100.7", "/index.html", "https://www.bing.com/search?q=blue+widgets",
          "Mozilla/5.0 (Windows NT 10.0; Win64; x64)", "(null)", "www.example.com", T1, 200, 5120}},
        {"w3c_netscaler.log",
         LAYOUT_W3C_EXTENDED,
         2,
         0,
         {"198.51.100.7", "/index.html", "(null)", "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_5)",
          "(null)", "(null)", T1, 200, 5120}},
        {"w3c_oracle.log",
         LAYOUT_W3C_EXTENDED,
         2,
         0,
         {"198.51.100.7", "/index.html", "(null)", "Mozilla/5.0 (X11; Linux x86_64)", "(null)",
          "(null)", T1, 200, 5120}},
        {"cloudfront.log",
         LAYOUT_W3C_EXTENDED,
         2,
         0,
         {"198.51.100.7", "/index.html", "(null)",
          "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36", "(null)",
          "www.example.com", T1, 200, 5120}},
        // The last line of each load-balancer sample is cut short.
        {"alb.log",
         LAYOUT_ALB,
         2,
         1,
         {"198.51.100.7", "/index.html", "(null)", "Mozilla/5.0 (Windows NT 10.0; Win64; x64)",
          "(null)", "www.example.com:443", T1, 200, 5120}},
        {"classic_elb.log",
         LAYOUT_CLASSIC_ELB,
         2,
         1,
         {"198.51.100.7", "/index.html", "(null)", "curl/7.38.0", "(null)", "www.example.com:80",
          T1, 200, 5120}},
        // The last JSON line of each is malformed.
        {"caddy.log",
         LAYOUT_JSON,
         2,
         1,
         {"198.51.100.7", "/index.html?lang=en", "https://www.google.com/search?q=blue+widgets",
          "Mozilla/5.0 (X11; Linux x86_64; rv:128.0) Gecko/20100101 Firefox/128.0", "(null)",
          "www.example.com", T1, 200, 5120}},
        {"traefik.log",
         LAYOUT_JSON,
         2,
         1,
         {"198.51.100.7", "/index.html", "https://www.example.org/",
          "Mozilla/5.0 (Windows NT 10.0; Win64; x64)", "(null)", "www.example.com", T1, 200, 5120}},
        {"nginx_json.log",
         LAYOUT_JSON,
         2,
         1,
         {"198.51.100.7", "/index.html?x=1", "http://www.example.org/",
          "Mozilla/5.0 (X11; Linux x86_64)", "(null)", "www.example.com", T1, 200, 5120}},
        {"unknown_layout.log", LAYOUT_NONE, 0, 2, {}},
    };
    // The samples are read one after another in one process, so each must be recognised whatever
    // layout the sample before it had.
    for (const auto& c : cases) {
        auto recs = Sample(c.file);
        EXPECT_EQ(CurLogFormat(), c.layout) << c.file;
        // Fatal, because the code below indexes the records; a wrong count ends the test, and the
        // samples after it are not tried.
        ASSERT_EQ(recs.size(), c.records) << c.file;
        EXPECT_EQ(ZidarIre_GetLineCounts().linesNotUnderstood, c.notUnderstood) << c.file;
        // Every line counted as read must be either a record or not understood: 2 + 1 = 3 for
        // alb.log, 0 + 2 = 2 for unknown_layout.log.
        EXPECT_EQ(ZidarIre_GetLineCounts().linesRead, c.records + c.notUnderstood) << c.file;
        // The unknown layout yields no records, so there is nothing to index or compare.
        if (recs.empty()) continue;
        const Rec& r = recs[0];
        const Rec& w = c.first;
        EXPECT_EQ(r.host, w.host) << c.file;
        EXPECT_EQ(r.url, w.url) << c.file;
        EXPECT_EQ(r.referrer, w.referrer) << c.file;
        EXPECT_EQ(r.agent, w.agent) << c.file;
        EXPECT_EQ(r.user, w.user) << c.file;
        EXPECT_EQ(r.vhost, w.vhost) << c.file;
        EXPECT_EQ(r.time, w.time) << c.file;
        EXPECT_EQ(r.status, w.status) << c.file;
        EXPECT_EQ(r.bytes, w.bytes) << c.file;
        // Needs a second record: every row of the table that expects records must expect at least
        // two.
        EXPECT_EQ(recs[1].time, T2) << c.file;
    }
}

// The second records hold what the first do not show.
TEST_F(LayoutFixture, SecondRecordsOfTheSamples) {
    auto clf = Sample("clf_shifted.log");
    ASSERT_EQ(clf.size(), 3u);
    EXPECT_EQ(clf[1].host, "198.51.100.7");  // the first address of the proxy's list
    EXPECT_EQ(clf[1].url, "/cgi-bin/form.cgi");
    EXPECT_EQ(clf[1].status, 302);
    EXPECT_EQ(clf[1].agent, "curl/8.5.0");
    EXPECT_EQ(clf[2].time, T3);

    auto vhosts = Sample("other_vhosts_access.log");
    ASSERT_EQ(vhosts.size(), 3u);
    EXPECT_EQ(vhosts[2].user, "alice");
    EXPECT_EQ(vhosts[2].referrer, "https://www.example.org/private/");

    auto httpsys = Sample("w3c_httpsys.log");
    ASSERT_EQ(httpsys.size(), 2u);
    // W3C logs commonly keep path and query in separate fields; the record is expected to hold
    // them as one URL, joined by the question mark.
    EXPECT_EQ(httpsys[1].url, "/search.aspx?q=red");

    auto netscaler = Sample("w3c_netscaler.log");
    ASSERT_EQ(netscaler.size(), 2u);
    EXPECT_EQ(netscaler[1].user, "bob");
    EXPECT_EQ(netscaler[1].status, 404);
    EXPECT_EQ(netscaler[1].referrer, "http://www.example.org/docs/");

    auto oracle = Sample("w3c_oracle.log");
    ASSERT_EQ(oracle.size(), 2u);
    EXPECT_EQ(oracle[1].url, "/catalog/item.jsp?id=7");
    EXPECT_EQ(oracle[1].agent, "curl/8.5.0");

    // CloudFront encodes its referrers: decoded once, as the other server
    // wrote it.
    auto cf = Sample("cloudfront.log");
    ASSERT_EQ(cf.size(), 2u);
    // The %20 must survive: a second round of decoding would turn it into a blank.
    EXPECT_EQ(cf[1].referrer, "https://www.google.com/search?q=blue%20widgets");
    EXPECT_EQ(cf[1].url, "/search?q=blue%20widgets");

    auto alb = Sample("alb.log");
    ASSERT_EQ(alb.size(), 2u);
    EXPECT_EQ(alb[1].url, "/missing.html?x=1");
    EXPECT_EQ(alb[1].status, 404);
    EXPECT_EQ(alb[1].bytes, 512);

    auto elb = Sample("classic_elb.log");
    ASSERT_EQ(elb.size(), 2u);
    EXPECT_EQ(elb[1].url, "/about.html");
    // The port stays in the record, 443 here and 80 in the first one; it is only set aside when
    // names are matched.
    EXPECT_EQ(elb[1].vhost, "www.example.com:443");

    auto caddy = Sample("caddy.log");
    ASSERT_EQ(caddy.size(), 2u);
    EXPECT_EQ(caddy[1].user, "alice");
    EXPECT_EQ(caddy[1].vhost, "blog.example.com");
    EXPECT_EQ(caddy[1].referrer, "(null)");

    auto traefik = Sample("traefik.log");
    ASSERT_EQ(traefik.size(), 2u);
    EXPECT_EQ(traefik[1].url, "/missing?ref=mail");
    EXPECT_EQ(traefik[1].status, 404);
    EXPECT_EQ(traefik[1].bytes, 19);

    auto nginx = Sample("nginx_json.log");
    ASSERT_EQ(nginx.size(), 2u);
    EXPECT_EQ(nginx[1].user, "bob");
    EXPECT_EQ(nginx[1].status, 304);
    // JSON escapes are undone, but the percent encoding of the URL stays as it was written.
    EXPECT_EQ(nginx[1].url, "/docs/a%20b.html");
    EXPECT_EQ(nginx[1].agent, "Wget/1.21.4 \"quoted\"");  // JSON escapes undone
    EXPECT_EQ(nginx[1].referrer, "(null)");
}

// The span scan dates the lines of every layout, so that the files are
// taken as in range.
TEST_F(LayoutFixture, SpanScanFindsTheDatesOfEveryLayout) {
    // The same eleven samples as in the table above, without the unknown one. A sample for a new
    // layout belongs in both places.
    for (const char* file : {"clf_shifted.log", "other_vhosts_access.log", "w3c_httpsys.log",
                             "w3c_netscaler.log", "w3c_oracle.log", "cloudfront.log", "alb.log",
                             "classic_elb.log", "caddy.log", "traefik.log", "nginx_json.log"}) {
        auto [first, last] = Span(file);
        EXPECT_EQ(first, T1) << file;
        // Not an equality, since a sample may go on after its second record: the last line of
        // clf_shifted.log is dated T3.
        EXPECT_GE(last, T2) << file;
    }
    EXPECT_EQ(Span("unknown_layout.log"), (std::pair<long long, long long>{0, 0}));
}

// An account that names its virtual host counts that host's lines alone;
// lines without a host name are counted, and excluded lines are no faults.
TEST_F(LayoutFixture, VirtualHostOfTheAccount) {
    // Must be set before the file is read, because the lines are chosen during reading. Without a
    // wanted host the same sample gives three records.
    ZidarIre_SetVirtualHost("www.example.org");
    auto vhosts = Sample("other_vhosts_access.log");
    ASSERT_EQ(vhosts.size(), 2u);
    EXPECT_EQ(vhosts[0].host, "198.51.100.7");
    EXPECT_EQ(vhosts[1].host, "192.0.2.44");
    // The third line belongs to another host; it is left out without being counted as not
    // understood.
    EXPECT_EQ(ZidarIre_GetLineCounts().linesNotUnderstood, 0u);

    ZidarIre_SetVirtualHost("blog.example.com");
    // Of the two records only the second is for this host.
    EXPECT_EQ(Sample("caddy.log").size(), 1u);
    ZidarIre_SetVirtualHost("WWW.EXAMPLE.COM");
    EXPECT_EQ(Sample("alb.log").size(), 2u);
    EXPECT_EQ(Sample("clf_shifted.log").size(), 3u);  // no host names: every line
}

// The first name is the one in the log line, the second the one the account asks for. A wanted
// name without a port accepts any port, while a wanted port must agree: 80 does not match 443. A
// dot at the end is ignored, but further labels make it another name.
TEST(VirtualHostMatch, NamesPortsAndCase) {
    struct Case {
        const char* line;
        const char* wanted;
        bool match;
    } cases[] = {
        {"www.example.org", "www.example.org", true},
        {"WWW.Example.ORG", "www.example.org", true},
        {"www.example.org:443", "www.example.org", true},
        {"www.example.org:443", "www.example.org:443", true},
        {"www.example.org:80", "www.example.org:443", false},
        {"www.example.org.", "www.example.org", true},
        {"example.org", "www.example.org", false},
        {"www.example.org.evil", "www.example.org", false},
        {"2001:db8::1", "2001:db8::1", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VirtualHostMatches(c.line, c.wanted), c.match) << c.line << " " << c.wanted;
}

// Lines of the common layouts whose fields hold blanks: read by their
// delimiters, as they were written.
TEST_F(LayoutFixture, ClfFieldsFoundByTheirDelimiters) {
    // One line for each shape, with the byte counts 1 to 6 numbering the lines, so that a wrong
    // count shows which line was misread.
    auto recs = Read(
        "10.0.0.1 - - [02/Dec/2026:10:00:01 +0000] \"GET /a HTTP/1.1\" 200 1\n"
        "10.0.0.2 - Jean Paul Sartre [02/Dec/2026:10:00:01 +0000] \"GET /b HTTP/1.1\" 200 2\n"
        "10.0.0.3, 10.0.0.4, 10.0.0.5 - - [02/Dec/2026:10:00:01 +0000] \"GET /c HTTP/1.1\" 200 3\n"
        "10.0.0.6,10.0.0.7 - - [02/Dec/2026:10:00:01 +0000] \"GET /d HTTP/1.1\" 200 4\n"
        "10.0.0.8 - [02/Dec/2026:10:00:01 +0000] \"GET /e HTTP/1.1\" 200 5\n"
        "www.example.net:8080 10.0.0.9 - - [02/Dec/2026:10:00:01 +0000] \"GET /f HTTP/1.1\" 200 "
        "6\n");
    ASSERT_EQ(recs.size(), 6u);
    EXPECT_EQ(recs[0].host, "10.0.0.1");
    // The user name runs up to the bracket of the date, blanks included.
    EXPECT_EQ(recs[1].user, "Jean Paul Sartre");
    EXPECT_EQ(recs[1].url, "/b");
    EXPECT_EQ(recs[2].host, "10.0.0.3");
    EXPECT_EQ(recs[2].url, "/c");
    EXPECT_EQ(recs[3].host, "10.0.0.6");
    EXPECT_EQ(recs[4].host, "10.0.0.8");
    // This line has a single dash before the date. The missing field must not shift the ones after
    // it, which the byte count of 5 confirms.
    EXPECT_EQ(recs[4].user, "(null)");
    EXPECT_EQ(recs[4].bytes, 5);
    EXPECT_EQ(recs[5].host, "10.0.0.9");  // a virtual host's line in a merged log
    EXPECT_EQ(recs[5].vhost, "www.example.net:8080");
    for (const auto& r : recs) EXPECT_EQ(r.time, T1);
}

// The letters a site's descriptor may use for today's fields, and the
// example of docs/log-layouts.md.
TEST_F(LayoutFixture, DescriptorLettersOfTodaysFields) {
    struct Case {
        const char* descriptor;
        const char* line;
        Rec want;
    } cases[] = {
        {"Sh1qrca",
         "1.2.3.4 [02/Dec/2026:10:00:01 +0000] \"GET /a HTTP/1.1\" 200 12 \"curl/8\"",
         {"1.2.3.4", "/a", "(null)", "curl/8", "(null)", "(null)", T1, 200, 12}},
        {"SIVhQ",
         "2026-12-02T10:00:01+01:00 shop.example 1.2.3.4 \"GET https://x.example/b HTTP/2\"",
         {"1.2.3.4", "/b", "(null)", "(null)", "(null)", "shop.example", T1, 0, 0}},
        {"ThQ",
         "1.2.3.4\tGET http://x.example:8080 HTTP/1.1",  // no date: dropped
         {}},
    };
    for (const auto& c : cases) {
        // Clears the descriptor of the case before, so that each case is read with its own alone.
        ResetLevelledSettings();
        ZidarIre_SetLogFormat(c.descriptor, LEVEL_SITE);
        auto recs = Read(std::string(c.line) + "\n");
        // An empty URL in the table marks a line that must give no record at all.
        if (c.want.url.empty()) {
            EXPECT_TRUE(recs.empty()) << c.descriptor;
            continue;
        }
        ASSERT_EQ(recs.size(), 1u) << c.descriptor;
        EXPECT_EQ(recs[0].host, c.want.host) << c.descriptor;
        EXPECT_EQ(recs[0].url, c.want.url) << c.descriptor;
        EXPECT_EQ(recs[0].agent, c.want.agent) << c.descriptor;
        EXPECT_EQ(recs[0].vhost, c.want.vhost) << c.descriptor;
        // The second case is written as 10:00:01+01:00 and still expects T1, which is 10:00:01
        // UTC: the clock time is taken as written and the offset is not applied.
        EXPECT_EQ(recs[0].time, c.want.time) << c.descriptor;
        EXPECT_EQ(recs[0].status, c.want.status) << c.descriptor;
        EXPECT_EQ(recs[0].bytes, c.want.bytes) << c.descriptor;
    }
}

// Bad lines of the new layouts are dropped and counted, never read past
// their ends: a W3C header of unknown names, JSON that is not an object or
// is cut, load-balancer lines cut anywhere.
TEST_F(LayoutFixture, BadLinesAreDroppedAndCounted) {
    // Unknown names in the header still hold their columns: "a" and "b" are passed over, and the
    // fifth value, /ok.html, is the URL. The two lines after it lack fields and make up the count
    // of 2; the header itself is not counted.
    auto w3c = Read(
        "#Fields: date time x-unknown x-other cs-uri-stem zz(Q)\n"
        "2026-12-02 10:00:01 a b /ok.html c\n"
        "2026-12-02\n"
        "garbage\n");
    ASSERT_EQ(w3c.size(), 1u);
    EXPECT_EQ(w3c[0].url, "/ok.html");
    EXPECT_EQ(ZidarIre_GetLineCounts().linesNotUnderstood, 2u);

    std::string json =
        "{\"ts\":1796205601,\"request\":{\"uri\":\"/a\"},\"status\":200}\n"
        "{\"ts\":1796205601,\"request\":{\"uri\":\"/a\"\n"
        "{\"ts\":[1,2,{\"x\":\n"
        "{\"ts\":\"1796205601\",\"uri\":1}\n"
        "{}\n"
        "{\"ts\":1e400,\"uri\":\"/b\"}\n"
        "{\"ts\":-5,\"uri\":\"/b\"}\n"
        "{\"request\":\"GET\",\"time\":\"2026-12-02T10:00:01Z\"}\n"
        "{\"uri\":\"/x\",\"time_local\":\"99/Xyz/2026:10:00:01\"}\n"
        "{\"uri\":\"" +
        std::string(1000, 'u') +
        "\",\"ts\":1796205601}\n"
        "[1,2,3]\n";
    auto recs = Read(json);
    ASSERT_EQ(recs.size(), 3u);
    EXPECT_EQ(recs[0].url, "/a");
    EXPECT_EQ(recs[1].url, "GET");        // a request line without blanks is its URL
    EXPECT_EQ(recs[2].url.size(), 243u);  // cut to the capacity of a field
    // Eleven lines went in and three came out as records, which leaves eight. Among them are
    // numbers out of range, values of the wrong type and an empty object.
    EXPECT_EQ(ZidarIre_GetLineCounts().linesNotUnderstood, 8u);

    std::string alb =
        "http 2026-12-02T10:00:01.1Z lb 1.2.3.4:5 6.7.8.9:80 0 0 0 200 200 0 10 \"GET "
        "http://h/a HTTP/1.1\" \"ua\"\n";
    std::string cut;
    // Stops before size - 1, the length without the line end, so every piece is a true cut. The
    // line has 102 characters with its line end, which gives 14 pieces of 5, 12 and so on up to
    // 96.
    for (size_t n = 5; n < alb.size() - 1; n += 7) cut += alb.substr(0, n) + "\n";
    auto lb = Read(alb + cut + alb);
    // At least the two whole lines, one on either side of the cuts. The longest piece ends just
    // after the closing quote of the request, so it may pass as a record too, and an exact count
    // would be too strict.
    EXPECT_GE(lb.size(), 2u);
    for (const auto& r : lb) EXPECT_FALSE(r.url.empty());
}

}  // namespace
