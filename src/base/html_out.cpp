#include "base/html_out.h"

#include "base/text.h"

namespace {
FILE* mpOut = nullptr;
}

FILE* Out() { return mpOut ? mpOut : stdout; }

void SetOut(FILE* stream) { mpOut = stream; }

void WriteEscapedTo(FILE* stream, std::string_view text) {
    size_t run = 0;  // start of the pending run of plain characters
    for (size_t i = 0; i < text.size(); ++i) {
        const char* ref = nullptr;
        switch (text[i]) {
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
        if (i > run) fwrite(text.data() + run, 1, i - run, stream);
        fputs(ref, stream);
        run = i + 1;
    }
    if (text.size() > run) fwrite(text.data() + run, 1, text.size() - run, stream);
}

void WriteEscaped(std::string_view text) { WriteEscapedTo(Out(), text); }

bool IsLinkableUrl(std::string_view url) {
    if (url.size() >= 1 && url[0] == '/')
        return url.size() < 2 || (url[1] != '/' && url[1] != '\\');
    return StartsWithNoCase(url, "http://") || StartsWithNoCase(url, "https://") ||
           StartsWithNoCase(url, "ftp://");
}
