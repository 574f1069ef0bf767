/*
 * Fixed-size text filling, decimal parsing and ASCII case-blind comparison. Appending finds the
 * end of the existing text and hands the remaining room to the copy, so both cut in the same way.
 * The two public parsers share one digit loop and differ only in the limits they pass to it.
 */
#include "base/text.h"

#include <cstring>
#include <limits>

void CopyTextN(char* dst, size_t cap, std::string_view src) {
    if (cap == 0) return;
    size_t n = src.size() < cap - 1 ? src.size() : cap - 1;
    // memmove allows src to overlap dst, and the test skips an empty view, whose data may be null.
    if (n) std::memmove(dst, src.data(), n);
    dst[n] = '\0';
}

void AppendTextN(char* dst, size_t cap, std::string_view src) {
    if (cap == 0) return;
    size_t have = strnlen(dst, cap);
    if (have >= cap) {  // not terminated: repair rather than run off
        dst[cap - 1] = '\0';
        return;
    }
    CopyTextN(dst + have, cap - have, src);
}

namespace {

int64_t ParseSaturating(const char* text, int64_t lo, int64_t hi) {
    if (!text) return 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    bool neg = false;
    if (*p == '+' || *p == '-') {
        neg = (*p == '-');
        ++p;
    }
    int64_t v = 0;
    for (; IsDigitChar(*p); ++p) {
        int d = *p - '0';
        if (!neg) {
            // Testing before multiplying keeps v in range. With hi 2147483647 and v 214748364, a 7
            // passes because (hi - 7) / 10 is 214748364, but an 8 gives 214748363 and returns hi.
            if (v > (hi - d) / 10) return hi;
            v = v * 10 + d;
        } else {
            // Negative numbers are built downwards, so lo is reached exactly; its magnitude does
            // not fit as a positive value.
            if (v < (lo + d) / 10) return lo;
            v = v * 10 - d;
        }
    }
    return v;
}

}  // namespace

int32_t ParseInt(const char* text) {
    return static_cast<int32_t>(ParseSaturating(text, std::numeric_limits<int32_t>::min(),
                                                std::numeric_limits<int32_t>::max()));
}

int64_t ParseLong(const char* text) {
    return ParseSaturating(text, std::numeric_limits<int64_t>::min(),
                           std::numeric_limits<int64_t>::max());
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    return true;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

int CompareNoCase(std::string_view a, std::string_view b) {
    size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        int ca = LowerAscii(a[i]), cb = LowerAscii(b[i]);
        if (ca != cb) return ca - cb;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}
