/*
 * Sends page text to one switchable stream, escaping markup characters and replacing malformed
 * UTF-8 on the way. WriteEscapedTo does the escaping in a single pass, and the other writers reach
 * it through the stream that Out() gives at that moment. The stream is process-wide state, so a
 * redirection lasts until the next SetOut.
 */
#include "base/html_out.h"

#include "base/text.h"
#include "base/utf8.h"

namespace {
FILE* mpOut = nullptr;
}

FILE* Out() { return mpOut ? mpOut : stdout; }

void SetOut(FILE* stream) { mpOut = stream; }

void WriteEscapedTo(FILE* stream, std::string_view text) {
    // Plain bytes are written in one block when a reference interrupts them. For "a<b" the '<' at
    // index 1 flushes "a", writes "&lt;" and moves run to 2; the final write sends "b".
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
                // The loop's own ++i steps over the last byte; run stays put, so the sequence
                // remains in the pending block.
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
    // A second '/' or '\' is refused because browsers read "//host" as an address on another host.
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
