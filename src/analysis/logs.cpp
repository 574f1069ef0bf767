// The analysis pass. Setup, the record loop and the output follow one
// another once per run; the tallies live on this function's stack frame
// (the list entries on the accounted heap) and are released before it
// returns.
//
// The record loop works on the record's texts in place, inside the reader's
// line buffer. Only where a text is cut or rewritten for a test or a key does
// it take a 244-byte work copy, so an over-long value can never be written
// beyond any buffer.
#include "analysis/logs.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "analysis/agents.h"
#include "analysis/filter.h"
#include "analysis/find.h"
#include "analysis/search.h"
#include "analysis/truncate.h"
#include "base/error_page.h"
#include "base/html_out.h"
#include "base/settings.h"
#include "base/text.h"
#include "html/page_frame.h"
#include "html/sections.h"
#include "logs/log_set.h"
#include "logs/zidarire.h"
#include "net/dnslook.h"
#include "net/network.h"
#include "params/date.h"
#include "tally/list.h"
#include "tally/smart_memory.h"

int32_t MsieCount = 0;
int32_t NavCount = 0;
int32_t mLineCounter = 0;
time_t ReportStartTime = 0;
time_t ReportElapsedTime = 0;

namespace {

// The seven report lists, in registration order, then the phrase lists.
struct NamedList {
    TallyList AnalysisTallies::*list;
    const char* title;
};
constexpr NamedList mReportLists[] = {
    {&AnalysisTallies::UrlList, "Top URLs"},
    {&AnalysisTallies::ReferrerList, "Top Referrers"},
    {&AnalysisTallies::BrowserList, "Browsers"},
    {&AnalysisTallies::BadUrlList, "Bad URLs"},
    {&AnalysisTallies::BadReferrerList, "Bad Referrers"},
    {&AnalysisTallies::DomainList, "Domains"},
    {&AnalysisTallies::DomainTypeList, "Domain Types"},
};

void RegisterLists(AnalysisTallies& t) {
    for (const NamedList& named : mReportLists) {
        TallyList& list = t.*(named.list);
        init_list(&list.head, &list.info, named.title);
    }
    for (int engine : Search_RegistrationOrder) {
        TallyList& list = t.SearchLists[engine];
        init_list(&list.head, &list.info, Search_ListTitle[engine]);
    }
}

void DestroyLists(AnalysisTallies& t) {
    for (const NamedList& named : mReportLists) {
        TallyList& list = t.*(named.list);
        destroy(list.head);
        list.head = nullptr;
    }
    for (TallyList& list : t.SearchLists) {
        destroy(list.head);
        list.head = nullptr;
    }
}

time_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
    struct tm when {};
    when.tm_year = year - 1900;
    when.tm_mon = month - 1;
    when.tm_mday = day;
    when.tm_hour = hour;
    when.tm_min = minute;
    when.tm_sec = second;
    when.tm_isdst = -1;
    return mktime(&when);
}

// A '*' closes a sub-directory pattern, so the pattern also takes in
// everything below the find text.
void CompleteFind(ReportSettings& settings) {
    if (settings.Subdirs == 0 || settings.FindPattern == 0) return;
    const size_t len = strlen(settings.Find);
    if (len == 0 || settings.Find[len - 1] == '*') return;
    if (len >= sizeof settings.Find - 1) {
        settings.Find[len - 1] = '*';
    } else {
        AppendText(settings.Find, "*");
    }
}

bool FileTypeTestInForce(const ReportSettings& s) {
    return s.Requests.Enabled != 0 || s.Referrals.Enabled != 0 || s.Browser.Enabled != 0 ||
           s.Domain.Enabled != 0 || s.Network.Enabled != 0 || s.Yday != 0 || s.Weekday != 0 ||
           s.Timing != 0;
}

uint32_t AsCount(int32_t value) { return value > 0 ? static_cast<uint32_t>(value) : 0; }

// A byte counter of the accounting, written through the two-word form.
void FormatBytes(char* out, int64_t value) {
    const uint64_t v = value > 0 ? static_cast<uint64_t>(value) : 0;
    FormatWithCommas(out, 0, static_cast<uint32_t>(v / 1000000000ULL),
                     static_cast<uint32_t>(v % 1000000000ULL));
}

void WriteMemoryRows(const ReportSettings& settings) {
    char digits[COMMAS_BUF_SIZE];
    fprintf(Out(),
            "<tr><td colspan=6>&nbsp;</td></tr>\n<tr><td colspan=2 align=center><b>Memory "
            "Usage</b></td></tr>\n");
    fprintf(Out(), "<tr><td>Smart Memory: Enabled</td><td>%s<td></tr>\n", "True");
    fprintf(Out(), "<tr><td>Smart Memory: minimum list entries to keep</td><td>%d<td></tr>\n",
            settings.SmartMemoryKeepEntries);
    fprintf(Out(), "<tr><td>Smart Memory: size of memory to reclaim</td><td>%dK<td></tr>\n",
            settings.SmartMemoryReclaimSize);
    if (settings.SmartMemoryMaxMemoryToAllocate > 0) {
        fprintf(Out(), "<tr><td>Smart Memory: maximum memory to allocate</td><td>%dK<td></tr>\n",
                settings.SmartMemoryMaxMemoryToAllocate);
    }
    FormatBytes(digits, gSM_CurrentBytesAllocated);
    fprintf(Out(), "<tr><td>Current Bytes Allocated</td><td>%s</td></tr>\n", digits);
    FormatBytes(digits, gSM_TotalBytesAllocated);
    fprintf(Out(), "<tr><td>Total Bytes Allocated</td><td>%s</td></tr>\n", digits);
    FormatBytes(digits, gSM_MaximumBytesAllocated);
    fprintf(Out(), "<tr><td>Maximum Bytes Allocated</td><td>%s</td></tr>\n", digits);
    FormatBytes(digits, gSM_TotalBytesFreed);
    fprintf(Out(), "<tr><td>Total Bytes Freed</td><td>%s</td></tr>\n", digits);
    if (gSM_TotalBytesAllocated > 0) {
        const SuperLong read = ZidarIre_GetTotalLogBytesRead();
        const double readBytes = SuperLongToDouble(read.high, read.low);
        if (readBytes > 0) {
            fprintf(Out(),
                    "<tr><td>Memory used to Log bytes read ratio:</td><td>%.2f%%</td></tr>\n",
                    100.0 * static_cast<double>(gSM_TotalBytesAllocated) / readBytes);
        }
    }
}

// One record's occurrences, waiting to be counted in the tally lists. Their
// keys are copies, as the next record overwrites the line buffer.
struct CountedRecord {
    PendingAdd adds[8];  // at most one per list a record can reach
    int n;
    size_t used;                            // bytes of text taken
    char text[8 * 2 * (LIST_KEY_MAX + 1)];  // each occurrence's key and subkey
};

const char* Keep(CountedRecord& r, const char* text, size_t len) {
    char* at = r.text + r.used;
    std::memcpy(at, text, len);
    at[len] = '\0';
    r.used += len + 1;
    return at;
}

// Works out everything one record that passed the range counts: the totals
// and charts at once, the tally-list occurrences into out (prepared, their
// index slots asked for), in the order they are to be counted.
void CountRecord(const ReportSettings& settings, AnalysisTallies& t, LogRecord& record,
                 bool fileTypeTest, const FindTest& find, CountedRecord& out) {
    // 3, 4: realm and user.
    if (settings.AuthRealm[0] && (!record.realm || !EqualsNoCase(record.realm, settings.AuthRealm)))
        return;
    if (settings.AuthUser[0] && (!record.user || !EqualsNoCase(record.user, settings.AuthUser)))
        return;
    // 5: client domain.
    if (NotFilteredDomain(settings, record.host) == 0) return;
    // 6: the find pattern.
    if (!PassesFindTest(settings, find, record.url)) return;
    // 7: the file type; a filtered type still counts as a 404 and a search.
    bool fileTypeOk = true;
    // Without a file-type filter every type passes, so the type is not
    // worked out; otherwise only the extension is copied out of the URL.
    if (fileTypeTest && settings.FilterFileTypes[0] != '\0') {
        char type[TEXT_KEY];
        CopyFileType(type, record.url);
        fileTypeOk = NotFilteredFileType(settings, type) != 0;
    }

    // 8: early lookup, with the domain filter applied again to the name.
    char* lookedUp = nullptr;
    if (t.DnsMode == 1 && fileTypeOk && record.host) {
        lookedUp = GetHostFromIP(record.host);
        if (lookedUp) {
            record.host = lookedUp;
            if (NotFilteredDomain(settings, lookedUp) == 0) {
                free(lookedUp);
                return;
            }
        }
    }

    // The occurrences, in the order they are met: measured and hashed where
    // their keys stand, then copied out.
    auto count = [&](TallyList& list, const char* key, size_t len, const char* subkey,
                     int casefold) {
        if (key == nullptr || out.n == 8) return;
        PendingAdd& add = out.adds[out.n];
        add = PendingAdd{&list.head, list.info, key, len, subkey, casefold, 0};
        prepare_add(add);
        if (add.len == 0) return;  // an empty key counts nothing
        add.key = Keep(out, key, add.len);
        if (subkey != nullptr) add.subkey = Keep(out, subkey, strnlen(subkey, LIST_KEY_MAX));
        ++out.n;
    };

    // 9: totals.
    if (fileTypeOk) {
        t.Hits += 1;
        if (record.bytes > 0) SuperLongAdd(t.Bytes, static_cast<uint32_t>(record.bytes));
    }

    // 10: missing pages, whatever their type.
    if (record.status == 404) {
        if (settings.BadURLs.Enabled != 0) {
            const char* subkey =
                settings.BadUrlReferrers != 0 && record.referrer ? record.referrer : nullptr;
            count(t.BadUrlList, record.url, LIST_KEY_MEASURE, subkey, 0);
        }
        if (settings.BadReferrers.Enabled != 0 && record.referrer) {
            count(t.BadReferrerList, record.referrer, LIST_KEY_MEASURE, nullptr, 0);
        }
    }

    // 11: browsers.
    if (settings.Browser.Enabled != 0 && fileTypeOk && record.agent) {
        if (IsExplorerAgent(record.agent)) MsieCount += 1;
        if (IsNavigatorAgent(record.agent)) {
            NavCount += 1;
        }
        CountBrowserFamily(record.agent);
        count(t.BrowserList, record.agent, LIST_KEY_MEASURE, nullptr, 0);
        t.BrowserHits += 1;
    }

    // 12: late lookup, numeric clients only.
    const bool domainReports = settings.Domain.Enabled != 0 || settings.Network.Enabled != 0;
    if (t.DnsMode == 2 && domainReports && fileTypeOk && record.host && IsIpAddr(record.host)) {
        lookedUp = GetHostFromIP(record.host);
        if (lookedUp) record.host = lookedUp;
    }

    // 13, 14: domain and domain type. A host that fits a work copy is
    // shortened in place and its type read off its last label; a longer one
    // is cut into a work copy first, so its keys are those of the cut text.
    if (domainReports && fileTypeOk && record.host) {
        char hostWork[TEXT_KEY];
        char* host = record.host;
        if (strnlen(host, TEXT_KEY) >= TEXT_KEY) {
            CopyText(hostWork, host);
            host = hostWork;
        }
        if (settings.Domain.Enabled != 0) {
            if (IPaddress(host)) {
                TruncateIP(host);
            } else {
                host = TruncateLSD(host);
            }
            count(t.DomainList, host, LIST_KEY_MEASURE, nullptr, 0);
            t.DomainHits += 1;
        }
        if (settings.Network.Enabled != 0) {
            count(t.DomainTypeList, DomainTypeOf(host), LIST_KEY_MEASURE, nullptr, 0);
            t.DomainTypeHits += 1;
        }
    }

    // 15: histograms.
    if (fileTypeOk) {
        if (settings.Yday != 0 && record.tm_yday >= 0 && record.tm_yday < 366) {
            t.DailyHits[record.tm_yday] += 1;
            t.DailyTotal += 1;
        }
        if (settings.Weekday != 0 && record.tm_wday >= 0 && record.tm_wday < 7) {
            t.WeekdayHits[record.tm_wday] += 1;
            t.WeekdayTotal += 1;
        }
        if (settings.Timing != 0 && record.tm_hour >= 0 && record.tm_hour < 24) {
            t.HourlyHits[record.tm_hour] += 1;
            t.HourlyTotal += 1;
        }
    }

    // 16: referrers and search phrases.
    const bool search = settings.Search.Enabled != 0;
    const bool referrals = settings.Referrals.Enabled != 0 && fileTypeOk;
    if (record.referrer && (search || referrals) &&
        (settings.FilterReferrers == 0 || NotFilteredDomain(settings, record.referrer) != 0)) {
        if (search && strchr(record.referrer, '?')) {
            char searchWork[TEXT_KEY];
            int engine = 0;
            const char* phrase = nullptr;
            if (ExtractSearchPhrase(record.referrer, searchWork, engine, phrase)) {
                count(t.SearchLists[engine], phrase, LIST_KEY_MEASURE, nullptr,
                      settings.SearchCaseSensitive == 0 ? 1 : 0);
                t.SearchHits += 1;
            }
        }
        if (referrals) {
            count(t.ReferrerList, record.referrer, LIST_KEY_MEASURE, nullptr, 1);
            t.ReferralHits += 1;
        }
    }

    // 17: URLs.
    if ((settings.BadURLs.Enabled != 0 || settings.Requests.Enabled != 0) && fileTypeOk) {
        if (settings.Requests.Enabled != 0) {
            // Without the query the key ends where TruncateCGI would cut it.
            const size_t len =
                settings.ShowQuery == 0 ? strcspn(record.url, "?\"") : LIST_KEY_MEASURE;
            count(t.UrlList, record.url, len, nullptr, settings.FindCaseSensitive == 0 ? 1 : 0);
        }
        t.UrlHits += 1;
    }

    // 18.
    free(lookedUp);
}

void FlushIfAsked(const ReportSettings& settings) {
    if (settings.FlushToServer != 0) fflush(nullptr);
}

}  // namespace

void AnalyzeLogs(ReportSettings& settings, const CgiEnvironment& env) {
    do_bigass_analysis(settings, env);
}

void do_bigass_analysis(ReportSettings& settings, const CgiEnvironment& env) {
    // 1.
    ReportStartTime = time(nullptr);
    AnalysisTallies t{};

    // 2, 3.
    int sm = 0, sd = 0, sy = 0, em = 0, ed = 0, ey = 0;
    ParseDate(sm, sd, sy, em, ed, ey, settings);
    t.RangeStart = LocalTime(sy, sm, sd, 0, 0, 0);
    t.RangeEnd = LocalTime(ey, em, ed, 23, 59, 59);

    // 4.
    ZidarIre_Init(settings, t.RangeStart, t.RangeEnd);
    if (ZidarIre_LogFilesFound() == 0) {
        ZidarIre_Uninit();
        ServerError(ERR_NO_LOG_FILES, env, settings);
    }

    // 5, 6.
    gListInfo.first = nullptr;
    gListInfo.last = nullptr;
    smart_memory_init(settings);
    DNSLookup_Init();
    RegisterLists(t);

    // 7, 8.
    CompleteFind(settings);
    const FindTest find = PrepareFindTest(settings);
    const bool fileTypeTest = FileTypeTestInForce(settings);

    // 9.
    if (settings.Debug != 0) {
        fprintf(Out(), "<center><table border=1 cellspacing=0>\n");
        fprintf(Out(),
                "<tr><td colspan=6 align=center><font size=\"+1\"><b>Debugging "
                "Information</b></font></td></tr>\n");
    }

    // 10.
    t.DnsMode = 0;
    if (settings.DNSLookupEnabled != 0) t.DnsMode = IpAddrsOnly(settings.FilterDomains) ? 2 : 1;

    // Each record's occurrences are counted two records after it was read:
    // by then the index slots asked for while it was read have arrived, and
    // the entries they name were asked for one record before, so the lists'
    // memory is mostly waited for while other work goes on. The order of
    // counting is the order of the records all the same.
    static CountedRecord pending[3];
    uint64_t queued = 0;
    LogRecord record{};
    while (ZidarIre_NextLogFile()) {
        while (ZidarIre_ParseNextLine(record)) {
            if (settings.FlushToServer != 0 && ++mLineCounter > 1000) {
                fprintf(Out(), " ");
                fflush(nullptr);
                mLineCounter = 0;
            }
            if (record.time < t.RangeStart) continue;
            if (record.time > t.RangeEnd) break;  // log files run in time order
            CountedRecord& current = pending[queued % 3];
            current.n = 0;
            current.used = 0;
            CountRecord(settings, t, record, fileTypeTest, find, current);
            if (current.n == 0) continue;
            ++queued;
            if (queued >= 2) {
                const CountedRecord& before = pending[(queued - 2) % 3];
                prefetch_entries(before.adds, before.n);
            }
            if (queued >= 3) {
                CountedRecord& oldest = pending[(queued - 3) % 3];
                add_items(oldest.adds, oldest.n);
            }
        }
    }
    for (uint64_t left = queued >= 2 ? 2 : queued; left > 0; --left) {
        CountedRecord& next = pending[(queued - left) % 3];
        add_items(next.adds, next.n);
    }

    // After the loop.
    ZidarIre_NextLogFile_Done();
    if (gSM_TotalBytesFreed == 0) gSM_MaximumBytesAllocated = gSM_CurrentBytesAllocated;
    if (settings.Debug != 0) {
        if (settings.SmartMemoryEnabled != 0) WriteMemoryRows(settings);
        fprintf(Out(), "</table></center><p>\n");
        FlushIfAsked(settings);
    }

    DisplayHeader(settings, AsCount(t.Hits), t.Bytes);
    if (ZidarIre_LogsInRange() != 0) {
        OutputJumpBar(settings);
        auto after = [&]() {
            OutputJumpBar(settings);
            FlushIfAsked(settings);
        };
        if (settings.Requests.Enabled != 0) ShowTopUrls(settings, t), after();
        if (settings.Referrals.Enabled != 0) ShowTopReferrers(settings, t), after();
        if (settings.Search.Enabled != 0) ShowSearchPhrases(settings, t), after();
        if (settings.Browser.Enabled != 0) ShowBrowsers(settings, t), after();
        if (settings.BadURLs.Enabled != 0) ShowBadUrls(settings, t), after();
        if (settings.BadReferrers.Enabled != 0) ShowBadReferrers(settings, t), after();
        if (settings.Domain.Enabled != 0) ShowDomains(settings, t), after();
        if (settings.Network.Enabled != 0) ShowDomainTypes(settings, t), after();
        if (settings.Yday != 0) ShowDailyTotals(settings, t), after();
        if (settings.Weekday != 0) ShowWeekdayHits(settings, t), after();
        if (settings.Timing != 0) ShowHourlyHits(settings, t), after();
    }

    ReportElapsedTime = time(nullptr) - ReportStartTime;
    PrintFooter(settings, static_cast<long>(ReportElapsedTime));

    destroyListInfo();
    DestroyDNSCache();
    ZidarIre_Uninit();
    DestroyLists(t);
    FreeDomainsNow();
    FreeFileTypesNow();
}
