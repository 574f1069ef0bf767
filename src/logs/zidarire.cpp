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

#include "base/cgi_env.h"
#include "base/text.h"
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

// Cuts the field at pos with the cutter of separator sep: sets value and its
// length, applies the 243-character cut, and returns where the next field
// begins. The blank cutter works without the field cursor; the others go
// through it.
inline char* CutField(char sep, char* pos, char*& value, int& len) {
    char* next;
    if (sep == 'S') {
        next = CutBlankField(pos, value, len);
    } else {
        FieldCursor& f = Field();
        f.pFieldStart = pos;
        if (sep == 'T')
            ParseField_Tab();
        else
            ParseField_Comma();
        value = f.pValidStart;
        len = f.ValidLen;
        next = f.pNextFieldStart;
    }
    if (len > FIELD_MAX_CHARS) {
        value[FIELD_MAX_CHARS] = '\0';
        len = FIELD_MAX_CHARS;
    }
    return next;
}

// The URL of a request line "METHOD URL PROTOCOL" of length len, in place:
// narrows value and len (see TrimFullRequest). When method is given, the
// first word is ended in place and *method and *protocol point at the first
// and third words (null when there are none).
void TrimRequest(char*& value, int& len, char** method = nullptr, char** protocol = nullptr) {
    if (len <= 0 || !value) return;
    // Both blanks are looked for within the measured length, and the URL's
    // length follows from where they are.
    char* v = value;
    size_t n = static_cast<size_t>(len);
    char* blank = static_cast<char*>(std::memchr(v, ' ', n));
    if (!blank) return;
    char* url = blank + 1;
    size_t rest = n - static_cast<size_t>(url - v);
    if (char* end = static_cast<char*>(std::memchr(url, ' ', rest))) {
        *end = '\0';
        if (protocol != nullptr && end + 1 < v + n) {
            char* third = end + 1;
            // The field is ended at v + n; a further blank ends the word.
            if (char* after = static_cast<char*>(std::memchr(third, ' ', v + n - third)))
                *after = '\0';
            *protocol = third;
        }
        rest = static_cast<size_t>(end - url);
    }
    if (method != nullptr) {
        *blank = '\0';
        *method = v;
    }
    value = url;
    len = static_cast<int>(rest);
}

int WebStarCode(const char* v) {
    if (!v) return 404;
    if (v[0] == 'O' && v[1] == 'K') return 200;
    if (v[0] == 'P' && v[1] == 'R') return 403;
    return 404;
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

    char* pos = LineBuf();
    // The separator in force is kept here while the line is cut; a change
    // is also recorded in the format module, where it outlasts the line.
    char sep = SepType();
    for (const char* d = KnownLogFormat(); *d && *pos; ++d) {
        char c = *d;
        if (c == 'S' || c == 'T' || c == 'C') {
            sep = c;
            SetSepType(c);
            continue;
        }
        char* v;
        int len;
        pos = CutField(sep, pos, v, len);
        switch (c) {
            case '0':
                if (len > 0) ParseEpoch(v, tm);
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
                if (len > 0) ParseDate3(v, tm);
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
                record.bytes = FieldInt(v, len);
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
                hostLen = static_cast<size_t>(len);
                hostSeen = true;
                break;
            case 'k':
                if (record.status == 0) record.status = WebStarCode(v);
                break;
            case 'm':
                record.realm = v;
                break;
            case 'n':
                if (v[0] != '-' && v[0] != '\0') {
                    dnsName = v;
                    dnsNameLen = static_cast<size_t>(len);
                }
                break;
            case 'p':
                if (v[0] != '-' && v[0] != '\0') {
                    ipAddr = v;
                    ipAddrLen = static_cast<size_t>(len);
                }
                break;
            case 'q':
                TrimRequest(v, len, &record.method, &record.protocol);
                record.url = v;
                fullUrlSeen = true;
                break;
            case 'r':
                record.status = FieldInt(v, len);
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
    int len = f.ValidLen;
    TrimRequest(v, len);
    if (v == f.pValidStart) return;  // no blank: the whole value is the URL
    f.pValidStart = v;
    f.ValidLen = len;
    f.pValidEnd = len > 0 ? v + len - 1 : v;
    f.pFieldEnd = f.pValidEnd;
}

int TranslateWebStarResultCode() { return WebStarCode(Field().pValidStart); }

void TrimPort(char* host) {
    if (host) TrimHost(host, std::strlen(host), false);
}

void TrimTrailingDot(char* host) {
    if (host) TrimHost(host, std::strlen(host), true);
}
