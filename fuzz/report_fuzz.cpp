// Fuzz target: a whole report over one log file.
//
// The process works in a scratch directory of its own. The input becomes
// the log "logs/access.log" of an account with every section on, a find
// pattern, domain and file-type filters and the Domain Types descriptions,
// and the analysis pass runs over it for the year 2024, writing its page to
// /dev/null: record extraction, filters, search phrases, tally lists with
// the memory accounting, and every section writer see the log's texts.
// Inputs of odd length turn reverse lookups on, answered by a stand-in for
// the name service with hostile names (markup, quotes, control characters,
// a name of 2000 characters, empty and dot-only names), since whoever runs
// the reverse zone of an address chooses its name.
//
// The page is then checked for what no log may put into it: a tag that the
// page writer does not write itself (an unescaped "<" from a log text) and a
// link to anything but an http, https or ftp address, a site path or an
// anchor of the page, and a link attribute that holds more than its address.
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

#include "analysis/logs.h"
#include "base/html_out.h"
#include "base/text.h"
#include "fuzz_support.h"
#include "html/report_page.h"
#include "net/dnslook.h"
#include "params/param.h"

namespace {

const char* const kPairs[] = {
    "logs=logs/*.log",
    "url=http://www.example.com/",
    "title=Fuzz",
    "date=01012024,12312024",
    "requests=1,20",
    "referrers=1,10%",
    "search=1",
    "browsers=1",
    "badurls=1",
    "badurl_referrers=1",
    "badreferrers=1",
    "domains=1,5,1",
    "domaintypes=1",
    "dailytotals=1",
    "hitsperdayofweek=1",
    "hitsperhour=1",
    "subdirs=1",
    "filter_domains=evil.example",
    "filter_filetypes=gif",
    "find=/(a|b|)*",
    "find_pattern=1",
    "smartmemorydisabled=0",
};

std::string mLongName;

// Answers for the stand-in name service, picked by the address.
const char* FakeReverse(uint32_t address) {
    static const char* const kNames[] = {"<script>alert(1)</script>.example.com",
                                         "a\"b'c.example.org",
                                         "",
                                         ".",
                                         "..",
                                         "x\r\n<b>.example.net",
                                         "javascript:alert(1)//.com",
                                         "host.example.com.",
                                         "192.0.2.1",
                                         nullptr,
                                         "UNKNOWN",
                                         "%3Cb%3E.example.edu"};
    constexpr size_t count = sizeof kNames / sizeof kNames[0];
    uint32_t pick = (address >> 24) % (count + 1);
    return pick == count ? mLongName.c_str() : kNames[pick];
}

int FakeForward(const char*, uint32_t address) { return (address >> 24) & 1; }

// The tags the page writer uses.
const char* const kTags[] = {"html", "head", "title", "body", "center", "table", "tr",  "td",
                             "th",   "font", "a",     "b",    "i",      "p",     "br",  "hr",
                             "img",  "tt",   "kbd",   "pre",  "h1",     "h2",    "h3",  "small",
                             "big",  "u",    "ul",    "li",   "div",    "span",  "nobr"};

bool KnownTag(std::string_view name) {
    for (const char* t : kTags)
        if (EqualsNoCase(name, t)) return true;
    return false;
}

void CheckPage(std::string_view page) {
    for (size_t at = page.find('<'); at != std::string_view::npos; at = page.find('<', at + 1)) {
        size_t start = at + 1;
        if (start < page.size() && page[start] == '/') ++start;
        size_t end = start;
        while (end < page.size() && std::isalnum(static_cast<unsigned char>(page[end]))) ++end;
        if (!KnownTag(page.substr(start, end - start))) __builtin_trap();
    }
    // Only the writer opens an <a> tag (a log text's "<" is escaped), so this
    // finds every link, and no link text ("...ashref=") is taken for one.
    static constexpr std::string_view kHref = "<a href=\"";
    for (size_t at = page.find(kHref); at != std::string_view::npos;
         at = page.find(kHref, at + 1)) {
        std::string_view target = page.substr(at + kHref.size());
        bool ok = StartsWithNoCase(target, "http://") || StartsWithNoCase(target, "https://") ||
                  StartsWithNoCase(target, "ftp://") || StartsWithNoCase(target, "mailto:") ||
                  target.starts_with("#") || (target.starts_with("/") && !target.starts_with("//"));
        if (!ok) __builtin_trap();
        // The attribute holds the address and nothing else: an unescaped
        // quote from a log would close it early and open new attributes.
        std::string_view tag = target.substr(0, target.find('>'));
        if (tag.ends_with("\" target=\"_blank\"")) {
            tag.remove_suffix(17);
        } else if (tag.ends_with('"')) {
            tag.remove_suffix(1);
        } else {
            __builtin_trap();
        }
        if (tag.find('"') != std::string_view::npos || tag.find('<') != std::string_view::npos)
            __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A fixed zone: without TZ the C library looks at /etc/localtime on every
    // conversion, and the daily chart converts every day of the range.
    setenv("TZ", "UTC", 1);
    tzset();
    tw_fuzz::EnterScratchDir("report");
    for (int i = 0; i < 100; ++i) mLongName += "label-0123456789.";
    mLongName += "com";
    SetReverseLookup(FakeReverse);
    SetForwardLookup(FakeForward);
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

    for (const char* pair : kPairs)
        CompareParam(pair, settings, env, PARAM_FROM_ACCOUNT, LEVEL_ACCOUNT);
    snprintf(settings.NetworksFile, sizeof settings.NetworksFile, "%s", "networks.txt");
    settings.SmartMemoryKeepEntries = 5;
    settings.SmartMemoryReclaimSize = 20;
    settings.DNSLookupEnabled = size % 2;
    char* page = nullptr;
    size_t pageLen = 0;
    FILE* out = open_memstream(&page, &pageLen);
    if (!out) return 0;
    SetOut(out);
    bool complete = false;
    try {
        CheckParams(env, settings);
        AnalysisTallies tallies{};
        AnalyzeLogs(settings, env, tallies, nullptr);
        WriteReportPage(settings, tallies);
        ReleaseTallies(tallies);
        complete = true;
    } catch (const tw_fuzz::FuzzServerError&) {
    }
    std::fclose(out);
    SetOut(nullptr);
    if (complete) CheckPage(std::string_view(page, pageLen));
    std::free(page);
    tw_fuzz::EndRun(settings);
    return 0;
}
