// UTF-8 sequences; see utf8.h.
#include "base/utf8.h"

size_t Utf8SequenceAt(std::string_view text, size_t i, size_t* bad) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) return 1;
    size_t need = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 3;
        // After E0 a second byte below A0 would be overlong: E0 9F BF would spell U+07FF, which
        // fits in two bytes. After ED, anything above 9F would spell a surrogate.
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        if (bad) *bad = 1;
        return 0;
    }
    size_t k = 1;
    for (; k < need && i + k < text.size(); ++k) {
        const unsigned char c = byte(i + k);
        const bool ok = k == 1 ? (c >= low && c <= high) : (c >= 0x80 && c <= 0xBF);
        if (!ok) break;
    }
    if (k == need) return need;
    // k counts the lead byte and the continuation bytes accepted before the failure: E2 82 41
    // gives 2, leaving the 41 to be examined on its own.
    if (bad) *bad = k;
    return 0;
}
