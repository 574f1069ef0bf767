#include "base/html_out.h"

#include "base/text.h"

namespace {
FILE* mpOut = nullptr;
}

FILE* Out() { return mpOut ? mpOut : stdout; }

void SetOut(FILE* stream) { mpOut = stream; }

namespace {

// The length of the well-formed UTF-8 sequence at text[i] (2 to 4), or 0
// when the bytes there form none; *bad is then the length of the maximal
// ill-formed part to replace by one U+FFFD (at least 1). Overlong forms,
// surrogates and code points past U+10FFFF are ill-formed.
size_t Utf8SequenceAt(std::string_view text, size_t i, size_t* bad) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    size_t need = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        *bad = 1;
        return 0;
    }
    size_t k = 1;
    for (; k < need && i + k < text.size(); ++k) {
        const unsigned char c = byte(i + k);
        const bool ok = k == 1 ? (c >= low && c <= high) : (c >= 0x80 && c <= 0xBF);
        if (!ok) break;
    }
    if (k == need) return need;
    *bad = k;
    return 0;
}

}  // namespace

void WriteEscapedTo(FILE* stream, std::string_view text) {
    size_t run = 0;  // start of the pending run of plain characters
    for (size_t i = 0; i < text.size(); ++i) {
        const char* ref = nullptr;
        size_t skip = 1;  // bytes the reference stands for
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            // Well-formed UTF-8 goes out as it is; any other byte becomes
            // U+FFFD, so the page stays UTF-8 whatever a log holds.
            size_t bad = 0;
            const size_t len = Utf8SequenceAt(text, i, &bad);
            if (len != 0) {
                i += len - 1;
                continue;
            }
            ref = "\xEF\xBF\xBD";
            skip = bad;
        } else {
            switch (c) {
                case '&':
                    ref = "&amp;";
                    break;
                case '<':
                    ref = "&lt;";
                    break;
                case '>':
                    ref = "&gt;";
                    break;
                case '"':
                    ref = "&quot;";
                    break;
                case '\'':
                    ref = "&#39;";
                    break;
                default:
                    continue;
            }
        }
        if (i > run) fwrite(text.data() + run, 1, i - run, stream);
        fputs(ref, stream);
        i += skip - 1;
        run = i + 1;
    }
    if (text.size() > run) fwrite(text.data() + run, 1, text.size() - run, stream);
}

void WriteEscaped(std::string_view text) { WriteEscapedTo(Out(), text); }

bool IsLinkableUrl(std::string_view url) {
    if (!url.empty() && url[0] == '/') return url.size() < 2 || (url[1] != '/' && url[1] != '\\');
    return StartsWithNoCase(url, "http://") || StartsWithNoCase(url, "https://") ||
           StartsWithNoCase(url, "ftp://");
}

void WriteLinkOrText(std::string_view target, std::string_view text) {
    if (IsLinkableUrl(target)) {
        fprintf(Out(), "<a href=\"");
        WriteEscaped(target);
        fprintf(Out(), "\" target=\"_blank\">");
        WriteEscaped(text);
        fprintf(Out(), "</a>");
    } else {
        WriteEscaped(text);
    }
}
