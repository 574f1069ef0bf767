#include "base/text_lines.h"

namespace {

bool Refill(TextLines& t) {
    t.pos = 0;
    t.end = t.file ? std::fread(t.block, 1, sizeof t.block, t.file) : 0;
    return t.end > 0;
}

// The next byte of the file, or -1 at its end.
int NextByte(TextLines& t) {
    if (t.pos >= t.end && !Refill(t)) return -1;
    return static_cast<unsigned char>(t.block[t.pos++]);
}

int PeekByte(TextLines& t) {
    if (t.pos >= t.end && !Refill(t)) return -1;
    return static_cast<unsigned char>(t.block[t.pos]);
}

}  // namespace

void StartTextLines(TextLines& lines, FILE* file) {
    lines.file = file;
    lines.pos = 0;
    lines.end = 0;
}

size_t ReadTextLine(TextLines& t, char* line, size_t cap) {
    size_t len = 0;
    if (cap == 0) return 0;
    line[0] = '\0';
    int c;
    while ((c = PeekByte(t)) == '\r' || c == '\n') ++t.pos;
    for (;;) {
        c = NextByte(t);
        if (c < 0 || c == '\r' || c == '\n') break;
        if (len == cap - 1) {
            // The line is cut here; its rest is skipped up to its end.
            do {
                c = NextByte(t);
            } while (c >= 0 && c != '\r' && c != '\n');
            break;
        }
        line[len++] = static_cast<char>(c);
    }
    line[len] = '\0';
    return len;
}
