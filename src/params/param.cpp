// The parameter table: one function recognises every keyword of the report
// request and of an account line, in a fixed order, with the source rule of
// each row; the eight report sections share one scheme (X, X_top, X_greater).
// CheckParams completes the date range, title and find pattern after the
// configuration file has been read.
#include "params/param.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "base/error_page.h"
#include "base/levelled.h"
#include "base/text.h"
#include "params/date.h"

namespace {

struct SectionWord {
    const char* word;
    SectionLimits ReportSettings::*group;
};

const SectionWord kSections[] = {
    {"badurls", &ReportSettings::BadURLs},
    {"browsers", &ReportSettings::Browser},
    {"requests", &ReportSettings::Requests},
    {"search", &ReportSettings::Search},
    {"badreferrers", &ReportSettings::BadReferrers},
    {"domaintypes", &ReportSettings::Network},
    {"domains", &ReportSettings::Domain},
    {"referrers", &ReportSettings::Referrals},
    {"bandwidth", &ReportSettings::BandwidthUrls},
    {"robots", &ReportSettings::Robots},
};

// A plain file name: no directory part at all.
bool IsPlainFileName(const char* value) { return std::strchr(value, '/') == nullptr; }

bool EndsWithPercent(const char* value) {
    size_t n = std::strlen(value);
    return n > 0 && value[n - 1] == '%';
}

bool ApplySection(std::string_view name, const char* value, ReportSettings& settings) {
    for (const SectionWord& s : kSections) {
        std::string_view word = s.word;
        if (!StartsWithNoCase(name, word)) continue;
        std::string_view rest = name.substr(word.size());
        SectionLimits& g = settings.*s.group;
        if (rest.empty()) {
            char field[TEXT_KEY];
            g.Enabled = ParseInt(value);
            if (*value) {
                ReturnValue(field, value, 2);
                g.Top = ParseInt(field);
                if (EndsWithPercent(field)) g.TopIsPercent = 1;
            }
            if (std::strchr(value, ',')) {
                ReturnValue(field, value, 3);
                g.Greater = ParseInt(field);
            }
            return true;
        }
        if (EqualsNoCase(rest, "_top")) {
            g.Top = ParseInt(value);
            if (EndsWithPercent(value)) g.TopIsPercent = 1;
            return true;
        }
        if (EqualsNoCase(rest, "_greater")) {
            g.Greater = ParseInt(value);
            return true;
        }
    }
    return false;
}

// What a keyword's rule is given: the value (cut to 243 characters for a
// pair of the request or of an account line), where it came from and at
// which level.
struct KeywordUse {
    ReportSettings& s;
    const char* value;
    ParamSource source;
    SourceLevel level;
    bool Form() const { return source == PARAM_FROM_FORM; }
};

constexpr unsigned FORM = 1u << PARAM_FROM_FORM;
constexpr unsigned ACCOUNT = 1u << PARAM_FROM_ACCOUNT;
constexpr unsigned SITE = 1u << PARAM_FROM_SITE;
constexpr unsigned REQUEST_OR_ACCOUNT = FORM | ACCOUNT;
constexpr unsigned ANYWHERE = FORM | ACCOUNT | SITE;

// One keyword: its name (letter case does not matter), the sources it is
// taken from, and what it does. The first row whose name and source fit
// applies; a pair of the request or an account line that fits none may
// still be a section word.
struct Keyword {
    const char* name;
    unsigned sources;
    void (*apply)(KeywordUse& u);
};

template <size_t N>
void Text(char (&field)[N], const char* value) {
    CopyText(field, value);
}

const Keyword kKeywords[] = {
    {"config", REQUEST_OR_ACCOUNT,
     [](KeywordUse& u) {
         if (u.Form() && *u.value && IsPlainFileName(u.value)) Text(u.s.ConfigFile, u.value);
     }},
    {"password", ACCOUNT, [](KeywordUse& u) { Text(u.s.AccountPassword, u.value); }},
    {"AccessLog", ACCOUNT, [](KeywordUse& u) { Text(u.s.AccessLog, u.value); }},
    {"logs", ACCOUNT, [](KeywordUse& u) { Text(u.s.LogsSpec, u.value); }},
    {"authrealm", REQUEST_OR_ACCOUNT,
     [](KeywordUse& u) {
         if (!u.Form() || !u.s.AuthRealm[0]) Text(u.s.AuthRealm, u.value);
     }},
    {"authuser", REQUEST_OR_ACCOUNT,
     [](KeywordUse& u) {
         if (!u.Form() || !u.s.AuthUser[0]) Text(u.s.AuthUser, u.value);
     }},
    {"virtualhost", ACCOUNT, [](KeywordUse& u) { Text(u.s.VirtualHost, u.value); }},
    {"showquery", REQUEST_OR_ACCOUNT, [](KeywordUse& u) { u.s.ShowQuery = ParseInt(u.value); }},
    // Only the configuration names the summary file: a name from the request
    // would let any visitor create files in the log directory.
    {"summary", REQUEST_OR_ACCOUNT,
     [](KeywordUse& u) {
         if (!u.Form()) Text(u.s.Summary, u.value);
     }},
    {"username", FORM, [](KeywordUse& u) { Text(u.s.Username, u.value); }},
    {"password", FORM, [](KeywordUse& u) { Text(u.s.Password, u.value); }},
    {"find", FORM, [](KeywordUse& u) { Text(u.s.FormFind, u.value); }},
    {"find", ACCOUNT, [](KeywordUse& u) { Text(u.s.AccountFind, u.value); }},
    {"find_casesensitive", REQUEST_OR_ACCOUNT,
     [](KeywordUse& u) { u.s.FindCaseSensitive = static_cast<uint8_t>(ParseInt(u.value)); }},
    {"find_pattern", REQUEST_OR_ACCOUNT,
     [](KeywordUse& u) { u.s.FindPattern = static_cast<uint8_t>(ParseInt(u.value)); }},
    {"title", REQUEST_OR_ACCOUNT, [](KeywordUse& u) { Text(u.s.Title, u.value); }},
    {"url", REQUEST_OR_ACCOUNT,
     [](KeywordUse& u) {
         char url[TEXT_KEY];
         CopyText(url, u.value);
         size_t n = std::strlen(url);
         if (n > 0 && url[n - 1] == '/') url[n - 1] = '\0';
         Text(u.s.HomeURL, url);
     }},
    {"sm", REQUEST_OR_ACCOUNT, [](KeywordUse& u) { Text(u.s.SM, u.value); }},
    {"sd", REQUEST_OR_ACCOUNT, [](KeywordUse& u) { Text(u.s.SD, u.value); }},
    {"sy", REQUEST_OR_ACCOUNT, [](KeywordUse& u) { u.s.SY4 = StrToYear4(u.value, u.s.SY4); }},
    {"em", REQUEST_OR_ACCOUNT, [](KeywordUse& u) { Text(u.s.EM, u.value); }},
    {"ed", REQUEST_OR_ACCOUNT, [](KeywordUse& u) { Text(u.s.ED, u.value); }},
    {"ey", REQUEST_OR_ACCOUNT, [](KeywordUse& u) { u.s.EY4 = StrToYear4(u.value, u.s.EY4); }},
    {"date", REQUEST_OR_ACCOUNT,
     [](KeywordUse& u) {
         char field[TEXT_KEY];
         ReturnValue(field, u.value, 1);
         Text(u.s.DateStart, field);
         ReturnValue(field, u.value, 2);
         Text(u.s.DateEnd, field);
     }},
    {"filter_domains", REQUEST_OR_ACCOUNT, [](KeywordUse& u) { Text(u.s.FilterDomains, u.value); }},
    {"filter_filetypes", REQUEST_OR_ACCOUNT,
     [](KeywordUse& u) { Text(u.s.FilterFileTypes, u.value); }},
    {"search_casesensitive", ANYWHERE,
     [](KeywordUse& u) { u.s.SearchCaseSensitive = ParseInt(u.value); }},
    {"badurl_referrers", REQUEST_OR_ACCOUNT,
     [](KeywordUse& u) { u.s.BadUrlReferrers = ParseInt(u.value); }},
    {"filter_referrers", REQUEST_OR_ACCOUNT,
     [](KeywordUse& u) { u.s.FilterReferrers = ParseInt(u.value); }},
    {"subdirs", REQUEST_OR_ACCOUNT, [](KeywordUse& u) { u.s.Subdirs = ParseInt(u.value); }},
    {"dailytotals", REQUEST_OR_ACCOUNT, [](KeywordUse& u) { u.s.Yday = ParseInt(u.value); }},
    {"hitsperdayofweek", REQUEST_OR_ACCOUNT,
     [](KeywordUse& u) { u.s.Weekday = ParseInt(u.value); }},
    {"hitsperhour", REQUEST_OR_ACCOUNT, [](KeywordUse& u) { u.s.Timing = ParseInt(u.value); }},
    {"fixgmt", ANYWHERE, [](KeywordUse& u) { ZidarIre_SetFixGmt(u.value, u.level); }},
    {"dateformat", ANYWHERE, [](KeywordUse& u) { ZidarIre_SetDateFormat(u.value, u.level); }},
    {"logformat", ANYWHERE, [](KeywordUse& u) { ZidarIre_SetLogFormat(u.value, u.level); }},
    {"extrafooter", ANYWHERE, [](KeywordUse& u) { log_SetExtraFooter(u.value, u.level, u.s); }},
    {"extraheader", ANYWHERE, [](KeywordUse& u) { log_SetExtraHeader(u.value, u.level, u.s); }},
    // The request may lower the report's priority further, never less.
    {"priority", ANYWHERE,
     [](KeywordUse& u) {
         if (u.Form()) {
             u.s.RequestPriority = ParseInt(u.value);
         } else {
             u.s.Priority = ParseInt(u.value);
         }
     }},
    {"debug", ANYWHERE,
     [](KeywordUse& u) {
         u.s.Debug = ParseInt(u.value);
         u.s.DebugSources |= 1 << u.level;
     }},
    // The request's wish is kept aside: it may only turn lookups off. A site
    // key turns them on only where nothing did before it.
    {"dnslookupenabled", ANYWHERE,
     [](KeywordUse& u) {
         if (u.Form()) {
             u.s.RequestDNSLookup = ParseInt(u.value);
         } else if (u.source == PARAM_FROM_ACCOUNT || u.s.DNSLookupEnabled == 0) {
             u.s.DNSLookupEnabled = ParseInt(u.value);
         }
     }},
    {"smartmemorydisabled", REQUEST_OR_ACCOUNT,
     [](KeywordUse& u) {
         if (u.Form()) u.s.RequestSmartMemoryDisabled = ParseInt(u.value);
     }},
    {"flushtoserver", ANYWHERE, [](KeywordUse& u) { u.s.FlushToServer = ParseInt(u.value); }},
    // The request's number of workers is kept aside: it may only lower the site's.
    {"reportthreads", FORM, [](KeywordUse& u) { u.s.RequestReportThreads = ParseInt(u.value); }},
    {"statuscodes", REQUEST_OR_ACCOUNT, [](KeywordUse& u) { u.s.StatusCodes = ParseInt(u.value); }},
    {"visitors", REQUEST_OR_ACCOUNT, [](KeywordUse& u) { u.s.Visitors = ParseInt(u.value); }},
    {"methods", REQUEST_OR_ACCOUNT, [](KeywordUse& u) { u.s.Methods = ParseInt(u.value); }},
    {"excluderobots", REQUEST_OR_ACCOUNT,
     [](KeywordUse& u) { u.s.ExcludeRobots = ParseInt(u.value); }},
    {"output", REQUEST_OR_ACCOUNT,
     [](KeywordUse& u) { u.s.Output = OutputKindOf(u.value, u.s.Output); }},
    // Site keys only.
    {"Networks", SITE, [](KeywordUse& u) { Text(u.s.NetworksFile, u.value); }},
    {"ErrorLog", SITE, [](KeywordUse& u) { Text(u.s.ErrorLog, u.value); }},
    {"TallyweavePath", SITE, [](KeywordUse& u) { Text(u.s.TallyweavePath, u.value); }},
    {"RemoteDebugEnabled", SITE, [](KeywordUse& u) { u.s.RemoteDebugEnabled = ParseInt(u.value); }},
    {"UserPasswords", SITE, [](KeywordUse& u) { Text(u.s.UserPasswords, u.value); }},
    {"InternalIp", SITE, [](KeywordUse& u) { Text(u.s.InternalIp, u.value); }},
    {"DNSLookupTimeout", SITE, [](KeywordUse& u) { u.s.DNSLookupTimeout = ParseInt(u.value); }},
    {"DNSLookupTimeLimit", SITE, [](KeywordUse& u) { u.s.DNSLookupTimeLimit = ParseInt(u.value); }},
    {"DNSServers", SITE, [](KeywordUse& u) { Text(u.s.DNSServers, u.value); }},
    {"MaxReports", SITE, [](KeywordUse& u) { u.s.MaxReports = ParseInt(u.value); }},
    {"ReportSlots", SITE, [](KeywordUse& u) { Text(u.s.ReportSlots, u.value); }},
    {"SmartMemoryEnabled", SITE, [](KeywordUse& u) { u.s.SmartMemoryEnabled = ParseInt(u.value); }},
    {"SmartMemoryKeepEntries", SITE,
     [](KeywordUse& u) { u.s.SmartMemoryKeepEntries = ParseInt(u.value); }},
    {"SmartMemoryReclaimSize", SITE,
     [](KeywordUse& u) { u.s.SmartMemoryReclaimSize = ParseInt(u.value); }},
    {"SmartMemoryMaxMemoryToAllocate", SITE,
     [](KeywordUse& u) { u.s.SmartMemoryMaxMemoryToAllocate = ParseInt(u.value); }},
    {"ReportThreads", SITE, [](KeywordUse& u) { u.s.ReportThreads = ParseInt(u.value); }},
};

// Applies name=value by the first row that fits; a pair of the request or
// an account line that fits none may be a section word. True when a row or
// a section word took it.
bool ApplyKeyword(std::string_view name, const char* value, ReportSettings& settings,
                  ParamSource source, SourceLevel level) {
    for (const Keyword& k : kKeywords) {
        if ((k.sources & (1u << source)) == 0 || !EqualsNoCase(name, k.name)) continue;
        KeywordUse use{settings, value, source, level};
        k.apply(use);
        return true;
    }
    if (source == PARAM_FROM_SITE) return false;
    return ApplySection(name, value, settings);
}

}  // namespace

int OutputKindOf(const char* value, int current) {
    if (EqualsNoCase(value, "html")) return OUTPUT_HTML;
    if (EqualsNoCase(value, "json")) return OUTPUT_JSON;
    if (EqualsNoCase(value, "csv")) return OUTPUT_CSV;
    return current;
}

void ReturnValue(char (&dst)[TEXT_KEY], const char* src, int n) {
    dst[0] = '\0';
    if (!src || !*src || n < 1) return;
    const char* start = src;
    for (int field = 1; field < n; ++field) {
        const char* comma = std::strchr(start, ',');
        if (!comma) return;  // fewer fields than n
        start = comma + 1;
    }
    const char* end = std::strchr(start, ',');
    CopyText(dst, end ? std::string_view(start, end - start) : std::string_view(start));
}

void CompareParam(const char* pair, ReportSettings& settings, const CgiEnvironment&,
                  ParamSource source, SourceLevel level) {
    if (!pair) return;
    char nameBuf[TEXT_KEY];
    char value[TEXT_KEY];
    const char* eq = std::strchr(pair, '=');
    CopyText(nameBuf, eq ? std::string_view(pair, eq - pair) : std::string_view(pair));
    // The value is everything after the first "=", with every further "="
    // dropped; it is cut to the buffer.
    size_t vlen = 0;
    if (eq) {
        for (const char* p = eq + 1; *p && vlen < sizeof value - 1; ++p)
            if (*p != '=') value[vlen++] = *p;
    }
    value[vlen] = '\0';

    const std::string_view name = nameBuf;
    if (name.empty()) return;
    ApplyKeyword(name, value, settings, source, level);
}

bool ApplySiteKey(std::string_view key, const char* value, ReportSettings& settings) {
    return ApplyKeyword(key, value, settings, PARAM_FROM_SITE, LEVEL_SITE);
}

void ApplyRequestLimits(ReportSettings& settings) {
    ReportSettings& s = settings;
    s.DNSLookupEnabled = TightenAllowance(s.DNSLookupEnabled, s.RequestDNSLookup);
    // Switching the accounting off lifts the memory bound, so the request
    // may ask for it only where the site already runs without accounting.
    const int32_t unbounded = s.SmartMemoryEnabled == 0 ? 1 : 0;
    s.SmartMemoryDisabled = TightenAllowance(unbounded, s.RequestSmartMemoryDisabled);
    s.SmartMemoryEnabled = s.SmartMemoryDisabled != 0 ? 0 : 1;
    // A niceness is a bound from below: the higher one wins.
    const int32_t asked = s.RequestPriority;
    if (asked != REQUEST_NOT_GIVEN && asked >= 1 && asked <= 19 &&
        !(s.Priority >= 1 && s.Priority <= 19 && s.Priority >= asked))
        s.Priority = asked;
    // The number of workers: the site's (the machine's cores when it names
    // none) is a bound the request may lower, never raise.
    if (s.RequestReportThreads != REQUEST_NOT_GIVEN) {
        const int32_t site = s.ReportThreads > 0 ? s.ReportThreads : MachineCores();
        s.ReportThreads = TightenBound(site, s.RequestReportThreads);
    }
}

void CheckParams(const CgiEnvironment& env, ReportSettings& settings) {
    ReportSettings& s = settings;
    char joined[TEXT_KEY];

    // A year that is no year (sy=20262026) is refused below, with the
    // backward range, once the page's other settings are complete.
    bool badYear = false;
    if (!s.DateStart[0]) {
        badYear = s.SY4 == YEAR_NOT_A_YEAR;
        snprintf(joined, sizeof joined, "%s%s%d", s.SM, s.SD, s.SY4);
        CopyText(s.DateStart, joined);
    }
    if (!s.DateEnd[0]) {
        if (s.EM[0] && s.ED[0] && s.EY4 == YEAR_NOT_A_YEAR) badYear = true;
        if (s.EM[0] && s.ED[0] && s.EY4 > 1900) {
            snprintf(joined, sizeof joined, "%s%s%d", s.EM, s.ED, s.EY4);
            CopyText(s.DateEnd, joined);
        } else {
            // No end given: the range is the start day alone, whether the
            // start came from its parts or from the date parameter.
            CopyText(s.DateEnd, s.DateStart);
        }
    }

    if (!s.Title[0]) CopyText(s.Title, "Web Site Analysis");
    if (!s.HomeURL[0]) ServerError(ERR_NO_URL, env, s);
    if (!s.LogsSpec[0]) ServerError(ERR_NO_LOGS, env, s);

    if (s.AccountFind[0] && s.FormFind[0]) {
        CopyText(s.Find, s.AccountFind);
        const char* tail = s.FormFind;
        size_t n = std::strlen(s.AccountFind);
        if (s.AccountFind[n - 1] == '/' && tail[0] == '/') ++tail;
        AppendText(s.Find, tail);  // cut so the whole is 243 characters
    } else if (s.AccountFind[0]) {
        CopyText(s.Find, s.AccountFind);
    } else {
        CopyText(s.Find, s.FormFind);
    }
    if (!s.Find[0]) CopyText(s.Find, "/");

    if (std::strcmp(s.AuthRealm, "*") == 0) s.AuthRealm[0] = '\0';
    if (std::strcmp(s.AuthUser, "*") == 0) s.AuthUser[0] = '\0';

    if (s.Debug != 0 && s.DebugSources == (1 << LEVEL_FORM) && s.RemoteDebugEnabled == 0)
        s.Debug = 0;

    int sm, sd, sy, em, ed, ey;
    ParseDate(sm, sd, sy, em, ed, ey, s);
    char startText[40];
    char endText[40];
    MakeMaxName(startText, sm, sd, sy);
    MakeMaxName(endText, em, ed, ey);
    // A date parameter's year of more than four digits is no year either.
    if (sy > YEAR_MAX || ey > YEAR_MAX) badYear = true;
    if (badYear || ParseLong(startText) > ParseLong(endText))
        ServerError(ERR_BAD_DATE_RANGE, env, s);
}
