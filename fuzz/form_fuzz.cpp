// Fuzz target: a form body through the intake and the parameter table.
//
// The input is the body of a POSTed form. It is read through ReadFormBody
// (from a memory stream, with a claimed length that is either the body's
// own or 10^12 when the first byte is odd), split pair by pair as the entry
// point does, decoded, joined and applied with CompareParam as form pairs;
// the same pairs are then applied as account items. Bodies with few pairs
// are also split in one go with parse_entries, which must give the same
// pairs when each has its "=". Finally CheckParams validates the result
// (its error pages end the input through the fuzz build's ServerError).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "params/param.h"

namespace {

constexpr size_t JOINED = sizeof(PairRecord::name) + sizeof(PairRecord::value) + 1;

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ReportSettings settings;
    CgiEnvironment env;
    tw_fuzz::ResetRun(settings, env);

    FILE* in = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (!in) return 0;
    int64_t claimed = (size > 0 && (data[0] & 1)) ? 1000000000000LL : static_cast<int64_t>(size);
    size_t length = 0;
    char* body = ReadFormBody(in, claimed, &length);
    std::fclose(in);
    if (!body) return 0;
    Check(length <= size && length <= MAX_FORM_BODY);

    std::vector<std::string> pairs;
    PairRecord record;
    char joined[JOINED];
    size_t start = 0;
    for (;;) {
        const void* amp = std::memchr(body + start, '&', length - start);
        size_t end = amp ? static_cast<size_t>(static_cast<const char*>(amp) - body) : length;
        parse_entries(&record, body + start, end - start);
        decode(record.name);
        decode(record.value);
        snprintf(joined, sizeof joined, "%s=%s", record.name, record.value);
        pairs.emplace_back(joined);
        CompareParam(joined, settings, env, PARAM_FROM_FORM, LEVEL_FORM);
        if (!amp) break;
        start = end + 1;
    }

    // The whole-body split of the same bytes gives the same pairs, as long
    // as every pair has its "=" (in a name, parse_entries keeps an "&" as a
    // character, while the entry point starts a new pair at every "&").
    size_t records = 1;
    bool everyPairHasValue = true;
    bool seenEq = false;
    for (size_t i = 0; i < length; ++i) {
        if (body[i] == '=') seenEq = true;
        if (body[i] == '&') {
            ++records;
            everyPairHasValue &= seenEq;
            seenEq = false;
        }
    }
    if (records <= 64 && everyPairHasValue) {
        std::vector<PairRecord> all(records);
        int n = parse_entries(all.data(), body, length);
        Check(n == static_cast<int>(records));
        for (int i = 0; i < n; ++i) {
            decode(all[i].name);
            decode(all[i].value);
            snprintf(joined, sizeof joined, "%s=%s", all[i].name, all[i].value);
            Check(pairs[i] == joined);
        }
    }
    std::free(body);

    // A form may never point the configuration or summary file elsewhere.
    Check(std::strchr(settings.ConfigFile, '/') == nullptr);
    Check(std::strchr(settings.Summary, '/') == nullptr);

    for (const std::string& p : pairs)
        CompareParam(p.c_str(), settings, env, PARAM_FROM_ACCOUNT, LEVEL_ACCOUNT);
    try {
        CheckParams(env, settings);
    } catch (const tw_fuzz::FuzzServerError&) {
    }
    tw_fuzz::EndRun(settings);
    return 0;
}
