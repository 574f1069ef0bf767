// Fuzz target: the wildcard matcher, pattern and text.
//
// The input is split at its first NUL byte into the pattern and the text
// (without a NUL, at its middle). Both matchers run; the case-blind one must
// agree with the exact one run on lower-cased copies, which is how it is
// defined, and both must agree with the memoised recursion the compiled
// matcher replaced (on texts of up to 300 characters, where it is quick).
#include <algorithm>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "tally/pattern.h"
#include "tally/pattern_reference.h"

namespace {

std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tw_fuzz::ResetRunState();
    std::string pattern;
    std::string_view rest;
    tw_fuzz::SplitAtNul(data, size, pattern, rest, 4096);
    std::string text;
    if (pattern.empty() && rest.size() == size) {
        const char* p = reinterpret_cast<const char*>(data);
        pattern.assign(p, size / 2);
        text.assign(p + size / 2, size - size / 2);
    } else {
        text.assign(rest.data(), rest.size());
    }
    // Texts end at their first NUL, as C texts do. A find pattern holds at
    // most 243 characters and a URL at most a log line's 1535.
    pattern.resize(std::min<size_t>(std::strlen(pattern.c_str()), 243));
    text.resize(std::min<size_t>(std::strlen(text.c_str()), 1535));

    int exact = super_wildmat(pattern.c_str(), text.c_str());
    int blind = super_wildmati(pattern.c_str(), text.c_str());
    int folded = super_wildmat(Lower(pattern).c_str(), Lower(text).c_str());
    if (exact != 0 && exact != 1) __builtin_trap();
    if (blind != folded) __builtin_trap();
    if (pattern == "*" && exact != 0) __builtin_trap();
    if (text.size() <= 300) {
        if (DoMatch(text.c_str(), pattern.c_str()) !=
            reference::DoMatch(text.c_str(), pattern.c_str()))
            __builtin_trap();
        if (blind != reference::super_wildmati(pattern.c_str(), text.c_str())) __builtin_trap();
    }
    return 0;
}
