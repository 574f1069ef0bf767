// Fuzz target: the log-range summary file.
//
// The process works in a scratch directory of its own that holds a log
// directory "logs" with two small logs. The input becomes that directory's
// summary file, and the log set is built over "logs/access_log.*" for the
// whole time window: the summary is read, the logs are matched against its
// records (a record may claim any size and span), the summary is rewritten
// when the list changed, and every log file in range is read to its end.
// Names are relative, so seeds written for "logs/access_log.1" stay valid.
//
// A second build of the log set must then trust what the first one wrote:
// it opens no log file, and its list holds only the two logs.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/text.h"
#include "fuzz_support.h"
#include "logs/datetime.h"
#include "logs/log_set.h"
#include "logs/zidarire.h"

namespace {

void WriteFile(const char* path, const char* text) {
    FILE* f = std::fopen(path, "wb");
    if (!f) std::abort();
    std::fputs(text, f);
    std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    tw_fuzz::EnterScratchDir("summary");
    mkdir("logs", 0700);
    WriteFile("logs/access_log.1",
              "10.0.0.1 - - [01/Oct/2000:10:00:00 -0700] \"GET /a.html HTTP/1.0\" 200 12\n"
              "10.0.0.2 - - [02/Oct/2000:11:00:00 -0700] \"GET /b.html HTTP/1.0\" 404 0\n");
    WriteFile("logs/access_log.2",
              "10.0.0.3 - - [03/Oct/2000:12:00:00 -0700] \"GET /c.html HTTP/1.0\" 200 7\n");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ReportSettings settings;
    CgiEnvironment env;
    tw_fuzz::ResetRun(settings, env);
    FILE* f = std::fopen("logs/access_log_s.TWS", "wb");
    if (!f) return 0;
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);

    CopyText(settings.LogsSpec, "logs/access_log.*");
    ZidarIre_Init(settings, 1, 0x7fffffff);
    if (ZidarIre_LogFilesFound()) {
        LogRecord record;
        while (ZidarIre_NextLogFile())
            while (ZidarIre_ParseNextLine(record)) {
            }
        ZidarIre_NextLogFile_Done();
    }
    ZidarIre_Uninit();

    ZidarIre_Init(settings, 1, 0x7fffffff);
    if (LogFilesScannedByInit() != 0) __builtin_trap();
    for (const LogSummaryItem* item = LogsListHead(); item; item = item->next)
        if (std::strcmp(item->name, "logs/access_log.1") != 0 &&
            std::strcmp(item->name, "logs/access_log.2") != 0)
            __builtin_trap();
    ZidarIre_Uninit();
    tw_fuzz::EndRun(settings);
    return 0;
}
