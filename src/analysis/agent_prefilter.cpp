// Needs of user-agent patterns; see agent_prefilter.h.
//
// The pattern is read by recursive descent: an alternation is sequences
// split by "|", a sequence is atoms each with an optional quantifier. A
// sequence needs each run of plain characters that no quantifier makes
// optional, and what each of its groups needs (unless the group may be
// skipped). An alternation needs, from each alternative, its most telling
// clause: one of those texts is in any match. Leaving a need out is always
// safe (the pattern is only run more often), so wherever the syntax is not
// plainly understood, the reading gives up on the whole pattern.
#include "analysis/agent_prefilter.h"

#include <algorithm>
#include <cstring>

namespace {

// Keeps the check of an agent short: a pattern keeps its most telling
// clauses only, and an alternation of more texts than this needs nothing.
constexpr size_t MAX_CLAUSES = 4;
constexpr size_t MAX_TEXTS = 256;
// Groups nested deeper than this do not compile (PCRE2's default limit); the
// reading gives up on them rather than recurse without bound.
constexpr int MAX_DEPTH = 250;

// While a pattern is read, its texts and clauses grow at the end of three
// scratch arrays, so a group's clauses follow those of the sequence it is in,
// and a group that may be skipped is dropped by cutting the arrays back.
struct Span {
    uint32_t at;
    uint32_t length;
};
struct TextSpan {
    uint32_t at;
    uint32_t length;
    bool caseless;  // looked for in lower case, as the pattern or a class like [Ss] asks
};
struct Scratch {
    std::string bytes;
    std::vector<TextSpan> texts;
    std::vector<Span> clauses;  // ranges of texts

    size_t Shortest(const Span& clause) const {
        size_t n = SIZE_MAX;
        for (uint32_t t = clause.at; t < clause.at + clause.length; ++t)
            n = std::min<size_t>(n, texts[t].length);
        return n;
    }
    // How telling a clause is: its shortest text, then the fewer texts the
    // better.
    bool MoreTelling(const Span& a, const Span& b) const {
        const size_t sa = Shortest(a);
        const size_t sb = Shortest(b);
        if (sa != sb) return sa > sb;
        return a.length < b.length;
    }
    std::string_view Text(const TextSpan& t) const {
        return std::string_view(bytes).substr(t.at, t.length);
    }
};

bool IsAsciiAlnum(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

struct Reader {
    std::string_view p;
    Scratch& out;
    size_t i = 0;
    bool caseless = false;
    bool givenUp = false;
    int depth = 0;  // groups open at i

    bool AtEnd() const { return i >= p.size(); }

    // Reads a quantifier at i, if there is one: sets min to its least
    // count. Takes any brace text of digits and one comma for a quantifier,
    // even those PCRE2 reads as plain text, as that only drops a need.
    bool Quantifier(unsigned& min) {
        if (AtEnd()) return false;
        const char c = p[i];
        if (c == '?' || c == '*' || c == '+') {
            min = c == '+' ? 1 : 0;
            ++i;
        } else if (c == '{') {
            size_t j = i + 1;
            unsigned n = 0;
            while (j < p.size() && p[j] >= '0' && p[j] <= '9') {
                n = std::min(n * 10 + static_cast<unsigned>(p[j] - '0'), 100000u);
                ++j;
            }
            if (j < p.size() && p[j] == ',') ++j;
            while (j < p.size() && p[j] >= '0' && p[j] <= '9') ++j;
            if (j >= p.size() || p[j] != '}') return false;
            min = n;
            i = j + 1;
        } else {
            return false;
        }
        if (!AtEnd() && (p[i] == '?' || p[i] == '+')) ++i;  // lazy or possessive
        return true;
    }

    // The class at i is one ASCII letter in both cases, as "[Ss]".
    bool IsCasePair(size_t at) const {
        if (at + 3 >= p.size() || p[at + 3] != ']') return false;
        const char a = p[at + 1];
        const char b = p[at + 2];
        const bool letter = (a >= 'A' && a <= 'Z') || (a >= 'a' && a <= 'z');
        return letter && a != b && Lower(a) == Lower(b);
    }

    // Skips a class from its "[" to its "]".
    void SkipClass() {
        size_t j = i + 1;
        if (j < p.size() && p[j] == '^') ++j;
        if (j < p.size() && p[j] == ']') ++j;
        for (;;) {
            if (j >= p.size()) {
                givenUp = true;
                return;
            }
            const char c = p[j];
            if (c == '\\') {
                if (j + 1 < p.size() && (p[j + 1] == 'Q' || p[j + 1] == 'E')) {
                    givenUp = true;
                    return;
                }
                j += 2;
                continue;
            }
            if (c == '[' && j + 1 < p.size() &&
                (p[j + 1] == ':' || p[j + 1] == '.' || p[j + 1] == '=')) {
                givenUp = true;  // a POSIX class
                return;
            }
            if (c == ']') break;
            ++j;
        }
        i = j + 1;
    }

    // Reads an alternation, appending its clauses to out.
    void Alternation() {
        const size_t begin = out.clauses.size();
        std::vector<size_t> starts{begin};
        Sequence();
        while (!givenUp && !AtEnd() && p[i] == '|') {
            ++i;
            starts.push_back(out.clauses.size());
            Sequence();
        }
        if (givenUp || starts.size() == 1) return;
        starts.push_back(out.clauses.size());
        // One text of the most telling clause of each alternative.
        const auto first = static_cast<uint32_t>(out.texts.size());
        bool needs = true;
        for (size_t a = 0; a + 1 < starts.size() && needs; ++a) {
            if (starts[a] == starts[a + 1]) {
                needs = false;  // this one needs nothing
                break;
            }
            size_t best = starts[a];
            for (size_t c = starts[a] + 1; c < starts[a + 1]; ++c) {
                if (out.MoreTelling(out.clauses[c], out.clauses[best])) best = c;
            }
            const Span clause = out.clauses[best];
            // A text twice in a clause is harmless: the index keeps each text once.
            for (uint32_t t = clause.at; t < clause.at + clause.length; ++t) {
                const TextSpan text = out.texts[t];
                out.texts.push_back(text);
            }
            if (out.texts.size() - first > MAX_TEXTS) needs = false;
        }
        out.clauses.resize(begin);
        if (needs) {
            out.clauses.push_back(Span{first, static_cast<uint32_t>(out.texts.size() - first)});
        }
    }

    // Reads a sequence, appending its clauses to out.
    void Sequence() {
        const size_t begin = out.clauses.size();
        size_t runAt = out.bytes.size();  // the run of plain characters so far
        bool runCaseless = false;         // it holds a class like [Ss]
        auto endRun = [&]() {
            if (out.bytes.size() > runAt) {
                // Looking for the whole run in lower case asks less of an agent
                // than the exact letters around the class would.
                if (runCaseless) {
                    for (size_t k = runAt; k < out.bytes.size(); ++k)
                        out.bytes[k] = Lower(out.bytes[k]);
                }
                out.texts.push_back(TextSpan{static_cast<uint32_t>(runAt),
                                             static_cast<uint32_t>(out.bytes.size() - runAt),
                                             caseless || runCaseless});
                out.clauses.push_back(Span{static_cast<uint32_t>(out.texts.size() - 1), 1});
            }
            runAt = out.bytes.size();
            runCaseless = false;
        };
        while (!givenUp && !AtEnd() && p[i] != '|' && p[i] != ')') {
            enum class Atom { Text, Other, Group } atom = Atom::Other;
            char text = 0;
            bool textCaseless = false;
            size_t groupAt = 0;  // where the group's clauses begin
            const auto c = static_cast<unsigned char>(p[i]);
            if (c == '\\') {
                if (i + 1 >= p.size()) {
                    givenUp = true;
                    break;
                }
                const auto e = static_cast<unsigned char>(p[i + 1]);
                if (e < 0x80 && !IsAsciiAlnum(e)) {
                    atom = Atom::Text;
                    text = static_cast<char>(e);
                } else if (e != 0 && std::strchr("dDwWsShHvVRbBAzZGKXC", e) != nullptr) {
                    atom = Atom::Other;  // a class of one character, or an assertion
                } else {
                    givenUp = true;  // a code, a back reference, a quote or a property
                    break;
                }
                i += 2;
            } else if (c == '.' || c == '^' || c == '$') {
                ++i;
            } else if (c == '[' && IsCasePair(i)) {
                atom = Atom::Text;  // one letter in either case
                text = Lower(p[i + 1]);
                textCaseless = true;
                i += 4;
            } else if (c == '[') {
                SkipClass();
                if (givenUp) break;
            } else if (c == '(') {
                bool kept = true;  // a lookaround needs nothing of the sequence
                if (i + 1 < p.size() && p[i + 1] == '?') {
                    const std::string_view rest = p.substr(i + 2);
                    if (rest.starts_with(":") || rest.starts_with(">") || rest.starts_with("|")) {
                        i += 3;
                    } else if (rest.starts_with("=") || rest.starts_with("!")) {
                        kept = false;
                        i += 3;
                    } else if (rest.starts_with("<=") || rest.starts_with("<!")) {
                        kept = false;
                        i += 4;
                    } else {
                        givenUp = true;  // options, names, conditions, recursion
                        break;
                    }
                } else if (i + 1 < p.size() && p[i + 1] == '*') {
                    givenUp = true;  // a verb or a start option
                    break;
                } else {
                    ++i;
                }
                if (++depth > MAX_DEPTH) {
                    givenUp = true;
                    break;
                }
                endRun();  // the group's texts come after the run's
                groupAt = out.clauses.size();
                Alternation();
                --depth;
                if (givenUp || AtEnd() || p[i] != ')') {
                    givenUp = true;
                    break;
                }
                ++i;
                runAt = out.bytes.size();
                if (kept) {
                    atom = Atom::Group;
                } else {
                    out.clauses.resize(groupAt);
                }
            } else if (c == '*' || c == '+' || c == '?') {
                givenUp = true;  // nothing to repeat: the pattern does not compile
                break;
            } else {
                unsigned ignored = 0;
                const size_t at = i;
                if (c == '{' && Quantifier(ignored)) {
                    givenUp = true;
                    break;
                }
                i = at + 1;
                atom = Atom::Text;
                text = static_cast<char>(c);
            }
            unsigned min = 1;
            const bool quantified = Quantifier(min);
            if (atom == Atom::Text) {
                if (quantified && min == 0) {
                    endRun();
                } else {
                    out.bytes += caseless ? Lower(text) : text;
                    if (textCaseless) runCaseless = true;
                    if (quantified) endRun();
                }
            } else if (atom == Atom::Group) {
                if (quantified && min == 0) out.clauses.resize(groupAt);
            } else {
                endRun();
            }
        }
        endRun();
        if (givenUp) out.clauses.resize(begin);
    }
};

// The key of the texts that begin with byte a (b < 0) or with the pair a b,
// looked for as they are or in lower case; never 0.
uint32_t LeadKey(bool caseless, unsigned char a, int b) {
    const uint32_t lead = b < 0 ? (0x10000u | a) : ((uint32_t{a} << 8) | static_cast<uint32_t>(b));
    return (caseless ? 0x20000u : 0u) | lead | 0x40000u;
}

size_t LeadSlotAt(uint32_t key, size_t mask) { return (key * 0x9E3779B1u >> 7) & mask; }

const LeadSlot* FindLead(const NeedSet& set, uint32_t key) {
    if (set.leads.empty()) return nullptr;
    const size_t mask = set.leads.size() - 1;
    for (size_t at = LeadSlotAt(key, mask);; at = (at + 1) & mask) {
        const LeadSlot& slot = set.leads[at];
        if (slot.key == key) return &slot;
        if (slot.key == 0) return nullptr;
    }
}

uint32_t KeyOf(const NeedSet& set, const NeededText& t) {
    const auto* text = reinterpret_cast<const unsigned char*>(set.text.data() + t.at);
    return LeadKey(t.caseless, text[0], t.length == 1 ? -1 : text[1]);
}

void SetMet(PreparedAgent& prepared, uint32_t clause) {
    prepared.met[clause >> 6] |= uint64_t{1} << (clause & 63);
}

bool IsMet(const PreparedAgent& prepared, uint32_t clause) {
    return (prepared.met[clause >> 6] >> (clause & 63)) & 1;
}

// Marks the clauses of set whose texts agent holds (the caseless ones, for
// the lower case of an agent).
void MarkTexts(PreparedAgent& prepared, const NeedSet& set, std::string_view agent, bool caseless) {
    uint64_t seen[4] = {0, 0, 0, 0};  // bytes whose texts of one byte are done
    const auto* bytes = reinterpret_cast<const unsigned char*>(agent.data());
    auto mark = [&](uint32_t key, size_t k) {
        const LeadSlot* slot = FindLead(set, key);
        if (!slot) return;
        for (uint32_t i = slot->begin; i < slot->end; ++i) {
            const DistinctText& t = set.distinct[i];
            // The lead is the text's first two bytes, so a shorter one is held.
            if (t.length > agent.size() - k) continue;
            if (t.length > 2 &&
                std::memcmp(agent.data() + k + 2, set.text.data() + t.at + 2, t.length - 2) != 0)
                continue;
            for (uint32_t c = t.clausesBegin; c < t.clausesEnd; ++c)
                SetMet(prepared, set.clausesOf[c]);
        }
    };
    for (size_t k = 0; k < agent.size(); ++k) {
        const unsigned char a = bytes[k];
        if (!((seen[a >> 6] >> (a & 63)) & 1)) {
            seen[a >> 6] |= uint64_t{1} << (a & 63);
            mark(LeadKey(caseless, a, -1), k);
        }
        if (k + 1 < agent.size()) mark(LeadKey(caseless, a, bytes[k + 1]), k);
    }
}

}  // namespace

uint32_t AddPatternNeeds(std::string_view pattern, bool caseless, NeedSet& set, uint32_t& count) {
    static Scratch scratch;  // kept for its buffers
    scratch.bytes.clear();
    scratch.texts.clear();
    scratch.clauses.clear();
    const auto first = static_cast<uint32_t>(set.clauses.size());
    count = 0;
    Reader reader{pattern, scratch, 0, caseless, false};
    reader.Alternation();
    if (reader.givenUp || !reader.AtEnd()) return first;  // a stray ")": it does not compile
    std::vector<Span>& clauses = scratch.clauses;
    std::stable_sort(clauses.begin(), clauses.end(),
                     [&](const Span& x, const Span& y) { return scratch.MoreTelling(x, y); });
    if (clauses.size() > MAX_CLAUSES) clauses.resize(MAX_CLAUSES);
    for (const Span& clause : clauses) {
        NeedClause added{static_cast<uint32_t>(set.texts.size()), 0};
        for (uint32_t t = clause.at; t < clause.at + clause.length; ++t) {
            const std::string_view text = scratch.Text(scratch.texts[t]);
            set.texts.push_back(NeededText{
                static_cast<uint32_t>(set.text.size()), static_cast<uint32_t>(text.size()),
                static_cast<uint32_t>(set.clauses.size()), scratch.texts[t].caseless});
            set.text += text;
            ++added.count;
        }
        set.clauses.push_back(added);
        ++count;
    }
    return first;
}

void IndexNeeds(NeedSet& set) {
    struct Keyed {
        uint32_t key;
        std::string_view text;
        uint32_t clause;
        bool operator<(const Keyed& o) const {
            if (key != o.key) return key < o.key;
            if (text != o.text) return text < o.text;
            return clause < o.clause;
        }
    };
    std::vector<Keyed> keyed;
    keyed.reserve(set.texts.size());
    for (const NeededText& t : set.texts) {
        keyed.push_back(
            {KeyOf(set, t), std::string_view(set.text).substr(t.at, t.length), t.clause});
    }
    std::sort(keyed.begin(), keyed.end());
    set.distinct.clear();
    set.clausesOf.clear();
    size_t leads = 0;
    for (size_t i = 0; i < keyed.size(); ++i) {
        const bool newLead = i == 0 || keyed[i].key != keyed[i - 1].key;
        if (newLead) ++leads;
        if (newLead || keyed[i].text != keyed[i - 1].text) {
            const auto at = static_cast<uint32_t>(keyed[i].text.data() - set.text.data());
            const auto begin = static_cast<uint32_t>(set.clausesOf.size());
            set.distinct.push_back(DistinctText{
                keyed[i].key, at, static_cast<uint32_t>(keyed[i].text.size()), begin, begin});
        }
        set.clausesOf.push_back(keyed[i].clause);
        set.distinct.back().clausesEnd = static_cast<uint32_t>(set.clausesOf.size());
    }
    size_t size = 16;
    while (size < leads * 2) size *= 2;
    set.leads.assign(size, LeadSlot{0, 0, 0});
    // Distinct texts follow the order of keyed, so each lead's are together.
    size_t d = 0;
    while (d < set.distinct.size()) {
        const uint32_t key = set.distinct[d].key;
        size_t end = d;
        while (end < set.distinct.size() && set.distinct[end].key == key) ++end;
        size_t at = LeadSlotAt(key, size - 1);
        while (set.leads[at].key != 0) at = (at + 1) & (size - 1);
        set.leads[at] = LeadSlot{key, static_cast<uint32_t>(d), static_cast<uint32_t>(end)};
        d = end;
    }
}

void PrepareAgent(PreparedAgent& prepared, const NeedSet& set, std::string_view agent) {
    prepared.met.assign((set.clauses.size() + 63) / 64, 0);
    prepared.folded.assign(agent.data(), agent.size());
    for (char& c : prepared.folded) c = Lower(c);
    MarkTexts(prepared, set, agent, false);
    MarkTexts(prepared, set, prepared.folded, true);
}

bool MeetsNeeds(uint32_t first, uint32_t count, const PreparedAgent& prepared) {
    for (uint32_t c = first; c < first + count; ++c) {
        if (!IsMet(prepared, c)) return false;
    }
    return true;
}
