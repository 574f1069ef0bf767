// JSON-lines access logs, read with simdjson's document parser (which picks
// the fastest kernels of the processor it runs on).
//
// The line is copied into a padded buffer of this module (the parser reads a
// few bytes past the end of its input), the parser's own buffers are sized
// once for the longest line the reader delivers, and every text taken from
// the object is copied into a fixed buffer: a line costs no allocation.
//
// Several keys may name the same thing (a client address and the address of
// the proxy in front of it, a local and a universal time); each key has a
// rank, and the value of the highest rank in the line wins.
#include "logs/json_record.h"

#include <simdjson.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "base/settings.h"
#include "base/text.h"
#include "logs/datetime.h"
#include "logs/iso_time.h"
#include "logs/line_reader.h"

namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;
using simdjson::dom::object;
using value = simdjson::dom::element;

constexpr int FIELD_MAX_CHARS = TEXT_KEY - 1;

struct TextSlot {
    char buf[TEXT_KEY];
    int rank;  // 0: not set
};

struct NumberSlot {
    int64_t value;
    int rank;
};

// What a line gave; cleared before each line.
struct JsonFields {
    TextSlot host, user, url, query, referrer, agent, vhost, time;
    NumberSlot status, bytes, epoch;
    bool urlIsRequestLine;  // url holds "METHOD URL PROTOCOL"
};

char mPadded[LINE_BUF_SIZE + simdjson::SIMDJSON_PADDING];
simdjson::dom::parser mParser;
bool mParserReady = false;
JsonFields mFields;
char mUrlBuf[2 * TEXT_KEY + 3];  // stem, '?', query, NUL

void Clear(TextSlot& s) {
    s.buf[0] = '\0';
    s.rank = 0;
}

void Take(TextSlot& slot, std::string_view text, int rank) {
    if (rank <= slot.rank) return;
    CopyText(slot.buf, text);
    slot.rank = rank;
}

// A string value, or the first string of an array (Caddy logs headers as
// arrays of values). False for anything else.
bool StringOf(value v, std::string_view& out) {
    element_type t = v.type();
    if (t == element_type::STRING) return !v.get_string().get(out);
    if (t != element_type::ARRAY) return false;
    simdjson::dom::array a;
    if (v.get_array().get(a)) return false;
    for (element first : a) {
        if (first.type() != element_type::STRING) return false;
        return !first.get_string().get(out);
    }
    return false;
}

// A number, or a string of digits, as an integer; a fraction is cut.
bool NumberOf(value v, int64_t& out) {
    element_type t = v.type();
    if (t == element_type::INT64 || t == element_type::UINT64 || t == element_type::DOUBLE) {
        double d;
        if (v.get_double().get(d)) return false;
        if (!(d >= 0 && d < 9.2e18)) return false;
        out = static_cast<int64_t>(d);
        return true;
    }
    if (t != element_type::STRING) return false;
    std::string_view s;
    if (v.get_string().get(s) || s.empty()) return false;
    int64_t n = 0;
    size_t i = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        if (n > 922337203685477580) return false;
        n = n * 10 + (s[i] - '0');
    }
    if (i == 0) return false;
    out = n;
    return true;
}

void TakeNumber(NumberSlot& slot, value v, int rank) {
    if (rank <= slot.rank) return;
    int64_t n;
    if (!NumberOf(v, n)) return;
    slot.value = n;
    slot.rank = rank;
}

void TakeText(TextSlot& slot, value v, int rank) {
    if (rank <= slot.rank) return;
    std::string_view s;
    if (StringOf(v, s)) Take(slot, s, rank);
}

// A time: an epoch number goes to the epoch slot, a text to the time slot.
void TakeTime(value v, int rank) {
    element_type t = v.type();
    if (t == element_type::INT64 || t == element_type::UINT64 || t == element_type::DOUBLE)
        TakeNumber(mFields.epoch, v, rank);
    else
        TakeText(mFields.time, v, rank);
}

// A key compared with a name of known length: most keys differ in length.
template <size_t N>
inline bool Is(std::string_view key, const char (&name)[N]) {
    return key.size() == N - 1 && std::memcmp(key.data(), name, N - 1) == 0;
}

// The "headers" object of Caddy's request.
bool ReadHeaders(value v) {
    object headers;
    if (v.get_object().get(headers)) return false;
    for (auto [key, fv] : headers) {
        if (EqualsNoCase(key, "User-Agent"))
            TakeText(mFields.agent, fv, 3);
        else if (EqualsNoCase(key, "Referer"))
            TakeText(mFields.referrer, fv, 3);
    }
    return true;
}

// The "request" object of Caddy's access log.
bool ReadCaddyRequest(value v) {
    object request;
    if (v.get_object().get(request)) return false;
    for (auto [key, fv] : request) {
        if (Is(key, "client_ip"))
            TakeText(mFields.host, fv, 4);
        else if (Is(key, "remote_ip") || Is(key, "remote_addr"))
            TakeText(mFields.host, fv, 2);
        else if (Is(key, "host"))
            TakeText(mFields.vhost, fv, 3);
        else if (Is(key, "uri"))
            TakeText(mFields.url, fv, 4);
        else if (Is(key, "headers")) {
            if (!ReadHeaders(fv)) return false;
        }
    }
    return true;
}

// One key of the top-level object.
bool ReadTopLevel(std::string_view key, value v) {
    JsonFields& j = mFields;
    // Client.
    if (Is(key, "ClientHost")) {
        TakeText(j.host, v, 3);
    } else if (Is(key, "remote_addr") || Is(key, "remote_ip") || Is(key, "client_ip") ||
               Is(key, "ClientAddr")) {
        TakeText(j.host, v, 2);
    } else if (Is(key, "remote_user") || Is(key, "user_id") || Is(key, "ClientUsername") ||
               Is(key, "user")) {
        TakeText(j.user, v, 2);
        // Request.
    } else if (Is(key, "request")) {
        if (v.type() == element_type::OBJECT) return ReadCaddyRequest(v);
        if (j.url.rank < 2) {
            TakeText(j.url, v, 2);
            j.urlIsRequestLine = j.url.rank == 2;
        }
    } else if (Is(key, "request_uri") || Is(key, "RequestPath")) {
        if (j.url.rank < 3) {
            TakeText(j.url, v, 3);
            if (j.url.rank == 3) j.urlIsRequestLine = false;
        }
    } else if (Is(key, "uri") || Is(key, "path")) {
        if (j.url.rank < 1) TakeText(j.url, v, 1);
    } else if (Is(key, "args") || Is(key, "query_string") || Is(key, "query")) {
        TakeText(j.query, v, 1);
    } else if (Is(key, "status") || Is(key, "DownstreamStatus") || Is(key, "status_code")) {
        TakeNumber(j.status, v, 2);
    } else if (Is(key, "OriginStatus")) {
        TakeNumber(j.status, v, 1);
    } else if (Is(key, "body_bytes_sent") || Is(key, "size") || Is(key, "DownstreamContentSize") ||
               Is(key, "bytes")) {
        TakeNumber(j.bytes, v, 2);
    } else if (Is(key, "bytes_sent") || Is(key, "OriginContentSize")) {
        TakeNumber(j.bytes, v, 1);
    } else if (Is(key, "http_referer") || Is(key, "http_referrer") || Is(key, "request_Referer") ||
               Is(key, "referer") || Is(key, "referrer")) {
        TakeText(j.referrer, v, 2);
    } else if (Is(key, "http_user_agent") || Is(key, "request_User-Agent") ||
               Is(key, "user_agent") || Is(key, "agent")) {
        TakeText(j.agent, v, 2);
    } else if (Is(key, "RequestHost") || Is(key, "http_host") || Is(key, "host") ||
               Is(key, "vhost")) {
        TakeText(j.vhost, v, 2);
    } else if (Is(key, "server_name")) {
        TakeText(j.vhost, v, 1);
        // Time: the local forms first, as in every other layout.
    } else if (Is(key, "time_local") || Is(key, "StartLocal")) {
        TakeTime(v, 3);
    } else if (Is(key, "ts") || Is(key, "time_iso8601") || Is(key, "@timestamp") ||
               Is(key, "timestamp") || Is(key, "StartUTC") || Is(key, "msec")) {
        TakeTime(v, 2);
    } else if (Is(key, "time")) {
        TakeTime(v, 1);
    }
    return true;
}

// The time of the line into tm; false when it has none that can be read.
bool ReadTime(struct tm& tm) {
    JsonFields& j = mFields;
    if (j.time.rank >= j.epoch.rank && j.time.rank > 0) {
        const char* t = j.time.buf;
        if (ParseIsoDateTime(t, tm)) return true;
        if (t[0] >= '0' && t[0] <= '9' && t[1] >= '0' && t[1] <= '9' && t[2] == '/') {
            struct tm before = tm;
            ParseDateTime1(t, tm);
            // The reader leaves tm as it was when the text is no date.
            return before.tm_year != tm.tm_year || before.tm_mon != tm.tm_mon ||
                   before.tm_mday != tm.tm_mday || before.tm_hour != tm.tm_hour ||
                   before.tm_min != tm.tm_min || before.tm_sec != tm.tm_sec ||
                   before.tm_isdst != tm.tm_isdst;
        }
        bool digits = t[0] != '\0';
        for (const char* p = t; *p && *p != '.'; ++p)
            if (*p < '0' || *p > '9') digits = false;
        if (!digits) return false;
        ParseEpoch(t, tm);
        return true;
    }
    if (j.epoch.rank > 0) {
        char digits[24];
        std::snprintf(digits, sizeof digits, "%lld", static_cast<long long>(j.epoch.value));
        ParseEpoch(digits, tm);
        return true;
    }
    return false;
}

// The URL of a request line "METHOD URL PROTOCOL", in place.
char* RequestUrl(char* line) {
    char* blank = std::strchr(line, ' ');
    if (!blank) return line;
    char* url = blank + 1;
    if (char* end = std::strchr(url, ' ')) *end = '\0';
    return url;
}

inline int32_t Clamp32(int64_t v) { return v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v); }

}  // namespace

bool ParseJsonRecord(const char* line, size_t len, LogRecord& record, struct tm& tm,
                     bool& dateSeen) {
    dateSeen = false;
    if (!mParserReady) {
        if (mParser.allocate(sizeof mPadded)) return false;
        mParserReady = true;
    }
    if (len >= sizeof mPadded - simdjson::SIMDJSON_PADDING) return false;
    std::memcpy(mPadded, line, len);
    std::memset(mPadded + len, ' ', simdjson::SIMDJSON_PADDING);

    JsonFields& j = mFields;
    for (TextSlot* s :
         {&j.host, &j.user, &j.url, &j.query, &j.referrer, &j.agent, &j.vhost, &j.time})
        Clear(*s);
    j.status = j.bytes = j.epoch = NumberSlot{0, 0};
    j.urlIsRequestLine = false;

    element doc;
    if (mParser.parse(mPadded, len, false).get(doc)) return false;
    object obj;
    if (doc.get_object().get(obj)) return false;
    for (auto [key, v] : obj)
        if (!ReadTopLevel(key, v)) return false;

    dateSeen = ReadTime(tm);
    if (j.host.rank) record.host = j.host.buf;
    if (j.user.rank) record.user = j.user.buf;
    if (j.referrer.rank) record.referrer = j.referrer.buf;
    if (j.agent.rank) record.agent = j.agent.buf;
    if (j.vhost.rank) record.vhost = j.vhost.buf;
    if (j.status.rank) record.status = Clamp32(j.status.value);
    if (j.bytes.rank) record.bytes = Clamp32(j.bytes.value);
    if (j.url.rank) {
        char* url = j.urlIsRequestLine ? RequestUrl(j.url.buf) : j.url.buf;
        if (j.url.rank == 1 && j.query.rank && j.query.buf[0] && !std::strchr(url, '?') &&
            std::strcmp(j.query.buf, "-") != 0) {
            std::snprintf(mUrlBuf, sizeof mUrlBuf, "%.243s?%.243s", url, j.query.buf);
            mUrlBuf[FIELD_MAX_CHARS] = '\0';
            record.url = mUrlBuf;
        } else {
            record.url = url;
        }
    }
    return true;
}
