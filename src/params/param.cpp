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

}  // namespace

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
                  const char* source, int level) {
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
    const bool form = source && EqualsNoCase(source, "form");
    const bool ini = source && EqualsNoCase(source, "ini");
    auto is = [&](const char* keyword) { return EqualsNoCase(name, keyword); };
    ReportSettings& s = settings;

    if (is("config")) {
        if (form && *value && IsPlainFileName(value)) CopyText(s.ConfigFile, value);
    } else if (is("password") && ini) {
        CopyText(s.AccountPassword, value);
    } else if (is("AccessLog") && ini) {
        CopyText(s.AccessLog, value);
    } else if (is("logs") && ini) {
        CopyText(s.LogsSpec, value);
    } else if (is("authrealm") && (ini || (form && !s.AuthRealm[0]))) {
        CopyText(s.AuthRealm, value);
    } else if (is("authuser") && (ini || (form && !s.AuthUser[0]))) {
        CopyText(s.AuthUser, value);
    } else if (is("showquery")) {
        s.ShowQuery = ParseInt(value);
    } else if (is("summary")) {
        if (!form || IsPlainFileName(value)) CopyText(s.Summary, value);
    } else if (is("username") && form) {
        CopyText(s.Username, value);
    } else if (is("password") && form) {
        CopyText(s.Password, value);
    } else if (is("find") && form) {
        CopyText(s.FormFind, value);
    } else if (is("find") && ini) {
        CopyText(s.AccountFind, value);
    } else if (is("find_casesensitive")) {
        s.FindCaseSensitive = static_cast<uint8_t>(ParseInt(value));
    } else if (is("find_pattern")) {
        s.FindPattern = static_cast<uint8_t>(ParseInt(value));
    } else if (is("title")) {
        CopyText(s.Title, value);
    } else if (is("url")) {
        size_t n = std::strlen(value);
        if (n > 0 && value[n - 1] == '/') value[n - 1] = '\0';
        CopyText(s.HomeURL, value);
    } else if (is("sm")) {
        CopyText(s.SM, value);
    } else if (is("sd")) {
        CopyText(s.SD, value);
    } else if (is("sy")) {
        s.SY4 = StrToYear4(value, s.SY4);
    } else if (is("em")) {
        CopyText(s.EM, value);
    } else if (is("ed")) {
        CopyText(s.ED, value);
    } else if (is("ey")) {
        s.EY4 = StrToYear4(value, s.EY4);
    } else if (is("date")) {
        char field[TEXT_KEY];
        ReturnValue(field, value, 1);
        CopyText(s.DateStart, field);
        ReturnValue(field, value, 2);
        CopyText(s.DateEnd, field);
    } else if (is("filter_domains")) {
        CopyText(s.FilterDomains, value);
    } else if (is("filter_filetypes")) {
        CopyText(s.FilterFileTypes, value);
    } else if (is("search_casesensitive")) {
        s.SearchCaseSensitive = ParseInt(value);
    } else if (is("badurl_referrers")) {
        s.BadUrlReferrers = ParseInt(value);
    } else if (is("filter_referrers")) {
        s.FilterReferrers = ParseInt(value);
    } else if (is("subdirs")) {
        s.Subdirs = ParseInt(value);
    } else if (is("dailytotals")) {
        s.Yday = ParseInt(value);
    } else if (is("hitsperdayofweek")) {
        s.Weekday = ParseInt(value);
    } else if (is("hitsperhour")) {
        s.Timing = ParseInt(value);
    } else if (is("fixgmt")) {
        ZidarIre_SetFixGmt(value, level);
    } else if (is("dateformat")) {
        ZidarIre_SetDateFormat(value, level);
    } else if (is("logformat")) {
        ZidarIre_SetLogFormat(value, level);
    } else if (is("extrafooter")) {
        log_SetExtraFooter(value, level, s);
    } else if (is("extraheader")) {
        log_SetExtraHeader(value, level, s);
    } else if (is("priority")) {
        s.Priority = ParseInt(value);
    } else if (is("debug")) {
        s.Debug = ParseInt(value);
        if (level >= 0 && level < 31) s.DebugSources |= 1 << level;
    } else if (is("dnslookupenabled")) {
        s.DNSLookupEnabled = ParseInt(value);
    } else if (is("smartmemorydisabled")) {
        if (form) {
            s.SmartMemoryDisabled = ParseInt(value);
            if (s.SmartMemoryDisabled != 0) s.SmartMemoryEnabled = 0;
        }
    } else if (is("flushtoserver")) {
        s.FlushToServer = ParseInt(value);
    } else if (is("reportthreads")) {
        s.RequestReportThreads = ParseInt(value);
    } else {
        ApplySection(name, value, s);
    }
}

void CheckParams(const CgiEnvironment& env, ReportSettings& settings) {
    ReportSettings& s = settings;
    char joined[TEXT_KEY];

    if (!s.DateStart[0]) {
        snprintf(joined, sizeof joined, "%s%s%d", s.SM, s.SD, s.SY4);
        CopyText(s.DateStart, joined);
    }
    if (!s.DateEnd[0]) {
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

    if (s.Debug != 0 && s.DebugSources == 4 && s.RemoteDebugEnabled == 0) s.Debug = 0;

    int sm, sd, sy, em, ed, ey;
    ParseDate(sm, sd, sy, em, ed, ey, s);
    char startText[40];
    char endText[40];
    MakeMaxName(startText, sm, sd, sy);
    MakeMaxName(endText, em, ed, ey);
    if (ParseLong(startText) > ParseLong(endText)) ServerError(ERR_BAD_DATE_RANGE, env, s);
}
