// Record extraction: turns the data lines of the current log file into
// LogRecords.
//
// Each data line is cut field by field in the line buffer by the descriptor
// in force; every code letter gives its field a meaning, later fields
// overwriting earlier ones. The record's texts point into the line buffer,
// except a URL made of a stem and a query, which is joined in the module's
// URL buffer. Nothing is copied or allocated per line.
#include "logs/zidarire.h"

#include <cstdio>
#include <cstring>

#include "intake/cgi_lib.h"
#include "intake/text.h"
#include "logs/datetime.h"
#include "logs/line_reader.h"
#include "logs/log_format.h"

namespace {

constexpr int FIELD_MAX_CHARS = 243;
constexpr int FULL_URL_BUF_SIZE = 491;  // stem, '?', query, NUL

char mFullUrlBuf[FULL_URL_BUF_SIZE];

// Host clean-up of a host of known length: cuts its port (TrimPort) or, with
// dotOnly, one trailing dot (TrimTrailingDot). Returns the new length.
size_t TrimHost(char* host, size_t len, bool dotOnly) {
    if (len == 0) return 0;
    if (dotOnly) {
        if (host[len - 1] == '.') host[--len] = '\0';
        return len;
    }
    if (host[0] == '[') {
        // "[address]" or "[address]:port": keep the address alone.
        char* close = static_cast<char*>(std::memchr(host, ']', len));
        if (!close) return len;
        size_t n = static_cast<size_t>(close - host - 1);
        std::memmove(host, host + 1, n);
        host[n] = '\0';
        return n;
    }
    char* colon = static_cast<char*>(std::memchr(host, ':', len));
    if (!colon) return len;
    size_t n = static_cast<size_t>(colon - host);
    if (std::memchr(colon + 1, ':', len - n - 1)) return len;  // two or more: an IPv6 address
    *colon = '\0';
    return n;
}

// Byte tests rather than strcmp: the text was just terminated by the cutter,
// and a library compare reading it a block at a time would wait for that
// store.
inline bool IsDash(const char* text) { return text[0] == '-' && text[1] == '\0'; }

// The value of a number field as ParseInt reads it. The usual fields, one to
// nine digits or a lone "-" (0), are read here; anything else goes to
// ParseInt.
inline int32_t FieldInt(const char* v, int len) {
    if (len >= 1 && len <= 9) {
        int32_t n = 0;
        for (int i = 0; i < len; ++i) {
            unsigned d = static_cast<unsigned char>(v[i]) - unsigned{'0'};
            if (d > 9) return IsDash(v) ? 0 : ParseInt(v);
            n = n * 10 + static_cast<int32_t>(d);
        }
        return n;
    }
    return ParseInt(v);
}

bool IsAbsent(const char* text) { return !text || !*text || IsDash(text); }

void ClearRecord(LogRecord& r) {
    r = LogRecord{};
    r.tm_isdst = -1;
}

// Cuts the field at the cursor with the cutter of separator sep and applies
// the 243-character cut.
inline void CutField(char sep) {
    switch (sep) {
        case 'S':
            ParseField();
            break;
        case 'T':
            ParseField_Tab();
            break;
        default:
            ParseField_Comma();
            break;
    }
    FieldCursor& f = Field();
    if (f.ValidLen > FIELD_MAX_CHARS) {
        f.pValidStart[FIELD_MAX_CHARS] = '\0';
        f.ValidLen = FIELD_MAX_CHARS;
        f.pValidEnd = f.pValidStart + FIELD_MAX_CHARS - 1;
        f.pFieldEnd = f.pValidEnd;
    }
}

// Routes header and comment lines; true when the current line is a data line
// with a descriptor in force.
bool IsDataLine() {
    const char* line = LineBuf();
    if (line[0] == '\0' || line[0] == ';') return false;
    if (line[0] == '#') {
        GrokWebStarLine();
        GrokW3cLine();
        return false;
    }
    if (line[0] == '!' && line[1] == '!') {
        GrokWebStarLine();
        return false;
    }
    if (line[0] == 'f' && std::strncmp(line, "format=", 7) == 0) {
        GrokNetscapeLine();
        return false;
    }
    return LogFormatKnown() || GrokLineFormat();
}

// Cuts the current data line into record. Returns false when the line is to
// be dropped.
bool ExtractRecord(LogRecord& record) {
    struct tm tm = {};
    tm.tm_isdst = -1;
    bool dateSeen = false, hostSeen = false, fullUrlSeen = false, stemOrQuerySeen = false;
    char* stem = nullptr;
    char* query = nullptr;
    char* dnsName = nullptr;
    char* ipAddr = nullptr;
    size_t hostLen = 0, dnsNameLen = 0, ipAddrLen = 0;

    FieldCursor& f = Field();
    f.pFieldStart = LineBuf();
    // The separator in force is kept here while the line is cut; a change
    // is also recorded in the format module, where it outlasts the line.
    char sep = SepType();
    for (const char* d = KnownLogFormat(); *d && *f.pFieldStart; ++d) {
        char c = *d;
        if (c == 'S' || c == 'T' || c == 'C') {
            sep = c;
            SetSepType(c);
            continue;
        }
        CutField(sep);
        char* v = f.pValidStart;
        switch (c) {
            case '0':
                if (f.ValidLen > 0) ParseEpoch(v, tm);
                dateSeen = true;
                break;
            case '1':
                ParseDateTime1(v, tm);
                dateSeen = true;
                break;
            case '2':
                ParseDate2(v, tm);
                dateSeen = true;
                break;
            case '3':
                if (f.ValidLen > 0) ParseDate3(v, tm);
                dateSeen = true;
                break;
            case '4':
                ParseDateTime4(v, tm);
                dateSeen = true;
                break;
            case '5':
                ParseDate5(v, tm);
                dateSeen = true;
                break;
            case '9':
                ParseTime9(v, tm);
                break;
            case 'a':
                record.agent = v;
                break;
            case 'c':
                record.bytes = FieldInt(v, f.ValidLen);
                break;
            case 'e':
                query = v;
                stemOrQuerySeen = true;
                break;
            case 'f':
                record.referrer = v;
                break;
            case 'h':
                record.host = v;
                hostLen = static_cast<size_t>(f.ValidLen);
                hostSeen = true;
                break;
            case 'k':
                if (record.status == 0) record.status = TranslateWebStarResultCode();
                break;
            case 'm':
                record.realm = v;
                break;
            case 'n':
                if (v[0] != '-' && v[0] != '\0') {
                    dnsName = v;
                    dnsNameLen = static_cast<size_t>(f.ValidLen);
                }
                break;
            case 'p':
                if (v[0] != '-' && v[0] != '\0') {
                    ipAddr = v;
                    ipAddrLen = static_cast<size_t>(f.ValidLen);
                }
                break;
            case 'q':
                TrimFullRequest();
                record.url = f.pValidStart;
                fullUrlSeen = true;
                break;
            case 'r':
                record.status = FieldInt(v, f.ValidLen);
                break;
            case 'u':
                record.url = v;
                fullUrlSeen = true;
                break;
            case 'v':
                // Only the web service of an IIS log is counted.
                if (v[0] != 'W' || std::strncmp(v, "W3SVC", 5) != 0) return false;
                break;
            case 'w':
                record.user = v;
                break;
            case 'x':
                stem = v;
                stemOrQuerySeen = true;
                break;
            default:
                break;
        }
        f.pFieldStart = f.pNextFieldStart;
    }

    if (IsAbsent(record.referrer)) record.referrer = nullptr;
    if (IsAbsent(record.agent)) record.agent = nullptr;
    if (IsAbsent(record.realm)) record.realm = nullptr;
    if (IsAbsent(record.user)) record.user = nullptr;
    if (IsAbsent(query)) query = nullptr;

    if (!fullUrlSeen && stemOrQuerySeen) {
        if (stem && query) {
            std::snprintf(mFullUrlBuf, sizeof mFullUrlBuf, "%s?%s", stem, query);
            mFullUrlBuf[FIELD_MAX_CHARS] = '\0';
            record.url = mFullUrlBuf;
        } else {
            record.url = stem;
        }
    }
    // Macintosh paths ":folder:page.html" become "/folder/page.html".
    if (record.url && record.url[0] == ':') {
        for (char* p = record.url; *p && *p != '?'; ++p)
            if (*p == ':') *p = '/';
    }

    if (!hostSeen) {
        record.host = dnsName ? dnsName : ipAddr;
        hostLen = dnsName ? dnsNameLen : ipAddrLen;
    }
    if (record.host) {
        hostLen = TrimHost(record.host, hostLen, false);
        TrimHost(record.host, hostLen, true);
    }

    if (!dateSeen) return false;
    if (!MakeRecordTime(tm, ZidarIre_GetGmtOffset(), record.time))
        return false;  // the date cannot be converted
    if (record.time == 0 || record.time == -1) return false;
    if (!record.url || IsDash(record.url)) return false;

    // IIS writes the agent URL-encoded ('+' for blanks) in its W3C logs.
    if (CurLogFormat() == LAYOUT_W3C_IIS && record.agent) decode(record.agent);

    record.tm_sec = tm.tm_sec;
    record.tm_min = tm.tm_min;
    record.tm_hour = tm.tm_hour;
    record.tm_mday = tm.tm_mday;
    record.tm_mon = tm.tm_mon;
    record.tm_year = tm.tm_year;
    record.tm_wday = tm.tm_wday;
    record.tm_yday = tm.tm_yday;
    record.tm_isdst = tm.tm_isdst;
    return true;
}

}  // namespace

int ZidarIre_ParseNextLine(LogRecord& record) {
    for (;;) {
        ClearRecord(record);
        ReadLineFromBigBuf();
        if (LineLen() == 0) return 0;
        if (!IsDataLine()) continue;
        if (ExtractRecord(record)) return 1;
    }
}

void TrimFullRequest() {
    FieldCursor& f = Field();
    char* v = f.pValidStart;
    if (f.ValidLen <= 0 || !v) return;
    // The cutter has measured the value: both blanks are looked for within
    // its length, and the URL's length follows from where they are.
    size_t len = static_cast<size_t>(f.ValidLen);
    char* blank = static_cast<char*>(std::memchr(v, ' ', len));
    if (!blank) return;
    char* url = blank + 1;
    size_t rest = len - static_cast<size_t>(url - v);
    if (char* end = static_cast<char*>(std::memchr(url, ' ', rest))) {
        *end = '\0';
        rest = static_cast<size_t>(end - url);
    }
    int n = static_cast<int>(rest);
    f.pValidStart = url;
    f.ValidLen = n;
    f.pValidEnd = n > 0 ? url + n - 1 : url;
    f.pFieldEnd = f.pValidEnd;
}

int TranslateWebStarResultCode() {
    const char* v = Field().pValidStart;
    if (!v) return 404;
    if (v[0] == 'O' && v[1] == 'K') return 200;
    if (v[0] == 'P' && v[1] == 'R') return 403;
    return 404;
}

void TrimPort(char* host) {
    if (host) TrimHost(host, std::strlen(host), false);
}

void TrimTrailingDot(char* host) {
    if (host) TrimHost(host, std::strlen(host), true);
}
