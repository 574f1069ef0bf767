// Fuzz target: search-engine recognition and phrase extraction.
//
// The input is a referrer (cut at its first NUL, and at 243 characters as a
// log field is); the text after the NUL, if any, is also tried as a query
// key for parseQuery. The phrase found must lie inside the work buffer and
// the engine must be one of the table's.
#include <cstring>
#include <string>

#include "analysis/search.h"
#include "base/text.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tw_fuzz::ResetRunState();
    std::string referrer;
    std::string_view rest;
    tw_fuzz::SplitAtNul(data, size, referrer, rest, TEXT_KEY - 1);
    if (referrer.empty() && rest.size() == size) referrer.assign(rest.substr(0, TEXT_KEY - 1));
    std::string key(rest.substr(0, TEXT_KEY - 1));
    key.resize(std::strlen(key.c_str()));

    char work[TEXT_KEY];
    int engine = -1;
    const char* phrase = nullptr;
    if (ExtractSearchPhrase(referrer.c_str(), work, engine, phrase)) {
        if (engine < 0 || engine >= SEARCH_ENGINE_COUNT) __builtin_trap();
        if (phrase < work || phrase >= work + sizeof work) __builtin_trap();
        if (std::memchr(phrase, '\0', work + sizeof work - phrase) == nullptr) __builtin_trap();
    }
    char text[TEXT_KEY];
    for (const char* k : {"q", "p", "MT", key.c_str()}) {
        CopyText(text, referrer);
        size_t before = std::strlen(text);
        if (parseQuery(text, k) && std::strlen(text) > before) __builtin_trap();
    }
    return 0;
}
