// The wildcard matcher as it was before the pattern was compiled into an
// automaton: a memoised recursion over (text position, pattern position,
// inside a group or not). Kept here, unchanged in what it computes, as the
// reference the compiled matcher is compared with on random patterns and
// texts, and as the baseline of the matcher benchmark.
#include "tally/pattern_reference.h"

#include <cstdlib>
#include <cstring>

#include "base/text.h"

namespace reference {

namespace {

constexpr int MATCH = 1;
constexpr int NO_MATCH = 0;
constexpr int ABORT = -1;

// Memo cells store (stamp << 2) | code; a stale stamp means "not known".
constexpr uint32_t CODE_NO_MATCH = 1;
constexpr uint32_t CODE_ABORT = 2;
constexpr uint32_t STAMP_LIMIT = 1u << 29;
// Above this many cells the memo is not used (never for URLs and find
// patterns of the sizes a log and a form can give).
constexpr uint64_t MEMO_MAX_CELLS = 1ull << 26;

// The analysis of the pattern last seen.
char* mpPattern = nullptr;
int32_t mPatternLen = -1;
int32_t* mpNextStop = nullptr;  // per position: next | or ) at its level, -1 if none
int32_t* mpResumeAt = nullptr;  // per | position: where matching goes on after it

uint32_t* mpMemo = nullptr;
uint64_t mMemoCells = 0;
uint32_t mStamp = 0;

uint64_t mSteps = 0;

struct Match {
    const char* text;
    int32_t n;
    const char* pat;
    int32_t m;
    bool fold;
    uint32_t* memo;  // null: no memo for this match
    uint32_t stamp;
};

[[noreturn]] void OutOfMemory() { std::abort(); }

void* AllocOrExit(size_t count, size_t size) {
    void* block = std::calloc(count, size);
    if (block == nullptr) OutOfMemory();
    return block;
}

// Works out the group structure of pattern (length m). With D(j) the count
// of ( minus ) before position j, the alternative starting at q ends at the
// first j >= q with D(j) == D(q) holding | or ); and after a | at i the
// group's ) is the first j > i with D(j) == D(i) holding ).
void Analyse(const char* pattern, int32_t m) {
    if (mPatternLen == m && std::memcmp(mpPattern, pattern, static_cast<size_t>(m)) == 0) return;
    std::free(mpPattern);
    std::free(mpNextStop);
    std::free(mpResumeAt);
    const size_t slots = static_cast<size_t>(m) + 1;
    mpPattern = static_cast<char*>(AllocOrExit(slots, 1));
    std::memcpy(mpPattern, pattern, static_cast<size_t>(m));
    mPatternLen = m;
    mpNextStop = static_cast<int32_t*>(AllocOrExit(slots, sizeof(int32_t)));
    mpResumeAt = static_cast<int32_t*>(AllocOrExit(slots, sizeof(int32_t)));
    auto* depth = static_cast<int32_t*>(AllocOrExit(slots, sizeof(int32_t)));
    const size_t levels = 2 * slots + 1;
    auto* stop_at = static_cast<int32_t*>(AllocOrExit(levels, sizeof(int32_t)));
    auto* close_at = static_cast<int32_t*>(AllocOrExit(levels, sizeof(int32_t)));
    for (size_t i = 0; i < levels; ++i) stop_at[i] = close_at[i] = -1;

    int32_t d = 0;
    for (int32_t j = 0; j < m; ++j) {
        depth[j] = d;
        if (pattern[j] == '(') ++d;
        if (pattern[j] == ')') --d;
    }
    depth[m] = d;
    mpNextStop[m] = -1;
    mpResumeAt[m] = m;
    for (int32_t j = m - 1; j >= 0; --j) {
        const size_t level = static_cast<size_t>(depth[j] + m + 1);
        const char c = pattern[j];
        mpResumeAt[j] = m;
        if (c == '|') {
            int32_t close = close_at[level];
            int32_t r = m;
            if (close >= 0) {
                r = close + 1;
                while (r < m && pattern[r] == ')') ++r;
                if (r < m && pattern[r] == '|') r = mpResumeAt[r];
            }
            mpResumeAt[j] = r;
        }
        if (c == '|' || c == ')') stop_at[level] = j;
        if (c == ')') close_at[level] = j;
        mpNextStop[j] = stop_at[level];
    }
    std::free(depth);
    std::free(stop_at);
    std::free(close_at);
}

uint32_t* MemoFor(int32_t n, int32_t m) {
    const uint64_t cells = (static_cast<uint64_t>(n) + 1) * (static_cast<uint64_t>(m) + 1) * 2;
    if (cells > MEMO_MAX_CELLS) return nullptr;
    if (cells > mMemoCells) {
        std::free(mpMemo);
        mpMemo = static_cast<uint32_t*>(AllocOrExit(cells, sizeof(uint32_t)));
        mMemoCells = cells;
        mStamp = 0;
    }
    if (++mStamp >= STAMP_LIMIT) {
        std::memset(mpMemo, 0, mMemoCells * sizeof(uint32_t));
        mStamp = 1;
    }
    return mpMemo;
}

uint32_t* Cell(const Match& mt, int32_t t, int32_t p, bool in_group) {
    const uint64_t index = ((static_cast<uint64_t>(p) * (static_cast<uint64_t>(mt.n) + 1)) +
                            static_cast<uint64_t>(t)) *
                               2 +
                           (in_group ? 1 : 0);
    return mt.memo + index;
}

bool Known(const Match& mt, int32_t t, int32_t p, bool in_group, int* result) {
    if (mt.memo == nullptr) return false;
    const uint32_t value = *Cell(mt, t, p, in_group);
    if ((value >> 2) != mt.stamp) return false;
    *result = (value & 3) == CODE_ABORT ? ABORT : NO_MATCH;
    return true;
}

void Remember(const Match& mt, int32_t t, int32_t p, bool in_group, int result) {
    if (mt.memo == nullptr || result == MATCH) return;
    *Cell(mt, t, p, in_group) = (mt.stamp << 2) | (result == ABORT ? CODE_ABORT : CODE_NO_MATCH);
}

unsigned char Fold(const Match& mt, char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return mt.fold ? LowerAscii(u) : u;
}

// Whether the text character c is accepted by the set whose [ is at p;
// *end receives the position of its closing ] (or m when it has none, the
// set then running to the end of the pattern).
bool SetAccepts(const Match& mt, int32_t p, char c, int32_t* end) {
    int32_t i = p + 1;
    bool negated = false;
    if (i < mt.m && mt.pat[i] == '^') {
        negated = true;
        ++i;
    }
    const auto ch = static_cast<signed char>(Fold(mt, c));
    bool member = false;
    bool first = true;
    signed char prev = 0;
    while (i < mt.m) {
        const char pc = mt.pat[i];
        if (pc == ']' && !first) break;
        if (pc == '-' && !first && i + 1 < mt.m && mt.pat[i + 1] != ']') {
            // a range from the previous character; bounds compared as signed codes
            const auto hi = static_cast<signed char>(Fold(mt, mt.pat[i + 1]));
            if (prev <= ch && ch <= hi) member = true;
            prev = hi;
            i += 2;
            continue;
        }
        const auto here = static_cast<signed char>(Fold(mt, pc));
        if (here == ch) member = true;
        prev = here;
        first = false;
        ++i;
    }
    *end = i;
    return member != negated;
}

int Eval(const Match& mt, int32_t t, int32_t p, bool in_group);

// * at p tried from text position t: the first non-zero result of the rest
// of the pattern at t, t+1, ..., n; an abort when there is none.
int Star(const Match& mt, int32_t t, int32_t p, bool in_group) {
    int32_t rest = p;
    while (rest < mt.m && mt.pat[rest] == '*') ++rest;
    if (rest == mt.m) return MATCH;
    int result = ABORT;
    int32_t u = t;
    for (; u <= mt.n; ++u) {
        ++mSteps;
        if (u > t && Known(mt, u, p, in_group, &result)) break;
        result = Eval(mt, u, rest, in_group);
        if (result != NO_MATCH) break;
    }
    if (u > mt.n) result = ABORT;
    // Every start between t and u has the same first non-zero result.
    for (int32_t s = t + 1; s <= u && s <= mt.n; ++s) Remember(mt, s, p, in_group, result);
    return result;
}

// The group whose ( is at p, at text position t.
int Group(const Match& mt, int32_t t, int32_t p) {
    int32_t alt = p + 1;
    for (;;) {
        ++mSteps;
        // An abort inside an alternative fails that alternative only.
        if (Eval(mt, t, alt, true) == MATCH) return MATCH;
        const int32_t stop = alt <= mt.m ? mpNextStop[alt] : -1;
        if (stop < 0) return ABORT;  // the pattern ended inside the group
        if (mt.pat[stop] == ')') return NO_MATCH;
        alt = stop + 1;
    }
}

// The pattern from p against the text from t; entry is where this walk
// began (a * or ( met there is worked out here, elsewhere through Eval).
int Walk(const Match& mt, int32_t t, int32_t p, bool in_group) {
    const int32_t entry = p;
    if (p == mt.m) return t == mt.n ? MATCH : NO_MATCH;
    for (;;) {
        ++mSteps;
        const char c = mt.pat[p];
        if (c == ')') {
            if (!in_group) return ABORT;
            while (p < mt.m && mt.pat[p] == ')') ++p;
            if (p == mt.m) return t == mt.n ? MATCH : NO_MATCH;
            // Many alternatives lead here: share the work from this point.
            return Eval(mt, t, p, in_group);
        }
        if (c == '|') {
            // This alternative matched so far: go on after the group.
            if (!in_group) return ABORT;
            p = mpResumeAt[p];
            if (p == mt.m) return t == mt.n ? MATCH : NO_MATCH;
            return Eval(mt, t, p, in_group);
        }
        if (t == mt.n && c != '*' && c != '(') return ABORT;
        switch (c) {
            case '?':
                break;
            case '(':
                return p == entry ? Group(mt, t, p) : Eval(mt, t, p, in_group);
            case '*':
                return p == entry ? Star(mt, t, p, in_group) : Eval(mt, t, p, in_group);
            case '[': {
                int32_t end = p;
                if (!SetAccepts(mt, p, mt.text[t], &end)) return NO_MATCH;
                p = end;
                break;
            }
            case '\\':
                ++p;  // a \ at the very end compares the terminator: no match
                if (Fold(mt, mt.pat[p]) != Fold(mt, mt.text[t])) return NO_MATCH;
                break;
            default:
                if (Fold(mt, c) != Fold(mt, mt.text[t])) return NO_MATCH;
                break;
        }
        ++t;
        if (p < mt.m) ++p;
        if (p == mt.m) return t == mt.n ? MATCH : NO_MATCH;
    }
}

int Eval(const Match& mt, int32_t t, int32_t p, bool in_group) {
    int result = NO_MATCH;
    if (Known(mt, t, p, in_group, &result)) return result;
    result = Walk(mt, t, p, in_group);
    Remember(mt, t, p, in_group, result);
    return result;
}

int32_t Length(const char* s) {
    const size_t len = std::strlen(s);
    return len > INT32_MAX / 4 ? INT32_MAX / 4 : static_cast<int32_t>(len);
}

int Run(const char* text, const char* pattern, bool fold) {
    mSteps = 0;
    if (text == nullptr) text = "";
    if (pattern == nullptr) pattern = "";
    Match mt;
    mt.text = text;
    mt.n = Length(text);
    mt.pat = pattern;
    mt.m = Length(pattern);
    mt.fold = fold;
    Analyse(pattern, mt.m);
    mt.memo = MemoFor(mt.n, mt.m);
    mt.stamp = mStamp;
    return Eval(mt, 0, 0, false);
}

int Wildmat(const char* pattern, const char* text, bool fold) {
    if (pattern != nullptr && pattern[0] == '*' && pattern[1] == '\0') {
        mSteps = 0;
        return 0;
    }
    return Run(text, pattern, fold) == MATCH ? 0 : 1;
}

}  // namespace

int DoMatch(const char* text, const char* pattern) { return Run(text, pattern, false); }

int DoMatchFolded(const char* text, const char* pattern) { return Run(text, pattern, true); }

int super_wildmat(const char* pattern, const char* text) { return Wildmat(pattern, text, false); }

int super_wildmati(const char* pattern, const char* text) { return Wildmat(pattern, text, true); }

}  // namespace reference
