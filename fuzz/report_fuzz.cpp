// Fuzz target: a whole report over one log file.
//
// The process works in a scratch directory of its own. The input becomes
// the log "logs/access.log" of an account with every section on, a find
// pattern, domain and file-type filters and the Domain Types descriptions,
// and the analysis pass runs over it for the year 2024, writing its page to
// /dev/null: record extraction, filters, search phrases, tally lists with
// the memory accounting, and every section writer see the log's texts.
// Reverse lookups stay off (they would ask the name service).
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "analysis/logs.h"
#include "fuzz_support.h"
#include "params/param.h"

namespace {

const char* const kPairs[] = {
    "logs=logs/*.log",    "url=http://www.example.com/", "title=Fuzz",
    "date=01012024,12312024", "requests=1,20",         "referrers=1,10%",
    "search=1",           "browsers=1",                  "badurls=1",
    "badurl_referrers=1", "badreferrers=1",              "domains=1,5,1",
    "domaintypes=1",      "dailytotals=1",               "hitsperdayofweek=1",
    "hitsperhour=1",      "subdirs=1",                   "filter_domains=evil.example",
    "filter_filetypes=gif", "find=/(a|b|)*",             "find_pattern=1",
    "smartmemorydisabled=0",
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A fixed zone: without TZ the C library looks at /etc/localtime on every
    // conversion, and the daily chart converts every day of the range.
    setenv("TZ", "UTC", 1);
    tzset();
    char dir[100];
    snprintf(dir, sizeof dir, "/tmp/twfuzz_%ld_report", static_cast<long>(getpid()));
    mkdir(dir, 0700);
    if (chdir(dir) != 0) std::abort();
    mkdir("logs", 0700);
    FILE* f = std::fopen("networks.txt", "w");
    if (!f) std::abort();
    std::fputs("COM Commercial\nUNKNOWN Numeric addresses\nORG <b>Organisations</b>\n", f);
    std::fclose(f);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ReportSettings settings;
    CgiEnvironment env;
    tw_fuzz::ResetRun(settings, env);
    FILE* f = std::fopen("logs/access.log", "wb");
    if (!f) return 0;
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);

    for (const char* pair : kPairs) CompareParam(pair, settings, env, "ini", 4);
    snprintf(settings.NetworksFile, sizeof settings.NetworksFile, "%s", "networks.txt");
    settings.SmartMemoryKeepEntries = 5;
    settings.SmartMemoryReclaimSize = 20;
    try {
        CheckParams(env, settings);
        AnalyzeLogs(settings, env);
    } catch (const tw_fuzz::FuzzServerError&) {
    }
    tw_fuzz::EndRun(settings);
    return 0;
}
