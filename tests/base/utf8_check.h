// A plain decoder that tells whether bytes are well-formed UTF-8, written
// apart from the program's writers so that it can judge what they write.
// The unit and end-to-end tests and the agent fuzz target share it.
#pragma once

#include <cstddef>
#include <string_view>

namespace tw_test {

// True when text is a sequence of whole UTF-8 characters: no stray or
// missing continuation bytes, no overlong form, no surrogate and nothing
// past U+10FFFF.
inline bool IsWellFormedUtf8(std::string_view text) {
    static const unsigned kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = text[i];
        const int n = c < 0x80         ? 1
                      : (c >> 5) == 6  ? 2
                      : (c >> 4) == 14 ? 3
                      : (c >> 3) == 30 ? 4
                                       : 0;
        if (n == 0 || i + n > text.size()) return false;
        unsigned cp = n == 1 ? c : c & (0x7F >> n);
        for (int k = 1; k < n; ++k) {
            const unsigned char d = text[i + k];
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += n;
    }
    return true;
}

}  // namespace tw_test
