// Search engines and phrase extraction. The engine table is constant; the
// phrase lists themselves belong to the analysis pass.
//
// Host fragments are plain, case-sensitive substrings of the referrer's
// "scheme://host[:port]" part. Their order matters where one fragment is
// contained in another engine's hosts: magellan.excite.com must be tested
// before excite.com, and planetsearch.com, savvysearch.com and
// savvy.search.com before search.com.
//
// Today's engines come after the first 31, with their fragments after the
// first 38, so a host the first engines knew is still theirs. Two hosts are
// shared: ask.com and aol.com serve today's result pages with other keys
// than the first engines' ones, so their fragment rows name a later engine
// whose keys are tried when none of the first engine's keys is present.
#include "analysis/search.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "base/cgi_env.h"
#include "base/text.h"
#include "tally/list.h"

const char* const Search_Name[SEARCH_ENGINE_COUNT] = {
    "AltaVista",
    "AltaVista International",
    "AOL NetFind",
    "Ask Jeeves",
    "Direct Hit",
    "DogPile",
    "Excite",
    "Google",
    "GoTo",
    "HotBot",
    "InferenceFind",
    "InfoSeek",
    "LookSmart",
    "Lycos",
    "Magellan",
    "MetaCrawler",
    "Microsoft",
    "MSN",
    "NetGuide",
    "Netscape",
    "Northern Light",
    "Open Directory Project",
    "PlanetSearch",
    "RealNames",
    "SavvySearch",
    "Search.Com",
    "Snap",
    "Switchboard",
    "Thunderstone",
    "WebCrawler",
    "Yahoo!",
    "Bing",
    "DuckDuckGo",
    "Yandex",
    "Baidu",
    "Ecosia",
    "Naver",
    "Seznam",
    "Qwant",
    "Startpage",
    "Brave Search",
    "Sogou",
    "AOL",
    "Ask",
};

const char* const Search_Href[SEARCH_ENGINE_COUNT] = {
    "www.altavista.com",     "www.altavista.telia.com",
    "search.aol.com",        "www.askjeeves.com",
    "www.directhit.com",     "www.dogpile.com",
    "www.excite.com",        "www.google.com",
    "www.goto.com",          "www.hotbot.com",
    "www.infind.com",        "www.infoseek.com",
    "www.looksmart.com",     "www.lycos.com",
    "magellan.excite.com",   "www.metacrawler.com",
    "search.microsoft.com",  "search.msn.com",
    "www.netguide.com",      "search.netscape.com",
    "www.northernlight.com", "dmoz.org",
    "www.planetsearch.com",  "www.realnames.com",
    "www.savvysearch.com",   "www.search.com",
    "www.snap.com",          "www.switchboard.com",
    "www.thunderstone.com",  "www.webcrawler.com",
    "www.yahoo.com",         "www.bing.com",
    "duckduckgo.com",        "yandex.com",
    "www.baidu.com",         "www.ecosia.org",
    "www.naver.com",         "www.seznam.cz",
    "www.qwant.com",         "www.startpage.com",
    "search.brave.com",      "www.sogou.com",
    "www.aol.com",           "www.ask.com",
};

const char* const Search_ListTitle[SEARCH_ENGINE_COUNT] = {
    "AltaVista Search Phrases",
    "Telia Search Phrases",
    "NetFind Search Phrases",
    "Ask Jeeves Search Phrases",
    "Direct Hit Search Phrases",
    "DogPile Search Phrases",
    "Excite Search Phrases",
    "Google Search Phrases",
    "GoTo Search Phrases",
    "HotBot Search Phrases",
    "Inference Find Search Phrases",
    "InfoSeek Search Phrases",
    "LookSmart Search Phrases",
    "Lycos Search Phrases",
    "Magellan Search Phrases",
    "MetaCrawler Search Phrases",
    "Microsoft Search Phrases",
    "MSN Search Phrases",
    "NetGuide Search Phrases",
    "Netscape Search Phrases",
    "NorthernLight Search Phrases",
    "Mozilla Search Phrases",
    "PlanetSearch Search Phrases",
    "RealNames Search Phrases",
    "SavvySearch Search Phrases",
    "SearchCom Search Phrases",
    "Snap Search Phrases",
    "Switchboard Search Phrases",
    "Thunderstone Search Phrases",
    "WebCrawler Search Phrases",
    "Yahoo Search Phrases",
    "Bing Search Phrases",
    "DuckDuckGo Search Phrases",
    "Yandex Search Phrases",
    "Baidu Search Phrases",
    "Ecosia Search Phrases",
    "Naver Search Phrases",
    "Seznam Search Phrases",
    "Qwant Search Phrases",
    "Startpage Search Phrases",
    "Brave Search Phrases",
    "Sogou Search Phrases",
    "AOL Search Phrases",
    "Ask Search Phrases",
};

const int Search_RegistrationOrder[SEARCH_ENGINE_COUNT] = {
    0,  42, 3,  43, 34, 31, 40, 4,  5,  32, 35, 6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
    21, 17, 36, 2,  18, 19, 20, 22, 38, 23, 24, 25, 37, 26, 41, 39, 27, 1,  28, 29, 30, 33,
};

namespace {

struct EngineFragment {
    const char* fragment;
    int engine;
    const char* keys[4];  // tried in order; null ends the list
    // A host that two engines share: when none of keys is present, these
    // are tried for laterEngine.
    int laterEngine = -1;
    const char* laterKeys[3] = {};
};

// The recognition order: the first fragment found in the host part decides.
constexpr EngineFragment mFragments[] = {
    {"altavista.com", 0, {"q"}},
    {"askjeeves.com", 3, {"ask"}},
    {".ask.com", 3, {"ask"}, 43, {"q"}},
    {"directhit.com", 4, {"qry"}},
    {"dogpile.com", 5, {"q"}},
    {"mckinley.com", 14, {"search", "query"}},
    {"magellan.excite.com", 14, {"search", "query"}},
    {"excite.com", 6, {"search"}},
    {"google.", 7, {"q"}},
    {"goto.com", 8, {"Keywords"}},
    {"hotbot.", 9, {"MT"}},
    {"infind.com", 10, {"query"}},
    {"infoseek.com", 11, {"qt"}},
    {"infoseek.go.com", 11, {"qt"}},
    {"looksmart.com", 12, {"key"}},
    {"lycos.", 13, {"query"}},
    {"metacrawler.com", 15, {"general"}},
    {"go2net.com", 15, {"general"}},
    {"microsoft.com", 16, {"SearchString"}},
    {"dmoz.org", 21, {"search"}},
    {"dmoz.com", 21, {"search"}},
    {"msn.", 17, {"MT"}},
    {"aol.com", 2, {"search"}, 42, {"q", "query"}},
    {"netguide.com", 18, {"query", "Search.Query", "AVSearchApp.Query"}},
    {"netscape.com", 19, {"search"}},
    {"northernlight.com", 20, {"qr"}},
    {"planetsearch.com", 22, {"text"}},
    {"realnames.com", 23, {"realname"}},
    {"savvysearch.com", 24, {"q", "KW"}},
    {"savvy.search.com", 24, {"KW"}},
    {"search.com", 25, {"QUERY"}},
    {"search.cnet.com", 25, {"QUERY"}},
    {"snap.com", 26, {"keyword", "KW"}},
    {"switchboard.com", 27, {"SEARCHSTRING"}},
    {"altavista.telia.com", 1, {"q"}},
    {"thunderstone.com", 28, {"q", "arg"}},
    {"webcrawler.com", 29, {"searchText", "text"}},
    {"yahoo.", 30, {"p"}},
    // Today's engines. Google and Yahoo! are found above on every country
    // domain; Ask and AOL on .ask.com and aol.com too, through their later
    // keys.
    {"bing.com", 31, {"q"}},
    {"duckduckgo.com", 32, {"q"}},
    {"yandex.", 33, {"text"}},
    {"//ya.ru", 33, {"text"}},
    {".ya.ru", 33, {"text"}},
    {"baidu.", 34, {"wd", "word"}},
    {"ecosia.org", 35, {"q"}},
    {"search.naver.com", 36, {"query"}},
    {"seznam.cz", 37, {"q"}},
    {"qwant.com", 38, {"q"}},
    {"startpage.com", 39, {"query", "q"}},
    {"search.brave.com", 40, {"q"}},
    {"sogou.com", 41, {"query", "keyword"}},
    {".aol.", 42, {"q", "query"}},
    {"//ask.com", 43, {"q"}},
};
static_assert(sizeof(mFragments) / sizeof(mFragments[0]) == SEARCH_FRAGMENT_COUNT);
// The index below keeps one bit per fragment in a 64-bit mask.
static_assert(SEARCH_FRAGMENT_COUNT <= 64);

// Which fragments can begin at a host position, by the position's first,
// second and third byte: bit r of at[k][c] is set when fragment row r has
// the byte c at offset k. Every fragment has at least four characters, so
// the three bytes of a candidate position are inside the host part, and a
// fragment contained in the host is always among the candidates of the
// position where it begins.
struct FragmentIndex {
    uint64_t at[3][256];
    size_t length[SEARCH_FRAGMENT_COUNT];
};

constexpr FragmentIndex BuildFragmentIndex() {
    FragmentIndex index{};
    for (int row = 0; row < SEARCH_FRAGMENT_COUNT; ++row) {
        const char* fragment = mFragments[row].fragment;
        size_t len = 0;
        while (fragment[len]) ++len;
        index.length[row] = len;
        for (size_t k = 0; k < 3 && k < len; ++k)
            index.at[k][static_cast<unsigned char>(fragment[k])] |= uint64_t{1} << row;
    }
    return index;
}

constexpr FragmentIndex mIndex = BuildFragmentIndex();
constexpr size_t SHORTEST_FRAGMENT = [] {
    size_t shortest = mIndex.length[0];
    for (size_t len : mIndex.length) shortest = len < shortest ? len : shortest;
    return shortest;
}();
static_assert(SHORTEST_FRAGMENT >= 3);

}  // namespace

int parseQuery(char* text, const char* key) {
    const char* mark = strchr(text, '?');
    if (!mark) return 0;
    // A name runs to the next '=' ('&' included); its value to the next '&'.
    // Past the last '=' no name ends, so nothing more can match.
    const size_t keyLen = strlen(key);
    const char* p = mark + 1;
    while (*p) {
        const char* equals = strchr(p, '=');
        if (!equals) return 0;
        const char* valueStart = equals + 1;
        const char* valueEnd = strchrnul(valueStart, '&');
        if (static_cast<size_t>(equals - p) == keyLen &&
            EqualsNoCase(std::string_view(p, keyLen), key)) {
            char value[TEXT_KEY];
            CopyText(value, std::string_view(valueStart, valueEnd - valueStart));
            // text holds 244 bytes; the value is never longer than text.
            CopyTextN(text, TEXT_KEY, value);
            decode(text);
            return 1;
        }
        p = *valueEnd ? valueEnd + 1 : valueEnd;
    }
    return 0;
}

const char* SearchFragment(int row) {
    return row >= 0 && row < SEARCH_FRAGMENT_COUNT ? mFragments[row].fragment : nullptr;
}

int FindSearchFragment(const char* host, size_t len) {
    int first = -1;
    uint64_t wanted = ~uint64_t{0};  // rows before the first found so far
    const auto* h = reinterpret_cast<const unsigned char*>(host);
    for (size_t i = 0; i + SHORTEST_FRAGMENT <= len; ++i) {
        uint64_t candidates =
            mIndex.at[0][h[i]] & mIndex.at[1][h[i + 1]] & mIndex.at[2][h[i + 2]] & wanted;
        while (candidates) {
            const int row = __builtin_ctzll(candidates);
            candidates &= candidates - 1;
            const size_t n = mIndex.length[row];
            if (n <= len - i && memcmp(host + i, mFragments[row].fragment, n) == 0) {
                first = row;  // the lowest candidate left: later ones come after it
                wanted = (uint64_t{1} << row) - 1;
                break;
            }
        }
    }
    return first;
}

namespace {

// The recognition of the hosts seen last: few hosts send most referrers
// with a query, and their fragment is looked up by the host's bytes in a
// small direct-mapped table, each slot holding the whole host it answers
// for, so a slot shared by two hosts only costs the search again.
constexpr size_t HOST_MEMO_SLOTS = 512;
constexpr size_t HOST_MEMO_MIN = 8;   // the hash reads eight bytes at each end
constexpr size_t HOST_MEMO_MAX = 62;  // longer hosts are searched each time

struct HostMemoSlot {
    uint8_t length;  // 0: a free slot
    int8_t row;
    char host[HOST_MEMO_MAX];
};
static_assert(SEARCH_FRAGMENT_COUNT < 127);

HostMemoSlot mHostMemo[HOST_MEMO_SLOTS];

size_t HostMemoSlotOf(const char* host, size_t len) {
    uint64_t head;
    uint64_t tail;
    memcpy(&head, host, 8);
    memcpy(&tail, host + len - 8, 8);
    const uint64_t h = (head * 0x9E3779B97F4A7C15ULL) ^ ((tail ^ len) * 0xC2B2AE3D27D4EB4FULL);
    return static_cast<size_t>(h >> 40) & (HOST_MEMO_SLOTS - 1);
}

}  // namespace

int FindSearchFragmentKept(const char* host, size_t len) {
    if (len < HOST_MEMO_MIN || len > HOST_MEMO_MAX) return FindSearchFragment(host, len);
    HostMemoSlot& slot = mHostMemo[HostMemoSlotOf(host, len)];
    if (slot.length == len && memcmp(slot.host, host, len) == 0) return slot.row;
    const int row = FindSearchFragment(host, len);
    slot.length = static_cast<uint8_t>(len);
    slot.row = static_cast<int8_t>(row);
    memcpy(slot.host, host, len);
    return row;
}

int ExtractSearchPhrase(const char* referrer, char (&work)[TEXT_KEY], int& engine,
                        const char*& phrase) {
    // The host part ends at the third '/', which must lie within the 243
    // characters of the work copy. The engine is recognised on the referrer
    // itself, so only an engine's referrer is copied for parseQuery.
    const char* third = referrer;
    for (int slashes = 0; slashes < 3; ++slashes) {
        // The slash after a slash ("//") needs no search.
        third = slashes != 0 && third[1] == '/' ? third + 1
                                                : strchr(slashes == 0 ? third : third + 1, '/');
        if (!third) return 0;
    }
    const size_t hostLen = static_cast<size_t>(third - referrer);
    if (hostLen >= TEXT_KEY - 1) return 0;
    const int row = FindSearchFragmentKept(referrer, hostLen);
    if (row < 0) return 0;

    CopyText(work, std::string_view(referrer, strnlen(referrer, TEXT_KEY - 1)));
    work[hostLen] = '\0';
    char* path = work + hostLen + 1;
    const EngineFragment& found = mFragments[row];
    for (const char* key : found.keys) {
        if (!key) break;
        if (parseQuery(path, key)) {
            engine = found.engine;
            phrase = path;
            return 1;
        }
    }
    for (const char* key : found.laterKeys) {
        if (!key) break;
        if (parseQuery(path, key)) {
            engine = found.laterEngine;
            phrase = path;
            return 1;
        }
    }
    return 0;  // the engine is known; a later fragment is not tried
}
