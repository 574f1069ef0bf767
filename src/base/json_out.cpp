// The JSON writer and CSV fields; see json_out.h.
#include "base/json_out.h"

#include <cinttypes>
#include <cmath>

#include "base/utf8.h"

namespace {

// The length of the UTF-8 sequence at p (of at most left bytes), or 0 when
// it is not a well-formed one.
size_t Utf8Length(const unsigned char* p, size_t left) {
    return Utf8SequenceAt(std::string_view(reinterpret_cast<const char*>(p), left), 0);
}

// Runs before every key and value. A value that follows a key only clears the flag, because the
// key has already dealt with the comma: in {"a":1,"b":2} the comma comes from the second JsonKey,
// not from the 2.
void BeforeValue(JsonWriter& w) {
    if (w.afterKey) {
        w.afterKey = false;
        return;
    }
    if (w.depth > 0) {
        if (w.needComma[w.depth]) fputc(',', w.out);
        w.needComma[w.depth] = true;
    }
}

// The new container is itself a value of its parent, so BeforeValue must run before depth rises.
// The flag at the new depth is then cleared, since an earlier sibling may have left it set.
void Open(JsonWriter& w, char c) {
    BeforeValue(w);
    fputc(c, w.out);
    // 63 is the last index of needComma.
    if (w.depth < 63) ++w.depth;
    w.needComma[w.depth] = false;
}

void Close(JsonWriter& w, char c) {
    fputc(c, w.out);
    if (w.depth > 0) --w.depth;
}

}  // namespace

std::string JsonQuoted(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
    size_t left = text.size();
    while (left > 0) {
        const unsigned char c = *p;
        const size_t n = Utf8Length(p, left);
        if (n == 0) {
            out += "\\ufffd";
            // Advancing a single byte gives each bad byte its own replacement: two stray 0xFF
            // bytes become two escapes.
            ++p, --left;
            continue;
        }
        if (n > 1) {
            out.append(reinterpret_cast<const char*>(p), n);
            p += n, left -= n;
            continue;
        }
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20 || c == 0x7F || c == '<' || c == '>' || c == '&') {
                    char escape[8];
                    snprintf(escape, sizeof escape, "\\u%04x", c);
                    out += escape;
                } else {
                    out += static_cast<char>(c);
                }
                break;
        }
        ++p, --left;
    }
    out += '"';
    return out;
}

std::string CsvField(std::string_view text) {
    std::string clean;
    clean.reserve(text.size() + 3);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
    size_t left = text.size();
    bool quote = false;
    // The test looks at the first byte of the original text, before any quoting, so "=1,2" comes
    // out as "'=1,2" with the double quotes around the whole field.
    if (!text.empty() && (text[0] == '=' || text[0] == '+' || text[0] == '-' || text[0] == '@' ||
                          text[0] == '\t' || text[0] == '\r')) {
        clean += '\'';
    }
    while (left > 0) {
        const size_t n = Utf8Length(p, left);
        if (n == 0 ||
            (n == 1 && ((*p < 0x20 && *p != '\n' && *p != '\r' && *p != '\t') || *p == 0x7F))) {
            // CSV has no escape notation, so the replacement character goes in as its three UTF-8
            // bytes.
            clean += "\xEF\xBF\xBD";
            ++p, --left;
            continue;
        }
        // Quotes inside the field are doubled as they are copied, and the outer pair is added at
        // the end: a"b becomes "a""b". A tab is kept but does not cause quoting.
        if (n == 1 && (*p == ',' || *p == '"' || *p == '\n' || *p == '\r')) quote = true;
        if (n == 1 && *p == '"') clean += '"';
        clean.append(reinterpret_cast<const char*>(p), n);
        p += n, left -= n;
    }
    if (!quote) return clean;
    return "\"" + clean + "\"";
}

JsonWriter MakeJsonWriter(FILE* out) {
    // Zeroing gives depth 0, where no commas are written, and no pending key.
    JsonWriter w{};
    w.out = out;
    return w;
}

void JsonBeginObject(JsonWriter& w) { Open(w, '{'); }
void JsonEndObject(JsonWriter& w) { Close(w, '}'); }
void JsonBeginArray(JsonWriter& w) { Open(w, '['); }
void JsonEndArray(JsonWriter& w) { Close(w, ']'); }

void JsonKey(JsonWriter& w, std::string_view name) {
    BeforeValue(w);
    fputs(JsonQuoted(name).c_str(), w.out);
    fputc(':', w.out);
    w.afterKey = true;
}

void JsonString(JsonWriter& w, std::string_view text) {
    BeforeValue(w);
    fputs(JsonQuoted(text).c_str(), w.out);
}

void JsonInt(JsonWriter& w, int64_t value) {
    BeforeValue(w);
    fprintf(w.out, "%" PRId64, value);
}

void JsonUnsigned(JsonWriter& w, uint64_t value) {
    BeforeValue(w);
    fprintf(w.out, "%" PRIu64, value);
}

void JsonReal(JsonWriter& w, double value, int decimals) {
    BeforeValue(w);
    // JSON has no notation for NaN or infinity, so either would make the document unparsable.
    if (!std::isfinite(value)) value = 0.0;
    fprintf(w.out, "%.*f", decimals, value);
}

void JsonBool(JsonWriter& w, bool value) {
    BeforeValue(w);
    fputs(value ? "true" : "false", w.out);
}

void JsonNull(JsonWriter& w) {
    BeforeValue(w);
    fputs("null", w.out);
}
