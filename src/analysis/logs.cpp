// The analysis pass. Setup and the record loop follow one another once per
// run; the tallies live in the caller's record (the list entries on the
// accounted heap) until ReleaseTallies.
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
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "analysis/agents.h"
#include "analysis/filter.h"
#include "analysis/find.h"
#include "analysis/lookahead.h"
#include "analysis/record_loop.h"
#include "analysis/robots.h"
#include "analysis/search.h"
#include "analysis/traffic.h"
#include "analysis/truncate.h"
#include "analysis/workers.h"
#include "base/error_page.h"
#include "base/levelled.h"
#include "base/local_time.h"
#include "base/settings.h"
#include "base/text.h"
#include "logs/line_counts.h"
#include "logs/line_reader.h"
#include "logs/log_set.h"
#include "logs/zidarire.h"
#include "net/dnslook.h"
#include "net/network.h"
#include "params/date.h"
#include "tally/list.h"
#include "tally/smart_memory.h"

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
        list.rest = ListRest{0, 0, 0};
    }
    for (int engine : Search_RegistrationOrder) {
        TallyList& list = t.SearchLists[engine];
        init_list(&list.head, &list.info, Search_ListTitle[engine]);
        list.rest = ListRest{0, 0, 0};
    }
}

void DestroyLists(AnalysisTallies& t) {
    for (const NamedList& named : mReportLists) {
        TallyList& list = t.*(named.list);
        destroy(list.head);
        list.head = nullptr;
        list.rest = ListRest{0, 0, 0};
    }
    for (TallyList& list : t.SearchLists) {
        destroy(list.head);
        list.head = nullptr;
        list.rest = ListRest{0, 0, 0};
    }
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
           s.Timing != 0 || TrafficWanted(s);
}

const char* Keep(CountedRecord& r, const char* text, size_t len) {
    char* at = r.text + r.used;
    std::memcpy(at, text, len);
    at[len] = '\0';
    r.used += len + 1;
    return at;
}

// The lengths the reader measured.
inline size_t UrlLen(const LogRecord& r) { return static_cast<size_t>(r.urlLen); }
inline size_t ReferrerLen(const LogRecord& r) { return static_cast<size_t>(r.referrerLen); }

// The characters of the url of len characters before its first '?' or '"'
// (strcspn's answer, from the known length): 16 bytes a step, the last step
// over the last 16 bytes so that nothing past them is read; a URL shorter
// than a step is searched by memchr.
inline size_t UpToQuery(const char* url, size_t len) {
#if defined(__SSE2__)
    if (len >= 16) {
        const __m128i mark = _mm_set1_epi8('?');
        const __m128i quote = _mm_set1_epi8('"');
        const auto hits = [&](size_t at) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(url + at));
            return static_cast<unsigned>(
                _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, mark), _mm_cmpeq_epi8(v, quote))));
        };
        size_t i = 0;
        for (; i + 16 <= len; i += 16)
            if (const unsigned m = hits(i)) return i + static_cast<size_t>(__builtin_ctz(m));
        // The last step overlaps the one before, which found nothing.
        if (i < len)
            if (const unsigned m = hits(len - 16))
                return len - 16 + static_cast<size_t>(__builtin_ctz(m));
        return len;
    }
#endif
    if (const void* at = memchr(url, '?', len))
        len = static_cast<size_t>(static_cast<const char*>(at) - url);
    if (const void* at = memchr(url, '"', len))
        len = static_cast<size_t>(static_cast<const char*>(at) - url);
    return len;
}

// Takes one occurrence of list into out, in the order they are met: key is
// measured (len LIST_KEY_MEASURE) or given with its length (one over
// LIST_KEY_MAX is cut to it), hashed where it stands (or given hashed, with
// its list_key_hash), its index slot asked for, and then the key and subkey
// (of subkeyLen characters, cut the same way) are copied out. An empty key
// counts nothing. Returns the occurrence taken, or null. Inlined into the
// record loop, so every call site keeps only the steps its arguments need.
template <bool Hashed>
[[gnu::always_inline]] inline const PendingAdd* TakeOccurrence(
    CountedRecord& out, TallyList& list, const char* key, size_t len, int casefold,
    const char* subkey = nullptr, size_t subkeyLen = 0, uint32_t hash = 0) {
    if (key == nullptr || out.n == 8) return nullptr;
    PendingAdd& add = out.adds[out.n];
    add.head = &list.head;
    add.info = list.info;
    add.key = key;
    add.len = len;
    add.subkey = subkey;
    add.casefold = casefold;
    add.hash = hash;
    if constexpr (Hashed)
        prepare_add_hashed(add);
    else
        prepare_add(add);
    if (add.len == 0) return nullptr;
    add.key = Keep(out, key, add.len);
    if (subkey != nullptr)
        add.subkey = Keep(out, subkey, subkeyLen < LIST_KEY_MAX ? subkeyLen : LIST_KEY_MAX);
    ++out.n;
    return &add;
}

// What the record loop asks of the settings, worked out once per file: none
// of it changes during a pass.
struct RecordPlan {
    FindTest find;
    bool auth;          // a realm or a user is asked for
    bool domainFilter;  // the domain filter has entries (without, every text passes)
    bool traffic;
    bool robots;
    bool robotMemo;  // the brands' memo answers the robot test
    bool browsers;
    bool measureAgent;    // for the browsers or the robots
    bool fileTypeFilter;  // a file-type filter is in force
    bool dnsEvery;        // look up every client
    bool dnsNumeric;      // look up numeric clients for the domain reports
    bool measureHost;     // for the visitors or the domain reports
    bool badUrls;
    bool badUrlReferrers;
    bool badReferrers;
    bool domain;
    bool network;
    bool domainReports;
    bool yday;
    bool weekday;
    bool timing;
    bool search;
    int searchFold;
    bool referrals;
    bool filterReferrers;
    bool urls;      // the Top URLs or the Bad URLs count the record's URL
    bool requests;  // the Top URLs list
    bool cutQuery;
    int urlFold;
    // The URL bytes go through the URL list's entry: the list takes every
    // URL the bandwidth table would (same key, length, hash and case rule)
    // and no maximum makes the memory accounting drop entries as it goes.
    bool urlRows;
};

RecordPlan PlanRecords(const CountSetup& setup, const AnalysisTallies& t) {
    const ReportSettings& s = *setup.settings;
    RecordPlan plan{};
    plan.find = setup.find;
    plan.auth = s.AuthRealm[0] != '\0' || s.AuthUser[0] != '\0';
    plan.domainFilter = s.FilterDomains[0] != '\0';
    plan.traffic = setup.traffic;
    plan.robots = setup.robots;
    plan.robotMemo = setup.robots && RobotTestIsFamilyClassifier();
    plan.browsers = s.Browser.Enabled != 0;
    plan.measureAgent = plan.browsers || plan.robots;
    plan.fileTypeFilter = setup.fileTypeTest && s.FilterFileTypes[0] != '\0';
    plan.domain = s.Domain.Enabled != 0;
    plan.network = s.Network.Enabled != 0;
    plan.domainReports = plan.domain || plan.network;
    plan.dnsEvery = t.DnsMode == DNS_EVERY_RECORD;
    plan.dnsNumeric = t.DnsMode == DNS_NUMERIC_ONLY && plan.domainReports;
    plan.measureHost = plan.traffic || plan.domainReports;
    plan.badUrls = s.BadURLs.Enabled != 0;
    plan.badUrlReferrers = s.BadUrlReferrers != 0;
    plan.badReferrers = s.BadReferrers.Enabled != 0;
    plan.yday = s.Yday != 0;
    plan.weekday = s.Weekday != 0;
    plan.timing = s.Timing != 0;
    plan.search = s.Search.Enabled != 0;
    plan.searchFold = s.SearchCaseSensitive == 0 ? 1 : 0;
    plan.referrals = s.Referrals.Enabled != 0;
    plan.filterReferrers = s.FilterReferrers != 0;
    plan.requests = s.Requests.Enabled != 0;
    plan.urls = plan.badUrls || plan.requests;
    plan.cutQuery = s.ShowQuery == 0;
    plan.urlFold = s.FindCaseSensitive == 0 ? 1 : 0;
    plan.urlRows =
        plan.traffic && s.BandwidthUrls.Enabled != 0 && plan.requests && !smart_memory_bounded();
    return plan;
}

// Works out everything one record that passed the range counts: the totals
// and charts at once, the tally-list occurrences into out (prepared, their
// index slots asked for), in the order they are to be counted.
void CountRecord(const ReportSettings& settings, const RecordPlan& plan, AnalysisTallies& t,
                 LogRecord& record, CountedRecord& out) {
    // 3, 4: realm and user.
    if (plan.auth) {
        if (settings.AuthRealm[0] &&
            (!record.realm || !EqualsNoCase(record.realm, settings.AuthRealm)))
            return;
        if (settings.AuthUser[0] && (!record.user || !EqualsNoCase(record.user, settings.AuthUser)))
            return;
    }
    // 5: client domain.
    if (plan.domainFilter && NotFilteredDomain(settings, record.host) == 0) return;
    // 6: the find pattern.
    if (!PassesFindTest(settings, plan.find, record.url)) return;
    // The agent (measured by the reader) is hashed once, for the robot test,
    // the brands' memo and the browser list alike.
    size_t agentLen = 0;
    bool keyWhole = false;
    uint32_t agentHash = 0;
    if (record.agent != nullptr && plan.measureAgent) {
        agentLen = static_cast<size_t>(record.agentLen);
        keyWhole = agentLen <= LIST_KEY_MAX;
        agentHash = keyWhole ? list_key_hash(record.agent, agentLen, 0) : 0;
    }
    // Robots: counted apart, and left out of the rest when so asked. When the
    // test is the family classifier, the memo answers it, and the browser
    // count below takes the same answer.
    AgentBrands brands{false, false, BrowserFamily::OtherBrowser};
    bool brandsKnown = false;
    if (plan.robots) {
        AgentVerdict given{false, BrowserFamily::OtherBrowser};
        if (plan.robotMemo && record.agent != nullptr && agentLen < LIST_KEY_MAX) {
            brands = BrandsOfAgent(record.agent, agentLen, agentHash);
            brandsKnown = true;
            given = AgentVerdict{true, brands.family};
        }
        if (CountRobotRecord(settings, t.Traffic, record, nullptr, &given, agentLen)) return;
    }
    // 7: the file type; a filtered type still counts as a 404 and a search.
    bool fileTypeOk = true;
    // Without a file-type filter every type passes, so the type is not
    // worked out; otherwise only the extension is copied out of the URL.
    if (plan.fileTypeFilter) {
        char type[TEXT_KEY];
        CopyFileType(type, record.url);
        fileTypeOk = NotFilteredFileType(settings, type) != 0;
    }

    // 8: early lookup, with the domain filter applied again to the name.
    char* lookedUp = nullptr;
    if (plan.dnsEvery && fileTypeOk && record.host) {
        lookedUp = GetHostFromIP(record.host);
        if (lookedUp) {
            record.host = lookedUp;
            record.hostLen = static_cast<int32_t>(strlen(lookedUp));
            if (NotFilteredDomain(settings, lookedUp) == 0) {
                free(lookedUp);
                return;
            }
        }
    }

    // The host's length (up to a work copy's room), for the visitor and the
    // domain keys; measured again only when a late lookup changes the host.
    size_t hostLen = LIST_KEY_MEASURE;
    if (plan.measureHost && record.host != nullptr && fileTypeOk)
        hostLen = record.hostLen < TEXT_KEY ? static_cast<size_t>(record.hostLen) : TEXT_KEY;

    // 9: totals.
    if (fileTypeOk) {
        t.Hits += 1;
        if (record.bytes > 0) SuperLongAdd(t.Bytes, static_cast<uint32_t>(record.bytes));
        if (plan.traffic) CountTrafficTotals(settings, t.Traffic, record);
    }

    // 10: missing pages, whatever their type.
    if (record.status == 404) {
        if (plan.badUrls) {
            const char* subkey =
                plan.badUrlReferrers && record.referrer ? record.referrer : nullptr;
            TakeOccurrence<false>(out, t.BadUrlList, record.url, UrlLen(record), 0, subkey,
                                  ReferrerLen(record));
        }
        if (plan.badReferrers && record.referrer) {
            TakeOccurrence<false>(out, t.BadReferrerList, record.referrer, ReferrerLen(record), 0);
        }
    }

    // 11: browsers.
    if (plan.browsers && fileTypeOk && record.agent) {
        if (!brandsKnown) brands = BrandsOfAgent(record.agent, agentLen, agentHash);
        if (brands.explorer) t.MsieCount += 1;
        if (brands.navigator) t.NavCount += 1;
        CountBrowserFamily(t.Families, brands.family);
        if (keyWhole)
            TakeOccurrence<true>(out, t.BrowserList, record.agent, agentLen, 0, nullptr, 0,
                                 agentHash);
        else
            TakeOccurrence<false>(out, t.BrowserList, record.agent, agentLen, 0);
        t.BrowserHits += 1;
    }

    // The visitor, by the host as it came (a late lookup and the domain
    // counts below change it), with the agent's length when it was measured
    // above.
    if (plan.traffic && fileTypeOk) {
        CountVisitor(settings, t.Traffic, record, record.host,
                     !plan.measureAgent        ? LIST_KEY_MEASURE
                     : agentLen > LIST_KEY_MAX ? LIST_KEY_MAX
                                               : agentLen,
                     hostLen, agentHash, keyWhole && record.agent != nullptr);
    }

    // 12: late lookup, numeric clients only.
    if (plan.dnsNumeric && fileTypeOk && record.host && IsIpAddr(record.host)) {
        lookedUp = GetHostFromIP(record.host);
        if (lookedUp) {
            record.host = lookedUp;
            record.hostLen = static_cast<int32_t>(strlen(lookedUp));
            hostLen = record.hostLen < TEXT_KEY ? static_cast<size_t>(record.hostLen) : TEXT_KEY;
        }
    }

    // 13, 14: domain and domain type. A host that fits a work copy is
    // worked on in place; a longer one is cut into a work copy first, so its
    // keys are those of the cut text. A short IPv6 address whose network
    // text is longer than the address gets that text in the work copy. The
    // host's length is not read after this (the keys may cut it).
    if (plan.domainReports && fileTypeOk && record.host) {
        char hostWork[TEXT_KEY];
        char* host = record.host;
        size_t len = hostLen;
        if (len >= TEXT_KEY) {
            CopyText(hostWork, host);
            host = hostWork;
            len = strlen(hostWork);
        }
        const HostKeys keys = HostKeysOf(host, len, hostWork, sizeof hostWork, plan.domain);
        if (plan.domain) {
            TakeOccurrence<false>(out, t.DomainList, keys.domain, keys.domainLen, 0);
            t.DomainHits += 1;
        }
        if (plan.network) {
            TakeOccurrence<false>(out, t.DomainTypeList, keys.type, keys.typeLen, 0);
            t.DomainTypeHits += 1;
        }
    }

    // 15: histograms.
    if (fileTypeOk) {
        if (plan.yday && record.tm_yday >= 0 && record.tm_yday < 366) {
            t.DailyHits[record.tm_yday] += 1;
            t.DailyTotal += 1;
        }
        if (plan.weekday && record.tm_wday >= 0 && record.tm_wday < 7) {
            t.WeekdayHits[record.tm_wday] += 1;
            t.WeekdayTotal += 1;
        }
        if (plan.timing && record.tm_hour >= 0 && record.tm_hour < 24) {
            t.HourlyHits[record.tm_hour] += 1;
            t.HourlyTotal += 1;
        }
    }

    // 16: referrers and search phrases.
    const bool search = plan.search;
    const bool referrals = plan.referrals && fileTypeOk;
    if (record.referrer && (search || referrals) &&
        (!plan.filterReferrers || !plan.domainFilter ||
         NotFilteredDomain(settings, record.referrer) != 0)) {
        if (search && memchr(record.referrer, '?', ReferrerLen(record)) != nullptr) {
            char searchWork[TEXT_KEY];
            int engine = 0;
            const char* phrase = nullptr;
            if (ExtractSearchPhrase(record.referrer, searchWork, engine, phrase)) {
                TakeOccurrence<false>(out, t.SearchLists[engine], phrase, LIST_KEY_MEASURE,
                                      plan.searchFold);
                t.SearchHits += 1;
            }
        }
        if (referrals) {
            TakeOccurrence<false>(out, t.ReferrerList, record.referrer, ReferrerLen(record), 1);
            t.ReferralHits += 1;
        }
    }

    // 17: URLs.
    const PendingAdd* urlAdd = nullptr;
    if (plan.urls && fileTypeOk) {
        if (plan.requests) {
            // Without the query the key ends where TruncateCGI would cut it.
            const size_t len =
                plan.cutQuery ? UpToQuery(record.url, UrlLen(record)) : UrlLen(record);
            urlAdd = TakeOccurrence<false>(out, t.UrlList, record.url, len, plan.urlFold);
        }
        t.UrlHits += 1;
    }

    // The URL's bytes by the URL list's key, length and hash (every URL
    // occurrence has the case rule the bandwidth table keeps); measured anew
    // when the list did not take the URL (its section off). When the list's
    // entries stay, they are counted through the entry that counts the URL,
    // the record's last occurrence, once the lists counted it.
    if (plan.traffic && fileTypeOk) {
        if (plan.urlRows && urlAdd != nullptr && urlAdd == &out.adds[out.n - 1]) {
            out.urlLast = true;
            out.urlBytes = UrlEntryBytes(settings, t.Traffic, record);
        } else if (urlAdd != nullptr) {
            CountUrlBytes(settings, t.Traffic, record, urlAdd->len, urlAdd->hash,
                          urlAdd->casefold != 0 ? 1 : 0);
        } else {
            CountUrlBytes(settings, t.Traffic, record, LIST_KEY_MEASURE, 0, 0);
        }
    }

    // 18.
    free(lookedUp);
}

// The memory accounting's figures and the lists it had to cut, as the
// record loop leaves them.
MemoryState TakeMemoryState() {
    MemoryState m;
    m.CurrentBytes = gSM_CurrentBytesAllocated;
    m.TotalBytes = gSM_TotalBytesAllocated;
    m.MaximumBytes = gSM_MaximumBytesAllocated;
    m.FreedBytes = gSM_TotalBytesFreed;
    for (const ListInfo* info = gListInfo.first; info; info = info->next) {
        if (info->reclaimed != 0) m.ReclaimedLists.push_back(info->title ? info->title : "");
    }
    return m;
}

void TellProgress(const PassObserver& observer, ProgressTracker& progress, uint64_t lines) {
    if (observer.progress)
        observer.progress(observer.progress_context, ProgressAt(progress, lines));
}

}  // namespace

void RegisterTallyLists(AnalysisTallies& t) { RegisterLists(t); }

namespace {

// Counts a queued record's occurrences into the lists; when the URL bytes
// go through the URL list's entries (p.traffic set), the record before's
// bytes, whose row has come, are added first (before the lists change), and
// this record's are made ready from the entry that counted its URL.
void CountQueued(CountPipeline& p, CountedRecord& r) {
    if (p.traffic == nullptr) {
        add_items(r.adds, r.n);
        return;
    }
    FinishUrlEntryBytes(*p.traffic);
    if (r.urlLast) {
        TallyItem* url = add_items_last(r.adds, r.n);
        CountUrlEntryBytes(*p.traffic, url, r.adds[r.n - 1], r.urlBytes);
    } else {
        add_items(r.adds, r.n);
    }
}

}  // namespace

void FlushPipeline(CountPipeline& p) {
    for (uint64_t left = p.queued >= 2 ? 2 : p.queued; left > 0; --left)
        CountQueued(p, p.pending[(p.queued - left) % 3]);
    if (p.traffic != nullptr) FinishUrlEntryBytes(*p.traffic);
    p.queued = 0;
}

void AddLogBytes(SuperLong& counter, int64_t bytes) {
    constexpr int64_t STEP = 500000000;
    while (bytes > 0) {
        const int64_t part = bytes < STEP ? bytes : STEP;
        SuperLongAdd(counter, static_cast<uint32_t>(part));
        bytes -= part;
    }
}

int64_t ReaderBytes() {
    const SuperLong read = ZidarIre_GetTotalLogBytesRead();
    return int64_t{read.high} * 1000000000 + read.low;
}

// Each record's occurrences are counted two records after it was read: by
// then the index slots asked for while it was read have arrived, and the
// entries they name were asked for one record before, so the lists' memory
// is mostly waited for while other work goes on. The order of counting is
// the order of the records all the same. Records come through the lookahead
// (which reads straight from the reader when lookups are off). A ranged
// reading has the reader stop before the first line that starts at
// range->end, as it would stop at the end of the file; it knows where the
// reader stands from the refills since the range began and what is left of
// the last one.
template <bool Ranged>
void CountFile(const CountSetup& setup, AnalysisTallies& t, CountPipeline& p,
               const FileRange* range, JobCount& out, LoopObserver* watch) {
    const ReportSettings& settings = *setup.settings;
    const RecordPlan plan = PlanRecords(setup, t);
    p.traffic = plan.urlRows ? &t.Traffic : nullptr;
    LogRecord record{};
    int64_t base = 0;
    if constexpr (Ranged) {
        base = ReaderBytes() - range->start;
        SetReaderStop(range->end >= 0 ? base + range->end : -1);
    }
    while (Lookahead_NextRecord(record)) {
        ++out.records;
        if (watch != nullptr && ++watch->sinceObserved > 1000) {
            watch->observedLines += watch->sinceObserved;
            watch->sinceObserved = 0;
            if (watch->observer->records_read)
                watch->observer->records_read(watch->observer->context);
            TellProgress(*watch->observer, watch->progress, watch->observedLines);
        }
        if (record.time < t.RangeStart) continue;
        if (record.time > t.RangeEnd) continue;  // records may be out of time order
        CountedRecord& current = p.pending[p.queued % 3];
        current.n = 0;
        current.used = 0;
        if (plan.urlRows) current.urlLast = false;
        CountRecord(settings, plan, t, record, current);
        if (current.n == 0) continue;
        ++p.queued;
        if (p.queued >= 2) {
            const CountedRecord& before = p.pending[(p.queued - 2) % 3];
            prefetch_entries(before.adds, before.n);
        }
        if (p.queued >= 3) {
            CountQueued(p, p.pending[(p.queued - 3) % 3]);
        }
    }
    if constexpr (Ranged) {
        SetReaderStop(-1);
        out.endOffset = ReaderBytes() - base - BigBufUnread();
    }
}

template void CountFile<false>(const CountSetup&, AnalysisTallies&, CountPipeline&,
                               const FileRange*, JobCount&, LoopObserver*);
template void CountFile<true>(const CountSetup&, AnalysisTallies&, CountPipeline&, const FileRange*,
                              JobCount&, LoopObserver*);

void AnalyzeLogs(ReportSettings& settings, const CgiEnvironment& env, AnalysisTallies& tallies,
                 const PassObserver* observer) {
    do_bigass_analysis(settings, env, tallies, observer);
}

void do_bigass_analysis(ReportSettings& settings, const CgiEnvironment& env, AnalysisTallies& t,
                        const PassObserver* observer) {
    // 1.
    t.StartTime = time(nullptr);
    ResetAgentBrands();                        // the families depend on the patterns read
    const int64_t readBefore = ReaderBytes();  // the reader's count goes on over runs

    // 2, 3.
    int sm = 0, sd = 0, sy = 0, em = 0, ed = 0, ey = 0;
    ParseDate(sm, sd, sy, em, ed, ey, settings);
    t.RangeStart = LocalTime(sy, sm, sd, 0, 0, 0);
    t.RangeEnd = LocalTime(ey, em, ed, 23, 59, 59);

    // 4.
    ZidarIre_Init(settings, t.RangeStart, t.RangeEnd);
    t.UnopenableLogs = TakeUnopenableLogs();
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
    const bool traffic = TrafficWanted(settings);
    const bool robots = RobotsWanted(settings);

    // 10.
    t.DnsMode = DNS_NONE;
    if (settings.DNSLookupEnabled != 0)
        t.DnsMode = IpAddrsOnly(settings.FilterDomains) ? DNS_NUMERIC_ONLY : DNS_EVERY_RECORD;

    const bool domainReports = settings.Domain.Enabled != 0 || settings.Network.Enabled != 0;
    const bool lookahead =
        t.DnsMode == DNS_EVERY_RECORD || (t.DnsMode == DNS_NUMERIC_ONLY && domainReports);
    Lookahead_Begin(lookahead, t.RangeStart, t.RangeEnd);
    const CountSetup setup{&settings, find, fileTypeTest, traffic, robots, lookahead};
    PassObserver quiet{};
    ObserverCalls calls{};
    LoopObserver quietWatch{&quiet, 0, 0, {}};
    if (observer != nullptr) {
        quiet = PassObserver{observer->records_read, observer->context, nullptr, nullptr};
        calls = ObserverCalls{observer->records_read, observer->context, observer->progress,
                              observer->progress_context};
    }
    const bool byWorkers =
        CountInWorkers(setup, t, observer != nullptr ? &calls : nullptr, quietWatch);
    if (!byWorkers) {
        static CountPipeline pipeline;
        pipeline.queued = 0;
        LoopObserver watch{observer, 0, 0, {}};
        if (observer != nullptr) StartProgress(watch.progress);
        JobCount counted{};
        while (Lookahead_NextLogFile()) {
            if (observer != nullptr) {
                ProgressFileOpened(watch.progress);
                TellProgress(*observer, watch.progress, watch.observedLines + watch.sinceObserved);
            }
            CountFile<false>(setup, t, pipeline, nullptr, counted, observer ? &watch : nullptr);
        }
        FlushPipeline(pipeline);
    }

    FlushTraffic(t.Traffic);

    // After the loop: what the page needs of the log set and the memory
    // accounting is kept in the record before both are released.
    ZidarIre_NextLogFile_Done();
    if (gSM_TotalBytesFreed == 0) gSM_MaximumBytesAllocated = gSM_CurrentBytesAllocated;
    t.Memory = TakeMemoryState();
    if (!byWorkers) {
        AddLogBytes(t.LogBytesRead, ReaderBytes() - readBefore);
        t.Files = TakeLogFileNotes();
    }
    t.LogsInRange = ZidarIre_LogsInRange();
    // The workers' lines are in the record already; these are the ones this
    // process read (all of them when it counted alone).
    const LineCounts& own = ZidarIre_GetLineCounts();
    t.Lines.linesRead += own.linesRead;
    t.Lines.linesNotUnderstood += own.linesNotUnderstood;
    t.NoLogReadable = NoLogFileReadable();
    t.UnreadableLogCount = UnreadableLogCount();
    for (int i = 0; i < t.UnreadableLogCount && i < UNREADABLE_NAMES_KEPT; ++i)
        t.UnreadableLogNames.emplace_back(UnreadableLogName(i));
    const char* special = ZidarIre_GetSpecialLogFormat();
    CopyText(t.SpecifiedFormat, special ? special : "");

    DestroyDNSCache();
    ZidarIre_Uninit();
    FreeDomainsNow();
    FreeFileTypesNow();
}

void ReleaseTallies(AnalysisTallies& t) {
    destroyListInfo();
    DestroyLists(t);
    ReleaseTraffic(t.Traffic);
}
