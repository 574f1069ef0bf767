// Browser families by the ua-parser patterns.
//
// The pattern file lists user-agent patterns (each with an optional
// family_replacement) and device patterns (each with an optional
// device_replacement and a regex_flag of "i" for case-blind ones), each list
// tried in order until one matches. They are compiled with PCRE2, whose
// Perl syntax they are written in, and JIT-compiled where the processor
// allows; a match limit bounds the backtracking any agent can cause. They
// are run on the agent's bytes, not as UTF-8, since a log may hold anything.
//
// The cache is open addressing over a fixed table, with the keys in a fixed
// text pool; when either is full, both are emptied and refilled, so hot
// agents come back after one more match and nothing grows per line.
#include "analysis/agent_family.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>
#include <yaml-cpp/yaml.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

struct AgentPattern {
    pcre2_code* code;
    std::string replacement;  // empty: the first group is the name
    bool hasReplacement;
};

struct PatternSet {
    std::vector<AgentPattern> browsers;
    std::vector<AgentPattern> devices;
};

// Enough for the heaviest patterns on a log line of 1,535 characters; an
// agent that needs more is taken as not matching that pattern.
constexpr uint32_t MATCH_LIMIT = 100000;
constexpr size_t JIT_STACK_MAX = size_t{1024} * 1024;

bool mLoaded = false;  // a load was tried
PatternSet* mpPatterns = nullptr;
pcre2_match_data* mpMatch = nullptr;
pcre2_match_context* mpMatchContext = nullptr;
pcre2_jit_stack* mpJitStack = nullptr;
long mPatternRuns = 0;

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

// The cache's hash: eight bytes a step, as every counted request with an
// agent is looked up. Equal texts give equal hashes; the slot's text is
// compared in full all the same.
uint64_t AgentHash(std::string_view text) {
    constexpr uint64_t kMul = 0x9E3779B97F4A7C15ULL;
    uint64_t h = text.size() * kMul;
    size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        uint64_t word;
        std::memcpy(&word, text.data() + i, 8);
        h = (h ^ word) * kMul;
        h ^= h >> 29;
    }
    uint64_t last = 0;
    std::memcpy(&last, text.data() + i, text.size() - i);
    h = (h ^ last) * kMul;
    return h ^ (h >> 32);
}

void EmptyCache() {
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

// Compiles the patterns of one list; a pattern that does not compile is
// left out (the others keep their order).
void CompileList(const YAML::Node& list, const char* replacementKey,
                 std::vector<AgentPattern>& out) {
    if (!list || !list.IsSequence()) return;
    for (const YAML::Node& entry : list) {
        const YAML::Node regex = entry["regex"];
        if (!regex || !regex.IsScalar()) continue;
        const std::string text = regex.as<std::string>();
        uint32_t options = 0;
        if (const YAML::Node flag = entry["regex_flag"]; flag && flag.IsScalar()) {
            if (flag.as<std::string>().find('i') != std::string::npos) options |= PCRE2_CASELESS;
        }
        int error = 0;
        PCRE2_SIZE offset = 0;
        pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(),
                                         options, &error, &offset, nullptr);
        if (!code) {
            if (error == PCRE2_ERROR_HEAP_FAILED) std::exit(1);
            continue;
        }
        pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);  // the interpreter runs it otherwise
        AgentPattern pattern{code, "", false};
        if (const YAML::Node r = entry[replacementKey]; r && r.IsScalar()) {
            pattern.replacement = r.as<std::string>();
            pattern.hasReplacement = true;
        }
        out.push_back(std::move(pattern));
    }
}

bool Load(const char* path) {
    FreePatterns();
    EmptyCache();
    mLoaded = true;
    try {
        const YAML::Node root = YAML::LoadFile(path);
        auto* patterns = new PatternSet;
        mpPatterns = patterns;
        CompileList(root["user_agent_parsers"], "family_replacement", patterns->browsers);
        CompileList(root["device_parsers"], "device_replacement", patterns->devices);
        if (patterns->browsers.empty() || patterns->devices.empty()) {
            FreePatterns();
            return false;
        }
    } catch (const std::bad_alloc&) {
        std::exit(1);  // allocation failure: silent, status 1
    } catch (const std::exception&) {
        FreePatterns();  // unreadable or not a pattern file
        return false;
    }
    mpMatch = pcre2_match_data_create(10, nullptr);
    mpMatchContext = pcre2_match_context_create(nullptr);
    mpJitStack = pcre2_jit_stack_create(size_t{32} * 1024, JIT_STACK_MAX, nullptr);
    if (!mpMatch || !mpMatchContext || !mpJitStack) std::exit(1);
    pcre2_set_match_limit(mpMatchContext, MATCH_LIMIT);
    pcre2_jit_stack_assign(mpMatchContext, nullptr, mpJitStack);
    return true;
}

bool EnsureLoaded() {
    if (!mLoaded) Load(AGENT_PATTERNS_FILE);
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

std::string Trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    const size_t last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

// The name the first matching pattern of list gives subject: its
// replacement with $1..$9 put in, or its first group; "Other" when no
// pattern matches or the name comes out empty.
std::string FirstMatchName(const std::vector<AgentPattern>& list, std::string_view subject) {
    ++mPatternRuns;
    const auto* bytes = reinterpret_cast<PCRE2_SPTR>(subject.data());
    for (const AgentPattern& p : list) {
        const int matched =
            pcre2_match(p.code, bytes, subject.size(), 0, 0, mpMatch, mpMatchContext);
        if (matched == PCRE2_ERROR_NOMEMORY) std::exit(1);
        if (matched <= 0) continue;  // no match, or a limit reached: not this one
        std::string name;
        if (!p.hasReplacement) {
            name = Group(subject, matched, 1);
        } else {
            const std::string& r = p.replacement;
            for (size_t i = 0; i < r.size(); ++i) {
                if (r[i] == '$' && i + 1 < r.size() && r[i + 1] >= '1' && r[i + 1] <= '9') {
                    name += Group(subject, matched, r[i + 1] - '0');
                    ++i;
                } else {
                    name += r[i];
                }
            }
        }
        name = Trimmed(name);
        return name.empty() ? "Other" : name;
    }
    return "Other";
}

// name is word or begins with word and a blank or "(".
bool NamedBy(const std::string& name, const char* word) {
    const size_t n = std::strlen(word);
    if (name.compare(0, n, word) != 0) return false;
    return name.size() == n || name[n] == ' ' || name[n] == '(';
}

BrowserFamily FamilyOf(const std::string& browser) {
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
    const std::string browser = FirstMatchName(mpPatterns->browsers, agent);
    if (browser == "Spider") return BrowserFamily::Robot;
    if (FirstMatchName(mpPatterns->devices, agent) == "Spider") return BrowserFamily::Robot;
    return FamilyOf(browser);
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
    return FirstMatchName(mpPatterns->browsers, agent);
}

std::string AgentDeviceName(std::string_view agent) {
    if (!EnsureLoaded()) return "Other";
    return FirstMatchName(mpPatterns->devices, agent);
}

bool LoadAgentPatterns(const char* path) { return Load(path); }

long AgentPatternRuns() { return mPatternRuns; }
