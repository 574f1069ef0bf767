// Bounded text helpers shared by every module.
//
// Fixed-size texts are filled only through CopyText and AppendText, which cut
// what does not fit, so truncation is the only thing that can happen to them.
// Numbers from outside are read with ParseInt, which follows the C library's
// atoi rules (leading blanks, a sign, digits up to the first non-digit, 0 when
// there are none) but saturates instead of overflowing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

/// Copies src into dst[0..cap-1], cut to cap-1 characters, always terminated.
void CopyTextN(char* dst, size_t cap, std::string_view src);
/// Appends src to the terminated text in dst[0..cap-1], cut to fit.
void AppendTextN(char* dst, size_t cap, std::string_view src);

template <size_t N>
inline void CopyText(char (&dst)[N], std::string_view src) {
    CopyTextN(dst, N, src);
}
template <size_t N>
inline void AppendText(char (&dst)[N], std::string_view src) {
    AppendTextN(dst, N, src);
}

/// atoi rules, saturating at the int32 limits. A null text gives 0.
int32_t ParseInt(const char* text);
/// atol rules for a 64-bit result, saturating. A null text gives 0.
int64_t ParseLong(const char* text);

/// Letter-case-blind comparisons (ASCII only).
bool EqualsNoCase(std::string_view a, std::string_view b);
bool StartsWithNoCase(std::string_view text, std::string_view prefix);
/// Case-blind strcmp-like ordering of two ASCII texts.
int CompareNoCase(std::string_view a, std::string_view b);

inline unsigned char LowerAscii(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}
inline bool IsDigitChar(unsigned char c) { return c >= '0' && c <= '9'; }
