// Fuzz target: the needs of user-agent patterns against PCRE2's own answer.
//
// The input is split at its first NUL byte into a pattern (compiled
// case-blind when its first byte is odd) and a subject (without a NUL, the
// pattern is empty).
// When the pattern compiles and matches the subject, the subject must meet
// the pattern's needs: a pattern passed over for texts an agent lacks must
// never be one that matches it. Reading the needs must not crash or hang
// on any pattern, compiled or not.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <string>

#include "analysis/agent_prefilter.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string pattern;
    std::string_view subject;
    tw_fuzz::SplitAtNul(data, size, pattern, subject, 4096);
    const bool caseless = !pattern.empty() && (static_cast<unsigned char>(pattern[0]) & 1) != 0;
    NeedSet set;
    uint32_t count = 0;
    const uint32_t first = AddPatternNeeds(pattern, caseless, set, count);
    IndexNeeds(set);
    static PreparedAgent prepared;
    PrepareAgent(prepared, set, subject);
    const bool meets = MeetsNeeds(first, count, prepared);

    int error = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                     caseless ? PCRE2_CASELESS : 0, &error, &offset, nullptr);
    if (!code) return 0;
    pcre2_match_context* context = pcre2_match_context_create(nullptr);
    pcre2_set_match_limit(context, 100000);
    pcre2_match_data* match = pcre2_match_data_create(10, nullptr);
    const int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(),
                               0, 0, match, context);
    pcre2_match_data_free(match);
    pcre2_match_context_free(context);
    pcre2_code_free(code);
    if (rc > 0 && !meets) __builtin_trap();
    return 0;
}
