// The two lowest layers of the log reader's hot path, each alone: buffered
// line reading and blank-separated field cutting, over Apache combined lines
// like those of bench/gen_combined.py (pages, images, query strings, internal
// and search-engine referrers, old and new agents). Whole record extraction
// is measured by zidarire_bench.
//
// Each reports bytes/s over the log text it went through. The line reader
// reads one temporary log of 100,000 lines (about 22 MB, in time order) from
// the page cache. Build with -DTALLYWEAVE_BENCH=ON; run build/reader_bench.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "logs/line_reader.h"

namespace {

constexpr int LOG_LINES = 100000;

// Line i of a log of the given day (1 to 28) of March 2026; 64 distinct
// combinations of client, request, status, referrer and agent.
std::string SampleLine(int i, int day) {
    static const char* const hosts[] = {"116.164.144.3", "host-87-27.lab.institute.es",
                                        "proxy3.aol.com", "66.249.65.12"};
    static const char* const requests[] = {
        "GET / HTTP/1.1", "GET /products/widgets/item-1682.html HTTP/1.1",
        "GET /images/icons/photo12.gif HTTP/1.0", "POST /careers/view.php?id=52&lang=fr HTTP/1.1"};
    static const char* const referrers[] = {
        "-", "http://www.example.com/docs/manual/page-1080.html",
        "http://www.google.com/search?hl=en&q=blue+widget&btnG=Search",
        "http://search.yahoo.com/search?p=repair%20manual"};
    static const char* const agents[] = {
        "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
        "Chrome/126.0.0.0 Safari/537.36",
        "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1)", "Mozilla/4.7 [en] (Win98; I)",
        "Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)"};
    char buf[1024];
    const int k = i % 64;
    std::snprintf(
        buf, sizeof buf, "%s - - [%02d/Mar/2026:%02d:%02d:%02d +0000] \"%s\" %d %d \"%s\" \"%s\"",
        hosts[k % 4], day, (i / 4000) % 24, (i / 60) % 60, i % 60, requests[(k / 4) % 4],
        k % 9 == 0 ? 404 : 200, 300 + k * 97, referrers[(k / 16) % 4], agents[(k / 2) % 4]);
    return buf;
}

std::vector<std::string> SampleLines() {
    std::vector<std::string> lines;
    for (int i = 0; i < 64; ++i) lines.push_back(SampleLine(i, 1 + i % 28));
    return lines;
}

// A temporary log file of LOG_LINES lines, written once, removed at exit.
struct TempLog {
    std::string path;
    size_t bytes = 0;
    TempLog() {
        char name[] = "/tmp/tw_reader_bench_XXXXXX";
        int fd = mkstemp(name);
        if (fd < 0) std::abort();
        path = name;
        FILE* f = fdopen(fd, "w");
        for (int i = 0; i < LOG_LINES; ++i) {
            // In time order, as logs are: the day advances through the file.
            const std::string line = SampleLine(i, 1 + i * 28 / LOG_LINES);
            std::fputs(line.c_str(), f);
            std::fputc('\n', f);
            bytes += line.size() + 1;
        }
        std::fclose(f);
    }
    ~TempLog() { unlink(path.c_str()); }
};

const TempLog& Log() {
    static TempLog log;
    return log;
}

void BM_ReadLineFromBigBuf(benchmark::State& state) {
    const TempLog& log = Log();
    for (auto _ : state) {
        if (!OpenCurrentFile(log.path.c_str(), "rb")) state.SkipWithError("cannot open");
        int lines = 0;
        for (ReadLineFromBigBuf(); LineLen() != 0; ReadLineFromBigBuf()) ++lines;
        benchmark::DoNotOptimize(lines);
        CloseCurrentFile();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(log.bytes));
}
BENCHMARK(BM_ReadLineFromBigBuf)->Unit(benchmark::kMillisecond);

void BM_CutCombinedLine(benchmark::State& state) {
    const std::vector<std::string> lines = SampleLines();
    size_t bytes = 0, i = 0;
    for (auto _ : state) {
        const std::string& line = lines[i++ % lines.size()];
        SetLine(line.c_str());
        FieldCursor& f = Field();
        f.pFieldStart = LineBuf();
        int fields = 0;
        while (*f.pFieldStart) {
            ParseField();
            f.pFieldStart = f.pNextFieldStart;
            ++fields;
        }
        benchmark::DoNotOptimize(fields);
        bytes += line.size();
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_CutCombinedLine);

// The same cut as record extraction does it: CutBlankField, without the
// field cursor.
void BM_CutBlankFieldCombinedLine(benchmark::State& state) {
    const std::vector<std::string> lines = SampleLines();
    size_t bytes = 0, i = 0;
    for (auto _ : state) {
        const std::string& line = lines[i++ % lines.size()];
        SetLine(line.c_str());
        int fields = 0;
        for (char* p = LineBuf(); *p; ++fields) {
            char* value;
            int len;
            p = CutBlankField(p, value, len);
            benchmark::DoNotOptimize(value);
        }
        benchmark::DoNotOptimize(fields);
        bytes += line.size();
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_CutBlankFieldCombinedLine);

}  // namespace
