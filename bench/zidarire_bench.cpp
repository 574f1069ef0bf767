// Record extraction speed: ZidarIre_ParseNextLine over a generated Apache
// combined log and a generated IIS W3C log, in records and bytes per second;
// and the combined log gzip-compressed (bytes counted after decompression).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/levelled.h"
#include "logs/datetime.h"
#include "logs/line_reader.h"
#include "logs/log_format.h"
#include "logs/zidarire.h"

namespace {

// Also the exact number of records a pass must yield; ParseFile reports an error on any other
// count.
constexpr int LINES = 300000;

const char* const kAgents[] = {
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/120.0.0.0 Safari/537.36",
    "Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)",
    "Mozilla/5.0 (iPhone; CPU iPhone OS 17_1 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like "
    "Gecko) Version/17.1 Mobile/15E148 Safari/604.1",
};
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Writes a log of LINES lines spread over about a month, in time order.
std::string MakeFile(bool w3c) {
    // The fallback matters because building a string from a null getenv result is undefined. The
    // name depends on the format alone, so the plain and the gzip run of the combined log use the
    // same path in turn.
    std::string path = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                       (w3c ? "/tw_bench_w3c.log" : "/tw_bench_combined.log");
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (w3c) {
        std::fputs(
            "#Software: Microsoft Internet Information Services 10.0\n#Version: 1.0\n"
            "#Date: 2024-03-01 00:00:00\n#Fields: date time s-ip cs-method cs-uri-stem "
            "cs-uri-query s-port cs-username c-ip cs(User-Agent) cs(Referer) sc-status "
            "sc-substatus sc-win32-status sc-bytes time-taken\n",
            f);
    }
    for (int i = 0; i < LINES; ++i) {
        int second = i * 9;  // about 31 days in all
        int day = 1 + second / 86400, hour = second / 3600 % 24, min = second / 60 % 60,
            sec = second % 60;
        const char* agent = kAgents[i % 3];
        if (w3c) {
            std::string a = agent;
            // W3C fields are separated by blanks, so a blank inside the agent would shift the
            // fields after it.
            for (char& c : a)
                if (c == ' ') c = '+';
            // The values must stay in the order of the #Fields line above.
            std::fprintf(f,
                         "2024-03-%02d %02d:%02d:%02d 10.0.0.1 GET /dir%d/page%d.html q=%d 443 - "
                         "192.168.%d.%d %s https://www.example.com/from%d %d 0 0 %d %d\n",
                         day, hour, min, sec, i % 50, i % 997, i, i % 256, i % 199, a.c_str(),
                         i % 13, i % 7 ? 200 : 404, 1000 + i % 50000, i % 300);
        } else {
            // The query holds i, so no two lines ask for the same URL. The client address repeats
            // only after 256 * 199 = 50,944 lines.
            std::fprintf(f,
                         "192.168.%d.%d - - [%02d/%s/2024:%02d:%02d:%02d +0000] \"GET "
                         "/dir%d/page%d.html?q=%d HTTP/1.1\" %d %d \"https://www.example.com/"
                         "from%d\" \"%s\"\n",
                         i % 256, i % 199, day, kMonths[2], hour, min, sec, i % 50, i % 997, i,
                         i % 7 ? 200 : 404, 1000 + i % 50000, i % 13, agent);
        }
    }
    std::fclose(f);
    return path;
}

// Replaces the file at path by its gzip-compressed form.
void Compress(const std::string& path) {
    FILE* in = std::fopen(path.c_str(), "rb");
    gzFile out = gzopen((path + ".gz").c_str(), "wb6");
    if (!in || !out) std::abort();
    char buf[65536];
    size_t n;
    // n is above zero here, so gzwrite's error result of 0 differs from it and aborts, as a short
    // write does.
    while ((n = std::fread(buf, 1, sizeof buf, in)) > 0)
        if (gzwrite(out, buf, static_cast<unsigned>(n)) != static_cast<int>(n)) std::abort();
    std::fclose(in);
    // Writes out what zlib still buffers and the gzip trailer, so it has to come before the
    // rename.
    gzclose(out);
    // The compressed file keeps the .log name, so the path gives the reader no hint of gzip.
    std::rename((path + ".gz").c_str(), path.c_str());
}

// The file is made and removed outside the timed loop, once per call; the benchmark library may
// call this several times while it settles the iteration count. Opening and closing the log are
// timed with the parsing.
void ParseFile(benchmark::State& state, bool w3c, bool gz = false) {
    // Fixes the time zone whatever the machine's own is. tzset makes the C library read TZ again,
    // so both come before the GMT offset is computed.
    setenv("TZ", "America/New_York", 1);
    tzset();
    ResetLevelledSettings();
    ZidarIre_InitTimeWindow();
    ZidarIre_ComputeGmtOffset();
    std::string path = MakeFile(w3c);
    if (gz) Compress(path);
    long long records = 0, bytes = 0;
    for (auto _ : state) {
        ResetLogFormat();
        OpenCurrentFile(path.c_str(), "rb");
        // The byte total is not reset between passes here, so each pass counts the difference of
        // two readings.
        SuperLong before = ZidarIre_GetTotalLogBytesRead();
        LogRecord r;
        long long n = 0;
        while (ZidarIre_ParseNextLine(r)) {
            benchmark::DoNotOptimize(r.time);
            ++n;
        }
        SuperLong after = ZidarIre_GetTotalLogBytesRead();
        CloseCurrentFile();
        // The W3C header lines must not count as records either. SkipWithError does not leave the
        // loop body, so the sums below still run.
        if (n != LINES) state.SkipWithError("records lost");
        records += n;
        bytes += static_cast<long long>(SuperLongToDouble(after.high, after.low) -
                                        SuperLongToDouble(before.high, before.low));
    }
    state.SetItemsProcessed(records);
    state.SetBytesProcessed(bytes);
    // kIsRate divides the total by the elapsed time.
    state.counters["records/s"] =
        benchmark::Counter(static_cast<double>(records), benchmark::Counter::kIsRate);
    std::remove(path.c_str());
}

void BM_ParseApacheCombined(benchmark::State& state) { ParseFile(state, false); }
void BM_ParseIisW3c(benchmark::State& state) { ParseFile(state, true); }
void BM_ParseApacheCombinedGzip(benchmark::State& state) { ParseFile(state, false, true); }

BENCHMARK(BM_ParseApacheCombined)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseIisW3c)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseApacheCombinedGzip)->Unit(benchmark::kMillisecond);

}  // namespace
