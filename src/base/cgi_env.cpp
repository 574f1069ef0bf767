// URL decoding of form fields and logged texts.
#include "base/cgi_env.h"

namespace {

int HexValue(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// Works without a second buffer: each step writes one byte and reads one to three, so the write
// position never passes the read position.
void decode(char* text) {
    if (!text || !*text) return;
    unsigned char* r = reinterpret_cast<unsigned char*>(text);
    unsigned char* w = r;
    while (*r) {
        if (*r == '+') {
            *w++ = ' ';
            ++r;
        } else if (*r == '%') {
            int hi = HexValue(r[1]);
            // The second digit is read only after a valid first one; in a text ending in "%", r[1]
            // is the terminator and r[2] lies past it.
            int lo = hi >= 0 ? HexValue(r[2]) : -1;
            if (hi >= 0 && lo >= 0) {
                *w++ = static_cast<unsigned char>(hi * 16 + lo);
                r += 3;
            } else if (r[1] == '%') {
                *w++ = '%';
                r += 2;
            } else {
                *w++ = '%';
                ++r;
            }
        } else {
            *w++ = *r++;
        }
    }
    *w = '\0';
}
