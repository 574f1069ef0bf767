// Wildcard matcher with alternation groups, compiled into a lazy automaton.
//
// The match is a function V(t, p, g) of the text position t, the pattern
// position p and whether a group is open (g), with three outcomes: match,
// no match, abort. Every rule of the language moves forward: V(t, p, g)
// depends only on V at the same t and a later p (a group's alternatives,
// the rest after a ) or a matched alternative, the rest after a *) or on V
// at t + 1 (a character consumed, a * that skips one more). So the whole
// column S(t) = V(t, ., .) is a function of the text character at t and the
// column S(t + 1), and the column after the last character is fixed: the
// match reads the text once from its end to its start, column by column,
// and the answer is V(0, 0, false). That is a deterministic automaton whose
// states are columns; it is built lazily, each column met is interned and
// each transition worked out at most once, so after the first few URLs a
// step is one table look-up per character, whatever the pattern. A * is
// "the first outcome other than no match from here on", which is exactly
// V(t, rest, g) when that is not "no match", else the *'s own V(t + 1).
//
// The automaton is kept while the same pattern (and case rule) comes back,
// which is the normal case: one find pattern against every URL of a log.
// Its memory is bounded; when the bound is reached the states are dropped
// and built again as they are met, so the cost of a match stays linear in
// the text's length, at worst with a factor of the pattern's length.
//
// Bytes that every test of the pattern treats alike share one input class,
// so the transition table has one column per class rather than per byte.
// Case-blind matching folds the pattern's and the text's letters (ASCII) in
// every test, which gives the results of matching lower-cased copies
// without making them (no structural character is a letter).
#include "tally/pattern.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/text.h"

namespace {

// Cell values: the outcome of V.
constexpr uint8_t NO_MATCH = 0;
constexpr uint8_t MATCH = 1;
constexpr uint8_t ABORT = 2;

// What the pattern has at a position.
enum Kind : uint8_t {
    KIND_END,    // past the last character
    KIND_CLOSE,  // )
    KIND_BAR,    // |
    KIND_GROUP,  // (
    KIND_STAR,   // *
    KIND_TEST,   // ?, [set], \x or a plain character: one text character
    KIND_NEVER,  // \ as the last character: matches no text character
};

// Above this many bytes of states and transitions the automaton starts over.
constexpr size_t STATE_MEMORY_LIMIT = 16u << 20;
size_t mStateMemoryLimit = STATE_MEMORY_LIMIT;

struct Position {
    Kind kind;
    int32_t next;      // CLOSE: the first position after the )s; BAR: where
                       // matching goes on; STAR: the rest after the *s;
                       // TEST: the position after a matched character
    int32_t test;      // TEST: index of its byte mask
    int32_t altBegin;  // GROUP: its alternatives' starts, alts[altBegin..altEnd)
    int32_t altEnd;
    uint8_t failed;  // GROUP: the outcome when no alternative matches
};

struct Automaton {
    std::string pattern;
    bool valid = false;
    int32_t m = 0;
    std::vector<Position> pos;  // m + 1 entries
    std::vector<int32_t> alts;
    uint8_t byteClass[256] = {};
    unsigned char classByte[256] = {};  // one byte of each class
    int32_t classes = 0;
    std::vector<uint64_t> masks;  // per test, 4 words: the 256 bytes it accepts

    // Columns: two bit sets (match, abort) of 2 * (m + 1) cells each.
    size_t words = 0;
    std::vector<uint64_t> columns;  // words * 2 per state
    std::vector<int32_t> next;      // classes per state; -1: not worked out
    std::unordered_map<std::string, int32_t> index;
    int32_t endState = -1;
    std::vector<uint64_t> scratch;
};

// One automaton per case rule: a pass may match case-blind and exactly.
Automaton mAutomata[2];
uint64_t mSteps = 0;

unsigned char Fold(bool fold, unsigned char c) { return fold ? LowerAscii(c) : c; }

// Whether the set whose [ is at p accepts byte c (already folded when the
// match is case-blind); *end receives the position of its closing ] (or m
// when it has none, the set then running to the end of the pattern).
// Characters and range bounds compare as signed 8-bit codes.
bool SetAccepts(const char* pat, int32_t m, bool fold, int32_t p, unsigned char c, int32_t* end) {
    int32_t i = p + 1;
    bool negated = false;
    if (i < m && pat[i] == '^') {
        negated = true;
        ++i;
    }
    const auto ch = static_cast<signed char>(c);
    bool member = false;
    bool first = true;
    signed char prev = 0;
    while (i < m) {
        const char pc = pat[i];
        if (pc == ']' && !first) break;
        if (pc == '-' && !first && i + 1 < m && pat[i + 1] != ']') {
            const auto hi =
                static_cast<signed char>(Fold(fold, static_cast<unsigned char>(pat[i + 1])));
            if (prev <= ch && ch <= hi) member = true;
            prev = hi;
            i += 2;
            continue;
        }
        const auto here = static_cast<signed char>(Fold(fold, static_cast<unsigned char>(pc)));
        if (here == ch) member = true;
        prev = here;
        first = false;
        ++i;
    }
    *end = i;
    return member != negated;
}

// The group structure: with D(j) the count of ( minus ) before position j,
// the alternative starting at q ends at the first j >= q with D(j) == D(q)
// holding | or ) (nextStop); after a | at i matching goes on after the
// group's ), the first j > i with D(j) == D(i) holding ), past any further
// )s and any further alternatives of enclosing groups (resumeAt).
void GroupStructure(const char* pat, int32_t m, std::vector<int32_t>& nextStop,
                    std::vector<int32_t>& resumeAt) {
    const size_t slots = static_cast<size_t>(m) + 1;
    nextStop.assign(slots, -1);
    resumeAt.assign(slots, m);
    std::vector<int32_t> depth(slots, 0);
    const size_t levels = 2 * slots + 1;
    std::vector<int32_t> stopAt(levels, -1), closeAt(levels, -1);
    int32_t d = 0;
    for (int32_t j = 0; j < m; ++j) {
        depth[j] = d;
        if (pat[j] == '(') ++d;
        if (pat[j] == ')') --d;
    }
    depth[m] = d;
    for (int32_t j = m - 1; j >= 0; --j) {
        const size_t level = static_cast<size_t>(int64_t{depth[j]} + m + 1);
        const char c = pat[j];
        if (c == '|') {
            int32_t close = closeAt[level];
            int32_t r = m;
            if (close >= 0) {
                r = close + 1;
                while (r < m && pat[r] == ')') ++r;
                if (r < m && pat[r] == '|') r = resumeAt[r];
            }
            resumeAt[j] = r;
        }
        if (c == '|' || c == ')') stopAt[level] = j;
        if (c == ')') closeAt[level] = j;
        nextStop[j] = stopAt[level];
    }
}

void ResetStates(Automaton& a) {
    a.columns.clear();
    a.next.clear();
    a.index.clear();
    a.endState = -1;
}

void Compile(Automaton& a, const char* pattern, int32_t m, bool fold) {
    a.pattern.assign(pattern, static_cast<size_t>(m));
    a.m = m;
    a.valid = true;
    a.pos.assign(static_cast<size_t>(m) + 1, Position{KIND_END, m, -1, 0, 0, NO_MATCH});
    a.alts.clear();
    a.masks.clear();
    std::vector<int32_t> nextStop, resumeAt;
    GroupStructure(pattern, m, nextStop, resumeAt);

    auto addMask = [&](auto accepts) {
        const size_t at = a.masks.size();
        a.masks.resize(at + 4, 0);
        for (int c = 0; c < 256; ++c)
            if (accepts(static_cast<unsigned char>(c)))
                a.masks[at + (c >> 6)] |= uint64_t{1} << (c & 63);
        return static_cast<int32_t>(at / 4);
    };
    // The bytes equal to lit, which is folded already when the match is
    // case-blind: lit itself, and its capital when it is a letter.
    auto literalMask = [&](unsigned char lit) {
        const size_t at = a.masks.size();
        a.masks.resize(at + 4, 0);
        a.masks[at + (lit >> 6)] |= uint64_t{1} << (lit & 63);
        if (fold && lit >= 'a' && lit <= 'z') {
            const unsigned char upper = static_cast<unsigned char>(lit - 'a' + 'A');
            a.masks[at + (upper >> 6)] |= uint64_t{1} << (upper & 63);
        }
        return static_cast<int32_t>(at / 4);
    };
    for (int32_t p = 0; p < m; ++p) {
        Position& at = a.pos[p];
        const char c = pattern[p];
        switch (c) {
            case ')': {
                int32_t q = p;
                while (q < m && pattern[q] == ')') ++q;
                at = {KIND_CLOSE, q, -1, 0, 0, NO_MATCH};
                break;
            }
            case '|':
                at = {KIND_BAR, resumeAt[p], -1, 0, 0, NO_MATCH};
                break;
            case '(': {
                // The alternatives in the order they are tried, and what the
                // group gives when none matches: no match once its ) is
                // reached, an abort when the pattern ends first.
                at = {KIND_GROUP, m, -1, static_cast<int32_t>(a.alts.size()), 0, ABORT};
                int32_t alt = p + 1;
                for (;;) {
                    a.alts.push_back(alt);
                    const int32_t stop = alt <= m ? nextStop[alt] : -1;
                    if (stop < 0) break;
                    if (pattern[stop] == ')') {
                        at.failed = NO_MATCH;
                        break;
                    }
                    alt = stop + 1;
                }
                at.altEnd = static_cast<int32_t>(a.alts.size());
                break;
            }
            case '*': {
                int32_t q = p;
                while (q < m && pattern[q] == '*') ++q;
                at = {KIND_STAR, q, -1, 0, 0, NO_MATCH};
                break;
            }
            case '?':
                at = {KIND_TEST, p + 1, addMask([](unsigned char) { return true; }),
                      0,         0,     NO_MATCH};
                break;
            case '[': {
                int32_t end = p;
                SetAccepts(pattern, m, fold, p, 'a', &end);
                const int32_t after = end < m ? end + 1 : m;
                at = {KIND_TEST,
                      after,
                      addMask([&](unsigned char b) {
                          int32_t ignored = 0;
                          return SetAccepts(pattern, m, fold, p, Fold(fold, b), &ignored);
                      }),
                      0,
                      0,
                      NO_MATCH};
                break;
            }
            case '\\': {
                if (p + 1 == m) {
                    // The terminator is compared with a text character.
                    at = {KIND_NEVER, m, -1, 0, 0, NO_MATCH};
                    break;
                }
                const unsigned char lit = Fold(fold, static_cast<unsigned char>(pattern[p + 1]));
                at = {KIND_TEST, p + 2, literalMask(lit), 0, 0, NO_MATCH};
                break;
            }
            default: {
                const unsigned char lit = Fold(fold, static_cast<unsigned char>(c));
                at = {KIND_TEST, p + 1, literalMask(lit), 0, 0, NO_MATCH};
                break;
            }
        }
    }

    // Input classes: bytes with the same answer from every test. Each test
    // splits every class in two (accepted, not accepted), numbered anew.
    int32_t classOf[256] = {};
    int32_t count = 1;
    for (size_t at = 0; at < a.masks.size(); at += 4) {
        int32_t renumber[512];
        for (int32_t& r : renumber) r = -1;
        int32_t next = 0;
        for (int c = 0; c < 256; ++c) {
            const int bit = static_cast<int>((a.masks[at + (c >> 6)] >> (c & 63)) & 1);
            int32_t& to = renumber[2 * classOf[c] + bit];
            if (to < 0) to = next++;
            classOf[c] = to;
        }
        count = next;
    }
    a.classes = count;
    bool seen[256] = {};
    for (int c = 0; c < 256; ++c) {
        a.byteClass[c] = static_cast<uint8_t>(classOf[c]);
        if (!seen[classOf[c]]) {
            seen[classOf[c]] = true;
            a.classByte[classOf[c]] = static_cast<unsigned char>(c);
        }
    }

    a.words = (2 * (static_cast<size_t>(m) + 1) + 63) / 64;
    a.scratch.assign(2 * a.words, 0);
    ResetStates(a);
}

// Cell access in a column of two bit sets (match bits, then abort bits).
uint8_t Get(const uint64_t* column, size_t words, int32_t p, int g) {
    const size_t i = 2 * static_cast<size_t>(p) + static_cast<size_t>(g);
    const uint64_t bit = uint64_t{1} << (i & 63);
    if (column[i >> 6] & bit) return MATCH;
    if (column[words + (i >> 6)] & bit) return ABORT;
    return NO_MATCH;
}

void Set(uint64_t* column, size_t words, int32_t p, int g, uint8_t v) {
    const size_t i = 2 * static_cast<size_t>(p) + static_cast<size_t>(g);
    const uint64_t bit = uint64_t{1} << (i & 63);
    if (v == MATCH) column[i >> 6] |= bit;
    if (v == ABORT) column[words + (i >> 6)] |= bit;
}

// Works out the column at a text position into a.scratch: before the
// character of class cls with the column `after` following it, or, with
// after null, the column at the end of the text.
void Column(Automaton& a, const uint64_t* after, int32_t cls) {
    uint64_t* col = a.scratch.data();
    const size_t w = a.words;
    std::memset(col, 0, 2 * w * sizeof(uint64_t));
    const bool atEnd = after == nullptr;
    const unsigned char c = atEnd ? 0 : a.classByte[cls];
    const int32_t m = a.m;
    // The rest of the pattern is empty: a match exactly at the text's end.
    auto rest = [&](int32_t q, int g) -> uint8_t {
        if (q == m) return atEnd ? MATCH : NO_MATCH;
        return Get(col, w, q, g);
    };
    for (int32_t p = m; p >= 0; --p) {
        const Position& at = a.pos[p];
        for (int g = 0; g < 2; ++g) {
            ++mSteps;
            uint8_t v = NO_MATCH;
            switch (at.kind) {
                case KIND_END:
                    v = atEnd ? MATCH : NO_MATCH;
                    break;
                case KIND_CLOSE:
                case KIND_BAR:
                    v = g == 0 ? ABORT : rest(at.next, g);
                    break;
                case KIND_GROUP: {
                    // An abort inside an alternative fails that one only.
                    v = at.failed;
                    for (int32_t k = at.altBegin; k < at.altEnd; ++k) {
                        ++mSteps;
                        if (rest(a.alts[k], 1) == MATCH) {
                            v = MATCH;
                            break;
                        }
                    }
                    break;
                }
                case KIND_STAR: {
                    if (at.next == m) {
                        v = MATCH;
                        break;
                    }
                    const uint8_t here = Get(col, w, at.next, g);
                    if (here != NO_MATCH)
                        v = here;
                    else
                        v = atEnd ? ABORT : Get(after, w, p, g);
                    break;
                }
                case KIND_TEST:
                    if (atEnd) {
                        v = ABORT;
                    } else if ((a.masks[4 * static_cast<size_t>(at.test) + (c >> 6)] >> (c & 63)) &
                               1) {
                        v = Get(after, w, at.next, g);
                    }
                    break;
                case KIND_NEVER:
                    v = atEnd ? ABORT : NO_MATCH;
                    break;
            }
            Set(col, w, p, g, v);
        }
    }
}

size_t StateBytes(const Automaton& a) {
    return 2 * a.words * sizeof(uint64_t) + static_cast<size_t>(a.classes) * sizeof(int32_t) +
           2 * a.words * sizeof(uint64_t) + 64;  // the key copy and the map's own
}

// The state of the column in a.scratch, added when new.
int32_t Intern(Automaton& a) {
    std::string key(reinterpret_cast<const char*>(a.scratch.data()),
                    2 * a.words * sizeof(uint64_t));
    auto found = a.index.find(key);
    if (found != a.index.end()) return found->second;
    const auto id = static_cast<int32_t>(a.index.size());
    a.index.emplace(std::move(key), id);
    a.columns.insert(a.columns.end(), a.scratch.begin(), a.scratch.end());
    a.next.insert(a.next.end(), static_cast<size_t>(a.classes), -1);
    return id;
}

const uint64_t* ColumnOf(const Automaton& a, int32_t state) {
    return a.columns.data() + static_cast<size_t>(state) * 2 * a.words;
}

int32_t EndState(Automaton& a) {
    if (a.endState < 0) {
        Column(a, nullptr, 0);
        a.endState = Intern(a);
    }
    return a.endState;
}

int32_t Step(Automaton& a, int32_t state, unsigned char byte) {
    const int32_t cls = a.byteClass[byte];
    const size_t slot = static_cast<size_t>(state) * static_cast<size_t>(a.classes) + cls;
    int32_t to = a.next[slot];
    if (to >= 0) return to;
    Column(a, ColumnOf(a, state), cls);
    if ((a.index.size() + 1) * StateBytes(a) > mStateMemoryLimit) {
        // Start over with the new column as the only state.
        ResetStates(a);
        return Intern(a);
    }
    to = Intern(a);
    a.next[slot] = to;
    return to;
}

int32_t Length(const char* s) {
    const size_t len = std::strlen(s);
    return len > INT32_MAX / 4 ? INT32_MAX / 4 : static_cast<int32_t>(len);
}

int Run(const char* text, const char* pattern, bool fold) {
    mSteps = 0;
    if (text == nullptr) text = "";
    if (pattern == nullptr) pattern = "";
    const int32_t m = Length(pattern);
    Automaton& a = mAutomata[fold ? 1 : 0];
    if (!a.valid || a.m != m || std::memcmp(a.pattern.data(), pattern, static_cast<size_t>(m)) != 0)
        Compile(a, pattern, m, fold);
    const int32_t n = Length(text);
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    int32_t state = EndState(a);
    for (int32_t t = n - 1; t >= 0; --t) {
        ++mSteps;
        state = Step(a, state, bytes[t]);
    }
    switch (Get(ColumnOf(a, state), a.words, 0, 0)) {
        case MATCH:
            return 1;
        case ABORT:
            return -1;
        default:
            return 0;
    }
}

int Wildmat(const char* pattern, const char* text, bool fold) {
    if (pattern != nullptr && pattern[0] == '*' && pattern[1] == '\0') {
        mSteps = 0;
        return 0;
    }
    return Run(text, pattern, fold) == 1 ? 0 : 1;
}

}  // namespace

int DoMatch(const char* text, const char* pattern) { return Run(text, pattern, false); }

int super_wildmat(const char* pattern, const char* text) { return Wildmat(pattern, text, false); }

int super_wildmati(const char* pattern, const char* text) { return Wildmat(pattern, text, true); }

uint64_t pattern_last_steps() { return mSteps; }

void pattern_set_state_memory_limit(size_t bytes) {
    mStateMemoryLimit = bytes == 0 ? STATE_MEMORY_LIMIT : bytes;
}

void ResetPatternMatcher() {
    for (Automaton& a : mAutomata) a = Automaton{};
    mSteps = 0;
    mStateMemoryLimit = STATE_MEMORY_LIMIT;
}
