// Browser families by the ua-parser patterns.
//
// The pattern file lists user-agent patterns (each with an optional
// family_replacement) and device patterns (each with an optional
// device_replacement and a regex_flag of "i" for case-blind ones), each list
// tried in order until one matches. It is read into one text of the
// patterns and their names, without a node tree: by a quick reader of the
// plain form the maintained file keeps to, or, for any other file, with
// libyaml's event parser. The
// patterns are in PCRE2's Perl syntax; they are run on the agent's bytes,
// not as UTF-8, since a log may hold anything, and a match limit bounds the
// backtracking any agent can cause.
//
// Reading is cheap, compiling is not: a pattern is compiled, and
// JIT-compiled where the processor allows, only before its first run, and
// most never run at all, as the texts an agent lacks rule them out first
// (analysis/agent_prefilter). A pattern is always run by the same engine:
// the JIT and the interpreter count the match limit differently, so an agent
// near the limit could match in one and not in the other.
//
// The cache is open addressing over a fixed table, with the keys in a fixed
// text pool; when either is full, both are emptied and refilled, so hot
// agents come back after one more match and nothing grows per line.
#include "analysis/agent_family.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>
#include <yaml.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "analysis/agent_prefilter.h"
#include "base/regular_file.h"

namespace {

enum class CodeState : unsigned char { NotCompiled, Compiled, Unusable };

// One pattern: its text and name template are bytes of PatternSet::text.
struct AgentPattern {
    uint32_t regexAt;
    uint32_t regexLength;
    uint32_t replacementAt;
    uint32_t replacementLength;
    uint32_t needsFirst;  // its clauses in PatternSet::needs
    uint32_t needsCount;
    bool hasReplacement;  // false: the first group is the name
    bool caseless;
    CodeState state;
    pcre2_code* code;
};

struct PatternSet {
    std::string text;
    std::vector<AgentPattern> browsers;
    std::vector<AgentPattern> devices;
    NeedSet needs;
};

// Enough for the heaviest patterns on a log line of 1,535 characters; an
// agent that needs more is taken as not matching that pattern.
constexpr uint32_t MATCH_LIMIT = 100000;
constexpr size_t JIT_STACK_MAX = size_t{1024} * 1024;
// A pattern file is about 200 kB; a far larger one is not one.
constexpr long PATTERN_FILE_MAX = 64L * 1024 * 1024;

bool mLoaded = false;       // a load was tried
bool mReadQuickly = false;  // the last load read the plain form
PatternSet* mpPatterns = nullptr;
pcre2_match_data* mpMatch = nullptr;
pcre2_match_context* mpMatchContext = nullptr;
pcre2_jit_stack* mpJitStack = nullptr;
long mPatternRuns = 0;
PreparedAgent mPrepared;  // the clauses the agent being matched meets
std::string mName;        // the name being built, kept for its buffer

// The cache: CACHE_SLOTS slots, at most CACHE_ENTRIES of them used, keys in
// mCacheText.
constexpr size_t CACHE_SLOTS = 8192;
constexpr size_t CACHE_ENTRIES = CACHE_SLOTS / 2;
constexpr size_t CACHE_TEXT = size_t{1024} * 1024;
struct CacheSlot {
    uint32_t hash;  // the low half of AgentHash
    uint32_t offset;
    uint32_t length;
    uint8_t used;
    BrowserFamily family;
};
CacheSlot mCache[CACHE_SLOTS];
char mCacheText[CACHE_TEXT];
size_t mCacheTextUsed = 0;
size_t mCacheEntries = 0;

// The cache's hash: sixteen bytes a step in two independent lanes, as every
// counted request with an agent is looked up. Equal texts give equal
// hashes; the slot's text is compared in full all the same.
uint64_t AgentHash(std::string_view text) {
    constexpr uint64_t kMul = 0x9E3779B97F4A7C15ULL;
    constexpr uint64_t kMul2 = 0xC2B2AE3D27D4EB4FULL;
    uint64_t a = text.size() * kMul;
    uint64_t b = text.size() ^ kMul2;
    size_t i = 0;
    for (; i + 16 <= text.size(); i += 16) {
        uint64_t w0;
        uint64_t w1;
        std::memcpy(&w0, text.data() + i, 8);
        std::memcpy(&w1, text.data() + i + 8, 8);
        a = (a ^ w0) * kMul;
        b = (b ^ w1) * kMul2;
        a ^= a >> 29;
        b ^= b >> 31;
    }
    uint64_t w0 = 0;
    uint64_t w1 = 0;
    const size_t rest = text.size() - i;
    std::memcpy(&w0, text.data() + i, rest < 8 ? rest : 8);
    if (rest > 8) std::memcpy(&w1, text.data() + i + 8, rest - 8);
    a = (a ^ w0) * kMul;
    b = (b ^ w1) * kMul2;
    const uint64_t h = (a ^ (b >> 23) ^ (b << 41)) * kMul;
    return h ^ (h >> 32);
}

void EmptyCache() {
    if (mCacheEntries == 0) return;  // untouched: its pages stay unmapped
    std::memset(mCache, 0, sizeof mCache);
    mCacheTextUsed = 0;
    mCacheEntries = 0;
}

void FreePatterns() {
    if (mpPatterns) {
        for (auto* list : {&mpPatterns->browsers, &mpPatterns->devices}) {
            for (AgentPattern& p : *list) pcre2_code_free(p.code);
        }
        delete mpPatterns;
        mpPatterns = nullptr;
    }
    pcre2_match_data_free(mpMatch);
    pcre2_match_context_free(mpMatchContext);
    pcre2_jit_stack_free(mpJitStack);
    mpMatch = nullptr;
    mpMatchContext = nullptr;
    mpJitStack = nullptr;
}

// ---- Reading the file ----------------------------------------------------------------------

// The file's bytes, or false when it is not a readable regular file of a
// pattern file's size.
bool ReadWholeFile(const char* path, std::string& out) {
    FILE* f = OpenRegularFile(path, "r");
    if (!f) return false;
    bool ok = fseek(f, 0, SEEK_END) == 0;
    const long size = ok ? ftell(f) : -1;
    ok = ok && size >= 0 && size <= PATTERN_FILE_MAX && fseek(f, 0, SEEK_SET) == 0;
    if (ok) {
        out.resize(static_cast<size_t>(size));
        ok = fread(out.data(), 1, out.size(), f) == out.size();
    }
    (void)fclose(f);
    return ok;
}

// The events of one document, one at a time; false once the text is not
// YAML.
struct EventReader {
    yaml_parser_t parser;
    yaml_event_t event;
    bool holding = false;

    bool Next() {
        if (holding) yaml_event_delete(&event);
        holding = yaml_parser_parse(&parser, &event) != 0;
        if (!holding && parser.error == YAML_MEMORY_ERROR) std::exit(1);
        return holding;
    }
    yaml_event_type_t Type() const { return event.type; }
    std::string_view Scalar() const {
        return {reinterpret_cast<const char*>(event.data.scalar.value), event.data.scalar.length};
    }
    // A scalar that stands for no value: plain, untagged and empty or a
    // spelling of null.
    bool IsNull() const {
        if (event.data.scalar.style != YAML_PLAIN_SCALAR_STYLE || event.data.scalar.tag)
            return false;
        const std::string_view s = Scalar();
        return s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL";
    }
    // Steps over the node whose first event is held, to its last event.
    bool SkipNode() {
        if (Type() != YAML_SEQUENCE_START_EVENT && Type() != YAML_MAPPING_START_EVENT) return true;
        for (int depth = 1; depth > 0;) {
            if (!Next()) return false;
            if (Type() == YAML_SEQUENCE_START_EVENT || Type() == YAML_MAPPING_START_EVENT) ++depth;
            if (Type() == YAML_SEQUENCE_END_EVENT || Type() == YAML_MAPPING_END_EVENT) --depth;
        }
        return true;
    }
};

// A value kept from a pattern entry.
struct EntryValue {
    bool seen = false;  // the first of a repeated key counts
    bool scalar = false;
    uint32_t at = 0;
    uint32_t length = 0;
};

// Adds the pattern of an entry to list when the entry has a regex; its
// values are bytes of set.text.
void AddPattern(const EntryValue& regex, const EntryValue& flag, const EntryValue& replacement,
                std::vector<AgentPattern>& list, PatternSet& set) {
    if (!regex.scalar) return;
    AgentPattern p{};
    p.regexAt = regex.at;
    p.regexLength = regex.length;
    p.hasReplacement = replacement.scalar;
    p.replacementAt = replacement.at;
    p.replacementLength = replacement.length;
    p.caseless = flag.scalar && std::string_view(set.text).substr(flag.at, flag.length).find('i') !=
                                    std::string_view::npos;
    p.state = CodeState::NotCompiled;
    p.code = nullptr;
    const std::string_view pattern = std::string_view(set.text).substr(p.regexAt, p.regexLength);
    p.needsFirst = AddPatternNeeds(pattern, p.caseless, set.needs, p.needsCount);
    list.push_back(p);
}

// Reads the value whose first event is held into value (when key names
// it), adding a scalar's bytes to text.
bool ReadEntryValue(EventReader& r, EntryValue* value, std::string& text) {
    if (!value || value->seen) return r.SkipNode();
    value->seen = true;
    if (r.Type() != YAML_SCALAR_EVENT || r.IsNull()) return r.SkipNode();
    const std::string_view s = r.Scalar();
    value->scalar = true;
    value->at = static_cast<uint32_t>(text.size());
    value->length = static_cast<uint32_t>(s.size());
    text += s;
    return true;
}

// Reads one entry of a list (its mapping's start is held) and adds its
// pattern to list when it has a regex.
bool ReadEntry(EventReader& r, const char* replacementKey, std::vector<AgentPattern>& list,
               PatternSet& set) {
    EntryValue regex, flag, replacement;
    for (;;) {
        if (!r.Next()) return false;
        if (r.Type() == YAML_MAPPING_END_EVENT) break;
        EntryValue* value = nullptr;
        if (r.Type() == YAML_SCALAR_EVENT) {
            const std::string_view key = r.Scalar();
            if (key == "regex") value = &regex;
            if (key == "regex_flag") value = &flag;
            if (key == replacementKey) value = &replacement;
        } else if (!r.SkipNode()) {
            return false;
        }
        if (!r.Next() || !ReadEntryValue(r, value, set.text)) return false;
    }
    AddPattern(regex, flag, replacement, list, set);
    return true;
}

// Reads a list (its first event is held). Entries that are no mappings or
// lack a regex are passed over, except a plain text for an entry, which
// makes the file no pattern file.
bool ReadList(EventReader& r, const char* replacementKey, std::vector<AgentPattern>& list,
              PatternSet& set) {
    if (r.Type() != YAML_SEQUENCE_START_EVENT) return r.SkipNode();
    for (;;) {
        if (!r.Next()) return false;
        switch (r.Type()) {
            case YAML_SEQUENCE_END_EVENT:
                return true;
            case YAML_MAPPING_START_EVENT:
                if (!ReadEntry(r, replacementKey, list, set)) return false;
                break;
            case YAML_SCALAR_EVENT:
                if (!r.IsNull()) return false;
                break;
            default:
                if (!r.SkipNode()) return false;
        }
    }
}

// Reads the first document of file: a mapping whose user_agent_parsers and
// device_parsers are the two lists. False when file is no YAML or its top
// is no mapping.
bool ReadPatternFile(const std::string& file, PatternSet& set) {
    EventReader r;
    if (!yaml_parser_initialize(&r.parser)) std::exit(1);
    yaml_parser_set_input_string(&r.parser, reinterpret_cast<const unsigned char*>(file.data()),
                                 file.size());
    bool ok = r.Next() && r.Type() == YAML_STREAM_START_EVENT && r.Next() &&
              r.Type() == YAML_DOCUMENT_START_EVENT && r.Next() &&
              r.Type() == YAML_MAPPING_START_EVENT;
    bool browsersSeen = false;
    bool devicesSeen = false;
    while (ok) {
        if (!r.Next()) {
            ok = false;
            break;
        }
        if (r.Type() == YAML_MAPPING_END_EVENT) break;
        std::string key;
        if (r.Type() == YAML_SCALAR_EVENT) {
            key = r.Scalar();
        } else if (!r.SkipNode()) {
            ok = false;
            break;
        }
        if (!r.Next()) {
            ok = false;
            break;
        }
        if (key == "user_agent_parsers" && !browsersSeen) {
            browsersSeen = true;
            ok = ReadList(r, "family_replacement", set.browsers, set);
        } else if (key == "device_parsers" && !devicesSeen) {
            devicesSeen = true;
            ok = ReadList(r, "device_replacement", set.devices, set);
        } else {
            ok = r.SkipNode();
        }
    }
    ok = ok && r.Next() && r.Type() == YAML_DOCUMENT_END_EVENT;
    if (r.holding) yaml_event_delete(&r.event);
    yaml_parser_delete(&r.parser);
    return ok;
}

// ---- The quick reader ----------------------------------------------------------------------
//
// The maintained file keeps to a plain form of YAML, and most of the time of
// reading it through the event parser goes into the parser's generality. The
// quick reader takes that plain form alone, line by line:
//
//   key:                       a top-level key (column 0), its list below
//     - key: 'value'           an entry of the list, at one indentation a list
//       key: 'value'           more of the entry, two columns further in
//   # comment, or a blank line
//
// where every value is one single-quoted scalar closed on its line ('' for
// a quote), followed by nothing but blanks and a comment. Any other line, a
// key without a list, or a byte YAML would read otherwise (a control
// character, a tab, bytes that are no UTF-8, YAML's own line breaks U+0085,
// U+2028 and U+2029, a byte-order mark) makes it give up, and the event
// reader reads the file instead; so a file is always read as the event
// reader reads it.

// Length of the character of text at i that the plain form allows (a
// printable ASCII byte, or a whole UTF-8 sequence of a printable character
// that is no line break), 0 for any other.
size_t PlainCharLength(std::string_view text, size_t i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char b = byte(i);
    if (b >= 0x20 && b < 0x7F) return 1;
    size_t length = 0;
    uint32_t code = 0;
    if (b >= 0xC2 && b <= 0xDF) {
        length = 2;
        code = b & 0x1FU;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3;
        code = b & 0x0FU;
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4;
        code = b & 0x07U;
    } else {
        return 0;
    }
    if (text.size() - i < length) return 0;
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0U) != 0x80U) return 0;
        code = (code << 6) | (byte(i + k) & 0x3FU);
    }
    static constexpr uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kLeast[length] || code > 0x10FFFF) return 0;  // overlong or past Unicode
    if (code < 0xA0) return 0;                               // C1 controls, NEL among them
    if (code == 0x2028 || code == 0x2029) return 0;          // YAML's line breaks
    if (code >= 0xD800 && code <= 0xDFFF) return 0;          // surrogates
    if (code == 0xFEFF || code == 0xFFFE || code == 0xFFFF) return 0;
    return length;
}

// YAML takes a key on its line of up to 1024 characters; the plain form's
// keys are words.
constexpr size_t PLAIN_KEY_MAX = 64;

bool IsPlainKeyByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The rest of a line after a key or value: blanks, then nothing or a
// comment after at least one blank.
bool OnlyBlanksAndComment(std::string_view rest) {
    size_t i = 0;
    while (i < rest.size() && rest[i] == ' ') ++i;
    return i == rest.size() || (i > 0 && rest[i] == '#');
}

// "key: 'value'" and what may follow it, the whole of line: the key and
// the value as it stands between its quotes (quotes still doubled).
bool ReadPlainPair(std::string_view line, std::string_view& key, std::string_view& quoted) {
    size_t i = 0;
    while (i < line.size() && IsPlainKeyByte(line[i])) ++i;
    if (i == 0 || i > PLAIN_KEY_MAX || i + 2 >= line.size() || line[i] != ':' || line[i + 1] != ' ')
        return false;
    key = line.substr(0, i);
    i += 1;
    while (i < line.size() && line[i] == ' ') ++i;
    if (i == line.size() || line[i] != '\'') return false;
    const size_t open = i + 1;
    for (i = open;; ++i) {
        if (i == line.size()) return false;  // a value that goes on: not the plain form
        if (line[i] != '\'') continue;
        if (i + 1 < line.size() && line[i + 1] == '\'') {
            ++i;
            continue;
        }
        break;
    }
    quoted = line.substr(open, i - open);
    return OnlyBlanksAndComment(line.substr(i + 1));
}

// Reads file in the plain form into set; false, with set partly filled,
// when the file is not in it.
bool ReadPlainPatternFile(std::string_view file, PatternSet& set) {
    for (size_t i = 0; i < file.size();) {
        const auto b = static_cast<unsigned char>(file[i]);
        if ((b >= 0x20 && b < 0x7F) || b == '\n') {
            ++i;
            continue;
        }
        const size_t length = PlainCharLength(file, i);
        if (length == 0) return false;
        i += length;
    }
    std::vector<AgentPattern>* list = nullptr;  // the list being read, if wanted
    const char* replacementKey = "";
    bool inList = false;  // below a top-level key
    size_t indent = 0;    // its entries' indentation; 0 until the first
    bool inEntry = false;
    bool browsersSeen = false;
    bool devicesSeen = false;
    bool anyKey = false;
    EntryValue regex, flag, replacement;
    const auto endEntry = [&] {
        if (inEntry && list) AddPattern(regex, flag, replacement, *list, set);
        inEntry = false;
        regex = flag = replacement = EntryValue{};
    };
    const auto takeValue = [&](std::string_view key, std::string_view quoted) {
        EntryValue* value = nullptr;
        if (key == "regex") value = &regex;
        if (key == "regex_flag") value = &flag;
        if (key == replacementKey) value = &replacement;
        if (!list || !value || value->seen) return;
        value->seen = true;
        value->scalar = true;
        value->at = static_cast<uint32_t>(set.text.size());
        // Each doubled quote stands for one.
        for (size_t k = 0;;) {
            const size_t quote = quoted.find('\'', k);
            if (quote == std::string_view::npos) {
                set.text += quoted.substr(k);
                break;
            }
            set.text += quoted.substr(k, quote + 1 - k);
            k = quote + 2;
        }
        value->length = static_cast<uint32_t>(set.text.size() - value->at);
    };
    for (size_t at = 0; at < file.size();) {
        const size_t newline = file.find('\n', at);
        const size_t end = newline == std::string_view::npos ? file.size() : newline;
        const std::string_view line = file.substr(at, end - at);
        at = end + 1;
        size_t blanks = 0;
        while (blanks < line.size() && line[blanks] == ' ') ++blanks;
        if (blanks == line.size() || line[blanks] == '#') continue;
        std::string_view key;
        std::string_view quoted;
        if (blanks == 0) {
            // A top-level key; the list before it must have had an entry.
            if (inList && indent == 0) return false;
            endEntry();
            size_t k = 0;
            while (k < line.size() && IsPlainKeyByte(line[k])) ++k;
            if (k == 0 || k > PLAIN_KEY_MAX || k == line.size() || line[k] != ':' ||
                !OnlyBlanksAndComment(line.substr(k + 1)))
                return false;
            key = line.substr(0, k);
            anyKey = true;
            inList = true;
            indent = 0;
            list = nullptr;
            if (key == "user_agent_parsers" && !browsersSeen) {
                browsersSeen = true;
                list = &set.browsers;
                replacementKey = "family_replacement";
            } else if (key == "device_parsers" && !devicesSeen) {
                devicesSeen = true;
                list = &set.devices;
                replacementKey = "device_replacement";
            }
        } else if (line.substr(blanks).starts_with("- ")) {
            // An entry, at the list's indentation.
            if (!inList || (indent != 0 && blanks != indent)) return false;
            endEntry();
            indent = blanks;
            if (!ReadPlainPair(line.substr(blanks + 2), key, quoted)) return false;
            inEntry = true;
            takeValue(key, quoted);
        } else {
            // More of the entry, in line with its first key.
            if (!inEntry || blanks != indent + 2) return false;
            if (!ReadPlainPair(line.substr(blanks), key, quoted)) return false;
            takeValue(key, quoted);
        }
    }
    if (!anyKey || (inList && indent == 0)) return false;
    endEntry();
    return true;
}

// ---- Compiling and running -----------------------------------------------------------------

// Compiles p, and JIT-compiles it where the processor allows (the
// interpreter runs it otherwise), before its first run; a pattern that does
// not compile is left out for good (the others keep their order).
bool Usable(AgentPattern& p) {
    if (p.state == CodeState::NotCompiled) {
        int error = 0;
        PCRE2_SIZE offset = 0;
        p.code =
            pcre2_compile(reinterpret_cast<PCRE2_SPTR>(mpPatterns->text.data() + p.regexAt),
                          p.regexLength, p.caseless ? PCRE2_CASELESS : 0, &error, &offset, nullptr);
        if (!p.code && error == PCRE2_ERROR_HEAP_FAILED) std::exit(1);
        if (p.code) pcre2_jit_compile(p.code, PCRE2_JIT_COMPLETE);
        p.state = p.code ? CodeState::Compiled : CodeState::Unusable;
    }
    return p.state == CodeState::Compiled;
}

// True when some pattern of list compiles: the first one that does is
// compiled now.
bool AnyUsable(std::vector<AgentPattern>& list) {
    for (AgentPattern& p : list) {
        if (Usable(p)) return true;
    }
    return false;
}

bool Load(const char* path, bool quickly) {
    FreePatterns();
    EmptyCache();
    mLoaded = true;
    mReadQuickly = false;
    std::string file;
    if (!ReadWholeFile(path, file)) return false;
    mpPatterns = new PatternSet;
    mReadQuickly = quickly && ReadPlainPatternFile(file, *mpPatterns);
    if (!mReadQuickly) *mpPatterns = PatternSet{};
    if ((!mReadQuickly && !ReadPatternFile(file, *mpPatterns)) ||
        !AnyUsable(mpPatterns->browsers) || !AnyUsable(mpPatterns->devices)) {
        FreePatterns();  // unreadable, or not a pattern file
        return false;
    }
    IndexNeeds(mpPatterns->needs);
    mpMatch = pcre2_match_data_create(10, nullptr);
    mpMatchContext = pcre2_match_context_create(nullptr);
    mpJitStack = pcre2_jit_stack_create(size_t{32} * 1024, JIT_STACK_MAX, nullptr);
    if (!mpMatch || !mpMatchContext || !mpJitStack) std::exit(1);
    pcre2_set_match_limit(mpMatchContext, MATCH_LIMIT);
    pcre2_jit_stack_assign(mpMatchContext, nullptr, mpJitStack);
    return true;
}

bool EnsureLoaded() {
    if (!mLoaded) Load(AGENT_PATTERNS_FILE, true);
    return mpPatterns != nullptr;
}

// Group n of the last match, or an empty view when it did not take part.
std::string_view Group(std::string_view subject, int matched, int n) {
    if (n >= matched) return {};
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(mpMatch);
    const size_t at = size_t{2} * static_cast<size_t>(n);
    if (ov[at] == PCRE2_UNSET) return {};
    return subject.substr(ov[at], ov[at + 1] - ov[at]);
}

// The name the first matching pattern of list gives subject: its
// replacement with $1..$9 put in, or its first group, without the blanks
// around it; "Other" when no pattern matches or the name comes out empty.
// Patterns whose needs subject does not meet are passed over, unless every
// pattern is to run. The view is valid until the next call.
enum class Run { EveryPattern, Prepare, Prepared };
std::string_view FirstMatchName(std::vector<AgentPattern>& list, std::string_view subject,
                                Run run) {
    ++mPatternRuns;
    if (run == Run::Prepare) PrepareAgent(mPrepared, mpPatterns->needs, subject);
    const auto* bytes = reinterpret_cast<PCRE2_SPTR>(subject.data());
    for (AgentPattern& p : list) {
        if (run != Run::EveryPattern && !MeetsNeeds(p.needsFirst, p.needsCount, mPrepared))
            continue;
        if (!Usable(p)) continue;
        const int matched =
            pcre2_match(p.code, bytes, subject.size(), 0, 0, mpMatch, mpMatchContext);
        if (matched == PCRE2_ERROR_NOMEMORY) std::exit(1);
        if (matched <= 0) continue;  // no match, or a limit reached: not this one
        mName.clear();
        if (!p.hasReplacement) {
            mName = Group(subject, matched, 1);
        } else {
            const std::string_view r =
                std::string_view(mpPatterns->text).substr(p.replacementAt, p.replacementLength);
            for (size_t i = 0; i < r.size(); ++i) {
                if (r[i] == '$' && i + 1 < r.size() && r[i + 1] >= '1' && r[i + 1] <= '9') {
                    mName += Group(subject, matched, r[i + 1] - '0');
                    ++i;
                } else {
                    mName += r[i];
                }
            }
        }
        const size_t first = mName.find_first_not_of(' ');
        if (first == std::string::npos) return "Other";
        const size_t last = mName.find_last_not_of(' ');
        return std::string_view(mName).substr(first, last - first + 1);
    }
    return "Other";
}

// name is word or begins with word and a blank or "(".
bool NamedBy(std::string_view name, std::string_view word) {
    if (!name.starts_with(word)) return false;
    return name.size() == word.size() || name[word.size()] == ' ' || name[word.size()] == '(';
}

BrowserFamily FamilyOf(std::string_view browser) {
    struct Named {
        const char* word;
        BrowserFamily family;
    };
    static const Named kNamed[] = {
        {"Chrome", BrowserFamily::Chrome},
        {"Safari", BrowserFamily::Safari},
        {"Mobile Safari", BrowserFamily::Safari},
        {"Firefox", BrowserFamily::Firefox},
        {"Edge", BrowserFamily::Edge},
        {"Opera", BrowserFamily::Opera},
        {"IE", BrowserFamily::InternetExplorer},
    };
    for (const Named& n : kNamed) {
        if (NamedBy(browser, n.word)) return n.family;
    }
    return BrowserFamily::OtherBrowser;
}

BrowserFamily Classify(std::string_view agent) {
    const std::string_view browser = FirstMatchName(mpPatterns->browsers, agent, Run::Prepare);
    if (browser == "Spider") return BrowserFamily::Robot;
    const BrowserFamily family = FamilyOf(browser);  // before the name's buffer is used again
    if (FirstMatchName(mpPatterns->devices, agent, Run::Prepared) == "Spider")
        return BrowserFamily::Robot;
    return family;
}

}  // namespace

const char* BrowserFamilyName(BrowserFamily family) {
    switch (family) {
        case BrowserFamily::Chrome:
            return "Chrome";
        case BrowserFamily::Safari:
            return "Safari";
        case BrowserFamily::Firefox:
            return "Firefox";
        case BrowserFamily::Edge:
            return "Edge";
        case BrowserFamily::Opera:
            return "Opera";
        case BrowserFamily::InternetExplorer:
            return "Internet Explorer";
        case BrowserFamily::OtherBrowser:
            return "Other browsers";
        case BrowserFamily::Robot:
            return "Robots and crawlers";
    }
    return "";
}

BrowserFamily ClassifyAgent(std::string_view agent) {
    if (!EnsureLoaded()) return BrowserFamily::OtherBrowser;
    if (agent.size() >= CACHE_TEXT) return Classify(agent);
    const uint32_t h = static_cast<uint32_t>(AgentHash(agent));
    size_t at = h & (CACHE_SLOTS - 1);
    for (;; at = (at + 1) & (CACHE_SLOTS - 1)) {
        const CacheSlot& slot = mCache[at];
        if (!slot.used) break;
        if (slot.hash == h && slot.length == agent.size() &&
            std::memcmp(mCacheText + slot.offset, agent.data(), agent.size()) == 0)
            return slot.family;
    }
    const BrowserFamily family = Classify(agent);
    if (mCacheEntries >= CACHE_ENTRIES || CACHE_TEXT - mCacheTextUsed < agent.size()) {
        EmptyCache();
        at = h & (CACHE_SLOTS - 1);
    }
    while (mCache[at].used) at = (at + 1) & (CACHE_SLOTS - 1);
    std::memcpy(mCacheText + mCacheTextUsed, agent.data(), agent.size());
    mCache[at] = CacheSlot{h, static_cast<uint32_t>(mCacheTextUsed),
                           static_cast<uint32_t>(agent.size()), 1, family};
    mCacheTextUsed += agent.size();
    ++mCacheEntries;
    return family;
}

bool AgentPatternsAvailable() { return EnsureLoaded(); }

bool IsRobotAgent(std::string_view agent) { return ClassifyAgent(agent) == BrowserFamily::Robot; }

std::string AgentBrowserName(std::string_view agent) {
    if (!EnsureLoaded()) return "Other";
    return std::string(FirstMatchName(mpPatterns->browsers, agent, Run::Prepare));
}

std::string AgentDeviceName(std::string_view agent) {
    if (!EnsureLoaded()) return "Other";
    return std::string(FirstMatchName(mpPatterns->devices, agent, Run::Prepare));
}

std::string AgentBrowserNameByEveryPattern(std::string_view agent) {
    if (!EnsureLoaded()) return "Other";
    return std::string(FirstMatchName(mpPatterns->browsers, agent, Run::EveryPattern));
}

std::string AgentDeviceNameByEveryPattern(std::string_view agent) {
    if (!EnsureLoaded()) return "Other";
    return std::string(FirstMatchName(mpPatterns->devices, agent, Run::EveryPattern));
}

bool LoadAgentPatterns(const char* path) { return Load(path, true); }

bool LoadAgentPatternsByEvents(const char* path) { return Load(path, false); }

bool AgentPatternsReadQuickly() { return mReadQuickly; }

std::string AgentPatternListing() {
    std::string out;
    if (!mpPatterns) return out;
    const std::string_view text = mpPatterns->text;
    for (const auto* list : {&mpPatterns->browsers, &mpPatterns->devices}) {
        out += list == &mpPatterns->browsers ? "browsers\n" : "devices\n";
        for (const AgentPattern& p : *list) {
            out += p.caseless ? "i " : "- ";
            out += text.substr(p.regexAt, p.regexLength);
            if (p.hasReplacement) {
                out += " -> ";
                out += text.substr(p.replacementAt, p.replacementLength);
            }
            out += " needs ";
            out += std::to_string(p.needsCount);
            out += '\n';
        }
    }
    return out;
}

long AgentPatternRuns() { return mPatternRuns; }
