// Record extraction: turns the data lines of the current log file into
// LogRecords.
//
// Each data line is cut field by field in the line buffer by the descriptor
// in force; every code letter gives its field a meaning, later fields
// overwriting earlier ones. The record's texts point into the line buffer,
// except a URL made of a stem and a query, which is joined in the module's
// URL buffer, and the texts of a JSON line, which its reader copies into
// buffers of its own. Nothing is allocated per line. Every data line is
// counted (line_counts.h), and so is every line that gives no record, unless
// it was merely left out (another service or virtual host).
#include "logs/zidarire.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "base/cgi_env.h"
#include "base/settings.h"
#include "base/text.h"
#include "logs/datetime.h"
#include "logs/iso_time.h"
#include "logs/json_record.h"
#include "logs/line_counts.h"
#include "logs/line_reader.h"
#include "logs/log_format.h"

namespace {

constexpr int FIELD_MAX_CHARS = 243;
constexpr int FULL_URL_BUF_SIZE = 491;  // stem, '?', query, NUL

char mFullUrlBuf[FULL_URL_BUF_SIZE];
char mVirtualHost[TEXT_KEY];
char mRootUrl[2];  // "/" for an absolute request URL without a path

// What became of a data line.
enum class LineResult { Record, Dropped, Excluded };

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

// The empty record, field by field: a whole-record clear becomes a string
// store, whose start-up costs more than these few stores.
void ClearRecord(LogRecord& r) {
    r.host = nullptr;
    r.tm_sec = r.tm_min = r.tm_hour = r.tm_mday = r.tm_mon = r.tm_year = 0;
    r.tm_wday = r.tm_yday = 0;
    r.tm_isdst = -1;
    r.time = 0;
    r.url = nullptr;
    r.status = r.bytes = 0;
    r.referrer = r.agent = r.realm = r.user = r.vhost = r.method = r.protocol = nullptr;
    r.hostLen = r.urlLen = r.referrerLen = r.agentLen = 0;
}

// Undoes the blank cutter's cuts of the fields from start up to end (where
// the cutter went on): each NUL it wrote over a field's closing character
// gets that character back. The line held no NUL before the cutter ran
// (the field loop ends at the first one), so each field's first NUL is the
// one it wrote; only a field over 243 characters, whose cut lost a
// character, comes back with a closing character in that place.
void UndoBlankCuts(char* start, char* end) {
    char* p = start;
    while (p < end) {
        char open = *p;
        char close = open == '"' ? '"' : open == '\'' ? '\'' : open == '[' ? ']' : ' ';
        char* q = p + (close == ' ' ? 0 : 1);
        while (q < end && *q) ++q;
        if (q >= end) break;
        *q = close;
        p = q + 1;
        if (close != ' ' && *p == ' ') ++p;
    }
}

// False: every line is cut by the field loop with the blank cutter's own
// scans, as the reference the shortcuts are tested against.
bool mShortcuts = true;

// The marks of the line being cut (the reader's, line_reader.h), asked for
// when its first field is cut at blanks; a line too long for them is cut
// without.
struct Marking {
    const LineMarks* marks;
    int state;  // 0 not yet taken, 1 taken, -1 not to be had
};

// The first blank in [from, end), or null.
inline char* FindBlank(char* from, char* end) {
    return static_cast<char*>(std::memchr(from, ' ', static_cast<size_t>(end - from)));
}

// The same within a value the cutter took whole from the marked line: its
// marks are its blanks and double quotes.
[[gnu::always_inline]] inline char* FindMarkedBlank(const LineMarks& marks, char* from, char* end) {
    for (char* at = NextWordStop(marks, from, end); at; at = NextWordStop(marks, at + 1, end))
        if (*at == ' ') return at;
    return nullptr;
}

// Cuts the field at pos with the cutter of separator sep: sets value and its
// length, applies the 243-character cut, and returns where the next field
// begins. The blank cutter works without the field cursor, from the line's
// marks when it has them; the others go through the cursor.
inline char* CutField(char sep, char* pos, char*& value, int& len, Marking& m) {
    char* next;
    if (sep == 'S') {
        if (m.state == 0) {
            m.marks = mShortcuts ? CurrentLineMarks() : nullptr;
            m.state = m.marks != nullptr ? 1 : -1;
        }
        next = m.state > 0 ? CutMarkedField(*m.marks, pos, value, len)
                           : CutBlankField(pos, value, len);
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
// and third words (null when there are none). find gives the first blank of
// a stretch of the value.
template <class Find>
void TrimRequestWith(Find find, char*& value, int& len, char** method, char** protocol) {
    if (len <= 0 || !value) return;
    // Both blanks are looked for within the measured length, and the URL's
    // length follows from where they are.
    char* v = value;
    size_t n = static_cast<size_t>(len);
    char* blank = find(v, v + n);
    if (!blank) return;
    char* url = blank + 1;
    size_t rest = n - static_cast<size_t>(url - v);
    if (char* end = find(url, url + rest)) {
        *end = '\0';
        if (protocol != nullptr && end + 1 < v + n) {
            char* third = end + 1;
            // The field is ended at v + n; a further blank ends the word.
            if (char* after = find(third, v + n)) *after = '\0';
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

void TrimRequest(char*& value, int& len, char** method = nullptr, char** protocol = nullptr) {
    TrimRequestWith(FindBlank, value, len, method, protocol);
}

// TrimRequest of a value cut from the line's marks when it has them.
void TrimCutRequest(const Marking& m, char*& value, int& len, char** method = nullptr,
                    char** protocol = nullptr) {
    if (m.state > 0) {
        const LineMarks& marks = *m.marks;
        TrimRequestWith(
            [&marks](char* from, char* end) { return FindMarkedBlank(marks, from, end); }, value,
            len, method, protocol);
    } else {
        TrimRequest(value, len, method, protocol);
    }
}

int WebStarCode(const char* v) {
    if (!v) return 404;
    if (v[0] == 'O' && v[1] == 'K') return 200;
    if (v[0] == 'P' && v[1] == 'R') return 403;
    return 404;
}

// How the current line is to be taken.
enum class LineKind { Header, Unknown, Data };

// Routes header and comment lines; Data when the current line is a data line
// with a descriptor in force, Unknown for a data line of no known layout.
LineKind ClassifyLine() {
    const char* line = LineBuf();
    if (line[0] == '\0' || line[0] == ';') return LineKind::Header;
    if (line[0] == '#') {
        GrokWebStarLine();
        GrokW3cLine();
        return LineKind::Header;
    }
    if (line[0] == '!' && line[1] == '!') {
        GrokWebStarLine();
        return LineKind::Header;
    }
    if (line[0] == 'f' && std::strncmp(line, "format=", 7) == 0) {
        GrokNetscapeLine();
        return LineKind::Header;
    }
    if (!LogFormatKnown()) {
        ForgetLineMarks();  // the recognition may leave the line changed
        if (!GrokLineFormat()) return LineKind::Unknown;
    }
    if (CurLogFormat() == LAYOUT_W3C_EXTENDED) SettleW3cSeparator(line);
    return LineKind::Data;
}

// Cuts a token of the text at p in place: skips blanks, ends the token at
// the next blank (or at end), returns where the next token starts.
char* CutToken(char* p, char*& token, size_t& len) {
    while (*p == ' ') ++p;
    token = p;
    while (*p && *p != ' ') ++p;
    len = static_cast<size_t>(p - token);
    if (*p) *p++ = '\0';
    return p;
}

inline void CapField(char* v, size_t& len) {
    if (len > static_cast<size_t>(FIELD_MAX_CHARS)) {
        v[FIELD_MAX_CHARS] = '\0';
        len = FIELD_MAX_CHARS;
    }
}

// The fields before the bracketed date of a CLF/ELF line, found by where the
// date is rather than by counting blanks, for a line whose fields are not
// single words: the host (the first address of a proxy's list "a, b"), the
// identity and the user (the rest, blanks included) are cut in place into
// record, led by the virtual host when vhostFirst. bracket is the date's
// '[', after a blank. A line of a plain CLF/ELF file that is led by a
// virtual host is read as one.
void SplitClfPrefix(char* line, char* bracket, bool vhostFirst, LogRecord& record,
                    size_t& hostLen) {
    if (!vhostFirst) {
        int blanks = 0;
        for (const char* p = line; p < bracket - 1; ++p) blanks += *p == ' ';
        if (blanks == 3 && IsVhostElfLine(line)) vhostFirst = true;
    }
    bracket[-1] = '\0';
    char* p = line;
    char* token;
    size_t len;
    if (vhostFirst) {
        p = CutToken(p, token, len);
        CapField(token, len);
        record.vhost = token;
    }
    p = CutToken(p, token, len);
    bool list = len > 0 && token[len - 1] == ',';
    if (char* comma = static_cast<char*>(std::memchr(token, ',', len))) {
        *comma = '\0';
        len = static_cast<size_t>(comma - token);
    }
    CapField(token, len);
    record.host = token;
    hostLen = len;
    while (list && *p) {  // the rest of the proxy's list
        p = CutToken(p, token, len);
        list = len > 0 && token[len - 1] == ',';
    }
    p = CutToken(p, token, len);
    CapField(token, len);
    record.realm = token;
    while (*p == ' ') ++p;
    char* user = p;
    size_t userLen = std::strlen(user);
    while (userLen > 0 && user[userLen - 1] == ' ') user[--userLen] = '\0';
    CapField(user, userLen);
    record.user = user;
}

// An absolute request URL "scheme://authority/path" (as load balancers log
// it): the path becomes the URL and the authority, moved to the start of the
// value, the virtual host when the line has none. Other URLs stay.
[[gnu::noinline]] void SplitAbsoluteUrl(char*& url, LogRecord& record) {
    char* v = url;
    size_t skip;
    if (std::strncmp(v, "http://", 7) == 0)
        skip = 7;
    else if (std::strncmp(v, "https://", 8) == 0)
        skip = 8;
    else
        return;
    char* authority = v + skip;
    char* slash = std::strchr(authority, '/');
    size_t n = slash ? static_cast<size_t>(slash - authority) : std::strlen(authority);
    std::memmove(v, authority, n);
    v[n] = '\0';
    if (!record.vhost && n > 0) record.vhost = v;
    if (slash) {
        url = slash;
    } else {
        mRootUrl[0] = '/';
        mRootUrl[1] = '\0';
        url = mRootUrl;
    }
}

// The prefix fields of a CLF/ELF line whose date does not follow them as
// words (the cutter stopped at pos): the cuts are undone and the fields found
// by their delimiters. Returns the date's '[' and the host's length; without
// a bracketed date, a null position. Out of line, and with its results
// returned rather than written through references, so that the field loop
// keeps its cursor in a register.
struct Recut {
    char* pos;
    size_t hostLen;
};
[[gnu::noinline, gnu::cold]] Recut RecutClfPrefix(char* lineStart, char* pos, LogRecord& record) {
    UndoBlankCuts(lineStart, pos);
    record.host = record.realm = record.user = record.vhost = nullptr;
    char* bracket = std::strchr(lineStart, '[');
    if (!bracket || bracket == lineStart || bracket[-1] != ' ') return {nullptr, 0};
    size_t hostLen = 0;
    SplitClfPrefix(lineStart, bracket, KnownLogFormat()[1] == 'V', record, hostLen);
    return {bracket, hostLen};
}

// A JSON line into record and tm (json_record.h). Out of line, so that the
// field loop of the other layouts stays small.
// Returns the host's length, or -1 when the line is no JSON object.
[[gnu::noinline]] long ReadJsonLine(char* line, LogRecord& record, struct tm& tm, bool& dateSeen) {
    if (!ParseJsonRecord(line, std::strlen(line), record, tm, dateSeen)) return -1;
    return record.host ? static_cast<long>(std::strlen(record.host)) : 0;
}

// What the cutting of a line found, for FinishRecord.
struct CutState {
    struct tm tm;
    bool dateSeen, hostSeen, fullUrlSeen, stemOrQuerySeen, clfFamily;
    bool hostPlain;  // the host is a word of the line that opens with no '['
    char* stem;
    char* query;
    char* dnsName;
    char* ipAddr;
    // A date text of code '1' whose reading waits for FinishRecord (which
    // converts it in one step); null when tm holds the date.
    const char* dateText;
    size_t hostLen, dnsNameLen, ipAddrLen, dateLen;
    // The lengths of the URL, referrer and agent as cut; -1 where a text was
    // not cut from the line as it stands (measured when the record is done).
    int urlLen, referrerLen, agentLen;
};

// Cleared field by field, as ClearRecord is.
void ClearCutState(CutState& c) {
    c.tm = tm{};
    c.tm.tm_isdst = -1;
    c.dateSeen = c.hostSeen = c.fullUrlSeen = c.stemOrQuerySeen = c.clfFamily = false;
    c.hostPlain = false;
    c.stem = c.query = c.dnsName = c.ipAddr = nullptr;
    c.dateText = nullptr;
    c.hostLen = c.dnsNameLen = c.ipAddrLen = c.dateLen = 0;
    c.urlLen = c.referrerLen = c.agentLen = -1;
}

// The length of a text of the finished record: as cut when known, measured
// otherwise; 0 for none.
inline int32_t TextLength(const char* text, int cut) {
    if (text == nullptr) return 0;
    return cut >= 0 ? cut : static_cast<int32_t>(std::strlen(text));
}

// The record of a cut line: absent texts become null, the URL and the host
// take their final forms, and the time is made; Dropped without a usable
// time or URL, Excluded for another virtual host.
[[gnu::always_inline]] inline LineResult FinishRecord(LogRecord& record, CutState& c, int layout) {
    if (IsAbsent(record.referrer)) record.referrer = nullptr;
    if (IsAbsent(record.agent)) record.agent = nullptr;
    if (IsAbsent(record.realm)) record.realm = nullptr;
    if (IsAbsent(record.user)) record.user = nullptr;
    if (IsAbsent(record.vhost)) record.vhost = nullptr;
    if (IsAbsent(c.query)) c.query = nullptr;

    if (!c.fullUrlSeen && c.stemOrQuerySeen) {
        if (c.stem && c.query) {
            std::snprintf(mFullUrlBuf, sizeof mFullUrlBuf, "%s?%s", c.stem, c.query);
            mFullUrlBuf[FIELD_MAX_CHARS] = '\0';
            record.url = mFullUrlBuf;
        } else {
            record.url = c.stem;
        }
        c.urlLen = -1;
    }
    // Macintosh paths ":folder:page.html" become "/folder/page.html".
    if (record.url && record.url[0] == ':') {
        for (char* p = record.url; *p && *p != '?'; ++p)
            if (*p == ':') *p = '/';
    }

    if (!c.hostSeen) {
        record.host = c.dnsName ? c.dnsName : c.ipAddr;
        c.hostLen = c.dnsName ? c.dnsNameLen : c.ipAddrLen;
    }
    if (c.hostPlain && !SpanMayHold(record.host, c.hostLen, ',', ':')) {
        // No list and no port: only a trailing dot to cut.
        c.hostLen = TrimHost(record.host, c.hostLen, true);
    } else {
        if (c.clfFamily && record.host) {
            // "a,b": a proxy's list without blanks; the client is its first.
            if (char* comma = static_cast<char*>(std::memchr(record.host, ',', c.hostLen))) {
                *comma = '\0';
                c.hostLen = static_cast<size_t>(comma - record.host);
            }
        }
        if (record.host) {
            c.hostLen = TrimHost(record.host, c.hostLen, false);
            c.hostLen = TrimHost(record.host, c.hostLen, true);
        }
    }

    if (!c.dateSeen) return LineResult::Dropped;
    const bool made = c.dateText != nullptr
                          ? MakeRecordTimeOfText(c.dateText, c.dateLen, c.tm,
                                                 ZidarIre_GetGmtOffset(), record.time)
                          : MakeRecordTime(c.tm, ZidarIre_GetGmtOffset(), record.time);
    if (!made) return LineResult::Dropped;  // the date cannot be converted
    if (record.time == 0 || record.time == -1) return LineResult::Dropped;
    if (!record.url || IsDash(record.url)) return LineResult::Dropped;
    if (mVirtualHost[0] && record.vhost && !VirtualHostMatches(record.vhost, mVirtualHost))
        return LineResult::Excluded;

    // W3C logs write the agent URL-encoded ('+' for blanks); CloudFront
    // encodes its referrers too.
    if ((layout == LAYOUT_W3C_IIS || layout == LAYOUT_W3C_EXTENDED) && record.agent) {
        decode(record.agent);
        c.agentLen = -1;
    }
    if (layout == LAYOUT_W3C_EXTENDED && record.referrer && W3cReferrerEncoded()) {
        decode(record.referrer);
        c.referrerLen = -1;
    }
    record.hostLen = record.host ? static_cast<int32_t>(c.hostLen) : 0;
    record.urlLen = TextLength(record.url, c.urlLen);
    record.referrerLen = TextLength(record.referrer, c.referrerLen);
    record.agentLen = TextLength(record.agent, c.agentLen);

    record.tm_sec = c.tm.tm_sec;
    record.tm_min = c.tm.tm_min;
    record.tm_hour = c.tm.tm_hour;
    record.tm_mday = c.tm.tm_mday;
    record.tm_mon = c.tm.tm_mon;
    record.tm_year = c.tm.tm_year;
    record.tm_wday = c.tm.tm_wday;
    record.tm_yday = c.tm.tm_yday;
    record.tm_isdst = c.tm.tm_isdst;
    return LineResult::Record;
}

// Cuts the current data line into record by its descriptor, field by field.
LineResult ExtractRecordGeneral(LogRecord& record, Marking& marking) {
    CutState c;
    ClearCutState(c);
    char* pos = LineBuf();
    // The separator in force is kept here while the line is cut; a change
    // is also recorded in the format module, where it outlasts the line.
    char sep = SepType();
    const char* d = KnownLogFormat();
    const int layout = CurLogFormat();
    c.clfFamily = false;
    if (layout == LAYOUT_JSON) [[unlikely]] {
        d = "";  // no field loop
        long n = ReadJsonLine(pos, record, c.tm, c.dateSeen);
        if (n < 0) return LineResult::Dropped;
        c.hostLen = static_cast<size_t>(n);
        c.hostSeen = record.host != nullptr;
        c.fullUrlSeen = true;
    } else if (d[0] == 'S' &&
               ((d[1] == 'h' && d[2] == 'm' && d[3] == 'w' && d[4] == '1') ||
                (d[1] == 'V' && d[2] == 'h' && d[3] == 'm' && d[4] == 'w' && d[5] == '1'))) {
        // CLF/ELF: the fields before the date are cut as words; when the
        // date does not follow them, the cuts are undone and the fields found
        // by their delimiters instead. The field loop goes on at the date.
        c.clfFamily = true;
        char* const lineStart = pos;
        const int words = d[1] == 'V' ? 4 : 3;
        sep = 'S';
        SetSepType('S');
        for (int i = 1; i <= words && *pos; ++i) {
            char* v;
            int len;
            pos = CutField('S', pos, v, len, marking);
            switch (d[i]) {
                case 'V':
                    record.vhost = v;
                    break;
                case 'h':
                    record.host = v;
                    c.hostLen = static_cast<size_t>(len);
                    c.hostSeen = true;
                    break;
                case 'm':
                    record.realm = v;
                    break;
                default:
                    record.user = v;
                    break;
            }
        }
        if (*pos == '[') [[likely]] {
            d += words + 1;
        } else {
            Recut recut = RecutClfPrefix(lineStart, pos, record);
            // The line changed where it was marked: marked again.
            ForgetLineMarks();
            marking.state = 0;
            c.hostSeen = recut.pos != nullptr;
            c.hostLen = recut.hostLen;
            if (c.hostSeen) {
                pos = recut.pos;
                d += words + 1;
            } else {
                pos = lineStart;  // no bracketed date: the fields are cut again as words
            }
        }
    }
    for (; *d && *pos; ++d) {
        char code = *d;
        if (code == 'S' || code == 'T' || code == 'C') {
            sep = code;
            SetSepType(code);
            continue;
        }
        char* v;
        int len;
        pos = CutField(sep, pos, v, len, marking);
        switch (code) {
            case '0':
                if (len > 0) ParseEpoch(v, c.tm);
                c.dateSeen = true;
                break;
            case '1':
                ParseDateTime1(v, c.tm);
                c.dateSeen = true;
                break;
            case '2':
                ParseDate2(v, c.tm);
                c.dateSeen = true;
                break;
            case '3':
                if (len > 0) ParseDate3(v, c.tm);
                c.dateSeen = true;
                break;
            case '4':
                ParseDateTime4(v, c.tm);
                c.dateSeen = true;
                break;
            case '5':
                ParseDate5(v, c.tm);
                c.dateSeen = true;
                break;
            case '9':
                ParseTime9(v, c.tm);
                break;
            case 'I':
                ParseIsoDateTime(v, c.tm);
                c.dateSeen = true;
                break;
            case 'V':
                record.vhost = v;
                break;
            case 'Q': {
                TrimCutRequest(marking, v, len);
                const char* request = v;
                SplitAbsoluteUrl(v, record);
                record.url = v;
                c.urlLen = v == request ? len : -1;
                c.fullUrlSeen = true;
                break;
            }
            case 'a':
                record.agent = v;
                c.agentLen = len;
                break;
            case 'c':
                record.bytes = FieldInt(v, len);
                break;
            case 'e':
                c.query = v;
                c.stemOrQuerySeen = true;
                break;
            case 'f':
                record.referrer = v;
                c.referrerLen = len;
                break;
            case 'h':
                record.host = v;
                c.hostLen = static_cast<size_t>(len);
                c.hostSeen = true;
                break;
            case 'k':
                if (record.status == 0) record.status = WebStarCode(v);
                break;
            case 'm':
                record.realm = v;
                break;
            case 'n':
                if (v[0] != '-' && v[0] != '\0') {
                    c.dnsName = v;
                    c.dnsNameLen = static_cast<size_t>(len);
                }
                break;
            case 'p':
                if (v[0] != '-' && v[0] != '\0') {
                    c.ipAddr = v;
                    c.ipAddrLen = static_cast<size_t>(len);
                }
                break;
            case 'q':
                TrimCutRequest(marking, v, len, &record.method, &record.protocol);
                record.url = v;
                c.urlLen = len;
                c.fullUrlSeen = true;
                break;
            case 'r':
                record.status = FieldInt(v, len);
                break;
            case 'u':
                record.url = v;
                c.urlLen = len;
                c.fullUrlSeen = true;
                break;
            case 'v':
                // Only the web service of an IIS log is counted.
                if (v[0] != 'W' || std::strncmp(v, "W3SVC", 5) != 0) return LineResult::Excluded;
                break;
            case 'w':
                record.user = v;
                break;
            case 'x':
                c.stem = v;
                c.stemOrQuerySeen = true;
                break;
            default:
                break;
        }
    }

    return FinishRecord(record, c, layout);
}

// The built-in CLF/ELF descriptors, which the plain cutter below takes.
enum class ClfShape { None, Clf, Elf, VhostElf };

ClfShape ShapeOf(const char* d, int layout) {
    if (!mShortcuts || layout == LAYOUT_JSON || d[0] != 'S') return ClfShape::None;
    // The descriptor buffer is longer than any of these, NUL included.
    if (std::memcmp(d, LOG_FORMAT_STR_ELF, sizeof "Shmw1qrcfa") == 0) return ClfShape::Elf;
    if (std::memcmp(d, LOG_FORMAT_STR_CLF, sizeof "Shmw1qrc") == 0) return ClfShape::Clf;
    if (std::memcmp(d, LOG_FORMAT_STR_VHOST_ELF, sizeof "SVhmw1qrcfa") == 0)
        return ClfShape::VhostElf;
    return ClfShape::None;
}

inline void CapValue(char* v, int& len) {
    if (len > FIELD_MAX_CHARS) {
        v[FIELD_MAX_CHARS] = '\0';
        len = FIELD_MAX_CHARS;
    }
}

// A line of a built-in CLF/ELF descriptor whose words before the date are
// plain (no quote or bracket opens them, no double quote is in them, and a
// '[' follows the last one), cut as ExtractRecordGeneral cuts it: the same
// cuts of the same fields in the same order, from the line's marks. False,
// with nothing written, for a line of any other shape.
[[gnu::always_inline]] inline bool CutPlainClfLine(ClfShape shape, Marking& m, LogRecord& record,
                                                   CutState& c) {
    char* const line = LineBuf();
    if (m.state == 0) {
        m.marks = CurrentLineMarks();
        m.state = m.marks != nullptr ? 1 : -1;
    }
    if (m.state < 0) return false;
    const LineMarks& marks = *m.marks;
    const int words = shape == ClfShape::VhostElf ? 4 : 3;
    char* ends[4];
    char* p = line;
    for (int i = 0; i < words; ++i) {
        const char open = *p;
        if (open == '"' || open == '\'' || open == '[' || open == '\0') return false;
        char* q = NextStop(marks.wordStop, marks, p);
        if (*q != ' ') return false;
        ends[i] = q;
        p = q + 1;
    }
    if (*p != '[') return false;

    SetSepType('S');
    c.clfFamily = true;
    char* word = line;
    char* values[4];
    int lens[4];
    for (int i = 0; i < words; ++i) {
        *ends[i] = '\0';
        values[i] = word;
        lens[i] = static_cast<int>(ends[i] - word);
        CapValue(word, lens[i]);
        word = ends[i] + 1;
    }
    const int h = words - 3;  // the host's word
    if (h > 0) record.vhost = values[0];
    record.host = values[h];
    c.hostLen = static_cast<size_t>(lens[h]);
    c.hostSeen = true;
    c.hostPlain = true;
    record.realm = values[h + 1];
    record.user = values[h + 2];

    // The fields after the prefix, each cut while the line goes on.
    char* pos = p;
    char* v;
    int len;
    pos = CutMarkedField(marks, pos, v, len);
    CapValue(v, len);
    // Read with the conversion (the text stays as it is until then).
    c.dateText = v;
    c.dateLen = static_cast<size_t>(len);
    c.dateSeen = true;
    if (!*pos) return true;
    pos = CutMarkedField(marks, pos, v, len);
    CapValue(v, len);
    // The blank finder inline: left to itself, the compiler makes it a call
    // for each of the request's words.
    const auto findBlank = [&marks](char* from, char* end) __attribute__((always_inline)) {
        return FindMarkedBlank(marks, from, end);
    };
    TrimRequestWith(findBlank, v, len, &record.method, &record.protocol);
    record.url = v;
    c.urlLen = len;
    c.fullUrlSeen = true;
    if (!*pos) return true;
    pos = CutMarkedField(marks, pos, v, len);
    CapValue(v, len);
    record.status = FieldInt(v, len);
    if (!*pos) return true;
    pos = CutMarkedField(marks, pos, v, len);
    CapValue(v, len);
    record.bytes = FieldInt(v, len);
    if (shape == ClfShape::Clf || !*pos) return true;
    pos = CutMarkedField(marks, pos, v, len);
    CapValue(v, len);
    record.referrer = v;
    c.referrerLen = len;
    if (!*pos) return true;
    CutMarkedField(marks, pos, v, len);
    CapValue(v, len);
    record.agent = v;
    c.agentLen = len;
    return true;
}

// Cuts the current data line into record.
LineResult ExtractRecord(LogRecord& record) {
    Marking marking;
    marking.state = 0;
    const int layout = CurLogFormat();
    const ClfShape shape = ShapeOf(KnownLogFormat(), layout);
    if (shape != ClfShape::None) {
        CutState c;
        ClearCutState(c);
        if (CutPlainClfLine(shape, marking, record, c)) [[likely]]
            return FinishRecord(record, c, layout);
    }
    return ExtractRecordGeneral(record, marking);
}

}  // namespace

void UseLineShortcuts(bool on) { mShortcuts = on; }

int ZidarIre_ParseNextLine(LogRecord& record) {
    for (;;) {
        ClearRecord(record);
        ReadLineFromBigBuf();
        if (LineLen() == 0) return 0;
        LineKind kind = ClassifyLine();
        if (kind == LineKind::Header) continue;
        if (kind == LineKind::Unknown) {
            CountLine(false);
            continue;
        }
        LineResult result = ExtractRecord(record);
        if (result == LineResult::Excluded) continue;
        CountLine(result == LineResult::Record);
        if (result == LineResult::Record) return 1;
    }
}

void ZidarIre_SetVirtualHost(const char* host) { CopyText(mVirtualHost, host ? host : ""); }

bool VirtualHostMatches(const char* lineHost, const char* wanted) {
    if (!lineHost || !wanted) return false;
    size_t n = std::strlen(lineHost);
    if (!std::strchr(wanted, ':')) {
        // Compare the name alone: "www.example.org:443" is www.example.org.
        const char* colon = std::strrchr(lineHost, ':');
        if (colon && lineHost[0] != '[' && std::strchr(lineHost, ':') == colon)
            n = static_cast<size_t>(colon - lineHost);
    }
    size_t w = std::strlen(wanted);
    if (w > 0 && wanted[w - 1] == '.') --w;
    if (n > 0 && lineHost[n - 1] == '.') --n;
    if (n != w) return false;
    return EqualsNoCase(std::string_view(lineHost, n), std::string_view(wanted, w));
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
