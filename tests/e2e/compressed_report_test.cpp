// A log directory of rotated archives gives the same report whether the
// archives are compressed or not.
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <string>

#include "logs/compress_fixture.h"
#include "run_program.h"

namespace {

using tw_test::RunOptions;
using tw_test::RunProgram;
using tw_test::TempDir;

std::string Line(int day, int hour, const std::string& url, int status, const std::string& ref) {
    char when[64];
    snprintf(when, sizeof when, "%02d/Mar/2024:%02d:10:00 +0000", day, hour);
    return "192.0.2." + std::to_string(day) + " - - [" + when + "] \"GET " + url + " HTTP/1.0\" " +
           std::to_string(status) + " 1234 \"" + ref +
           "\" \"Mozilla/4.0 (compatible; MSIE 6.0)\"\n";
}

// Three days of log starting at firstDay, 15 lines in all. The hours are 0, 5, 10, 15 and 20: the
// odd ones (5 and 15) ask for /a.html, the others for /b/c.html, and hour 20 is a 404 so that the
// bad URL section has content.
std::string Rotated(int firstDay) {
    std::string text;
    for (int day = firstDay; day < firstDay + 3; ++day)
        for (int hour = 0; hour < 24; hour += 5)
            text += Line(day, hour, hour % 2 ? "/a.html" : "/b/c.html", hour == 20 ? 404 : 200,
                         "http://www.google.com/search?q=day+" + std::to_string(day));
    return text;
}

// The ASSERT macros return from the function they stand in, which must therefore be void; a
// failure here is recorded but does not by itself stop the calling test.
void WriteGzip(const std::string& path, const std::string& text) {
    gzFile gz = gzopen(path.c_str(), "wb");
    ASSERT_NE(gz, nullptr);
    // gzwrite returns the number of uncompressed bytes taken, so the result is compared with the
    // size of the text.
    ASSERT_EQ(gzwrite(gz, text.data(), static_cast<unsigned>(text.size())),
              static_cast<int>(text.size()));
    gzclose(gz);
}

// Runs the program with arguments and no request variables, over a range that covers all of March
// 2024, and returns the page without its changing texts, so that two results can be compared as
// strings.
std::string Report(const TempDir& dir) {
    RunOptions opt;
    opt.args = {"username=t", "date=03012024,03312024"};
    opt.cwd = dir.path();
    opt.env = {"PATH=/usr/bin:/bin", "TZ=UTC"};
    auto r = RunProgram(TW_BINARY, opt);
    EXPECT_EQ(r.status, 0);
    // The report's date and run time change from run to run.
    std::string page = r.out;
    for (const char* marker : {"<b>Date of Report:</b>", "Time required to generate report"}) {
        size_t at = page.find(marker);
        // Cuts from the marker to the end of its line and keeps the newline. If no newline
        // follows, the count is huge and erase stops at the end of the page.
        if (at != std::string::npos) page.erase(at, page.find('\n', at) - at);
    }
    return page;
}

TEST(CompressedReport, SameReportAsTheSameLogsUncompressed) {
    const std::string conf =
        "user=t;password=*;logs=logs/access.log*;url=http://www.example.com;find=/;subdirs=1;"
        "requests=1;referrers=1;search=1;badurls=1;dailytotals=1;hitsperhour=1\n";
    TempDir plain, packed;
    // The live log is plain text in both directories, so only the two archives differ.
    for (TempDir* d : {&plain, &packed}) {
        d->Write("tallyweave.conf", conf);
        std::filesystem::create_directories(d->File("logs"));
        d->Write("logs/access.log", Rotated(10));
    }
    plain.Write("logs/access.log.1", Rotated(7));
    plain.Write("logs/access.log.2", Rotated(4));
    // The packed archives keep the plain names, with no .gz suffix, so nothing in the name tells
    // that they are compressed.
    WriteGzip(packed.File("logs/access.log.1"), Rotated(7));
    WriteGzip(packed.File("logs/access.log.2"), Rotated(4));

    const std::string expected = Report(plain);
    // Without these two checks, a pair of identical error pages would pass as equal reports.
    ASSERT_NE(expected.find("HTTP Requests:"), std::string::npos) << expected;
    // Three files of three days with five hits a day.
    ASSERT_NE(expected.find("<b>HTTP Requests:</b></td><td width=\"50%\">45</td>"),
              std::string::npos)
        << expected;
    EXPECT_EQ(Report(packed), expected);
    // The second run trusts the summary file for the archives and still agrees.
    EXPECT_EQ(Report(packed), expected);
}

TEST(CompressedReport, EveryKindOfArchiveGivesTheSameReport) {
    // bzip2, xz and zstd archives, as logrotate names them, one of them also
    // under a name without a suffix.
    const std::string conf =
        "user=t;password=*;logs=logs/access.log*;url=http://www.example.com;find=/;subdirs=1;"
        "requests=1;referrers=1;search=1;badurls=1;dailytotals=1;hitsperhour=1\n";
    TempDir plain;
    plain.Write("tallyweave.conf", conf);
    std::filesystem::create_directories(plain.File("logs"));
    plain.Write("logs/access.log", Rotated(10));
    plain.Write("logs/access.log.1", Rotated(7));
    plain.Write("logs/access.log.2", Rotated(4));
    const std::string expected = Report(plain);
    ASSERT_NE(expected.find("<b>HTTP Requests:</b></td><td width=\"50%\">45</td>"),
              std::string::npos)
        << expected;
    // Each kind gets a fresh directory, so no file left by the runs of one kind can affect the
    // next.
    for (ztest::Kind kind : {ztest::Kind::kBzip2, ztest::Kind::kXz, ztest::Kind::kZstd}) {
        TempDir packed;
        packed.Write("tallyweave.conf", conf);
        std::filesystem::create_directories(packed.File("logs"));
        packed.Write("logs/access.log", Rotated(10));
        packed.Write("logs/access.log.1", ztest::Pack(kind, Rotated(7)));
        packed.Write(std::string("logs/access.log.2") + ztest::Suffix(kind),
                     ztest::Pack(kind, Rotated(4)));
        EXPECT_EQ(Report(packed), expected) << ztest::Suffix(kind);
        // Repeated on purpose: this run finds the directory as the first one left it.
        EXPECT_EQ(Report(packed), expected) << ztest::Suffix(kind);
    }
}

}  // namespace
