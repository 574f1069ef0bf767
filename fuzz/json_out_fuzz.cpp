// Fuzz target: the JSON string and CSV field escaping.
//
// Any bytes become a JSON string literal that holds no raw control
// character, no raw '<', '>' or '&', only well-formed UTF-8 and is closed
// by its only unescaped quote; and a CSV field that is well-formed UTF-8,
// holds no control character but tab, CR and LF, and never begins with a
// formula character.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/json_out.h"

namespace {

bool WellFormedUtf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        size_t n = c < 0x80             ? 1
                   : (c & 0xE0) == 0xC0 ? 2
                   : (c & 0xF0) == 0xE0 ? 3
                   : (c & 0xF8) == 0xF0 ? 4
                                        : 0;
        if (n == 0 || i + n > text.size()) return false;
        uint32_t value = n == 1 ? c : c & (0x7F >> n);
        for (size_t k = 1; k < n; ++k) {
            const unsigned char b = static_cast<unsigned char>(text[i + k]);
            if ((b & 0xC0) != 0x80) return false;
            value = (value << 6) | (b & 0x3F);
        }
        static const uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (value < kMin[n] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            return false;
        i += n;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    const std::string json = JsonQuoted(input);
    if (json.size() < 2 || json.front() != '"' || json.back() != '"') __builtin_trap();
    if (!WellFormedUtf8(json)) __builtin_trap();
    for (size_t i = 1; i + 1 < json.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(json[i]);
        if (c < 0x20 || c == 0x7F || c == '<' || c == '>' || c == '&') __builtin_trap();
        if (c == '\\') {
            ++i;  // the escaped character
        } else if (c == '"') {
            __builtin_trap();
        }
    }

    const std::string csv = CsvField(input);
    if (!WellFormedUtf8(csv)) __builtin_trap();
    const std::string_view body = csv.size() >= 2 && csv.front() == '"'
                                      ? std::string_view(csv).substr(1, csv.size() - 2)
                                      : std::string_view(csv);
    if (!body.empty() && (body[0] == '=' || body[0] == '+' || body[0] == '-' || body[0] == '@'))
        __builtin_trap();
    for (const char ch : body) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if ((c < 0x20 && c != '\t' && c != '\r' && c != '\n') || c == 0x7F) __builtin_trap();
    }
    return 0;
}
