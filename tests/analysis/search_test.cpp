/*
 * Checks how a search phrase is taken out of a referrer URL. ExtractSearchPhrase works on a
 * bounded copy of the referrer in the caller's buffer, looks for a known engine's fragment in the
 * host part, and reads the phrase from that engine's query key. The tests take the steps singly as
 * well: parseQuery on its own, the fragment search against a plain substring search, and the
 * remembering search against the one that remembers nothing. The last test checks the table that
 * puts the engines in title order.
 */
#include "analysis/search.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../html/capture.h"
#include "base/settings.h"
#include "base/text.h"
#include "intake/cgi_lib.h"
#include "tally/list.h"

namespace {

// A result of 1 means the text has been overwritten with the decoded value; with 0 these cases
// expect it unchanged.
struct QueryCase {
    const char* text;
    const char* key;
    int result;
    const char* after;  // text afterwards
};

TEST(ParseQuery, FindsAndDecodesTheKeysValue) {
    // A name runs from the '?', or from the '&' that ended the last value, up to the next '='. In
    // "s?x=1&&q=v" the value of x ends at the first '&', so the next name is "&q" and q is not
    // found. Names match whatever their case, the first match wins, and an empty value still
    // counts as found.
    const QueryCase cases[] = {
        {"search?q=two+words", "q", 1, "two words"},
        {"search?q=two%20words&x=1", "q", 1, "two words"},
        {"search?Q=caps", "q", 1, "caps"},
        {"search?a=1&q=second&q=third", "q", 1, "second"},
        {"search?q=&x=1", "q", 1, ""},
        {"search?q=", "q", 1, ""},
        {"search?foo&q=bar", "q", 0, "search?foo&q=bar"},  // "foo&q" is one name
        {"search?qq=1", "q", 0, "search?qq=1"},
        {"search?", "q", 0, "search?"},
        {"search", "q", 0, "search"},
        {"s?MT=a%3Cb", "MT", 1, "a<b"},
        {"s?x=a=b&q=c", "q", 1, "c"},  // a value runs to the '&'
        {"s?q=a=b&x=1", "q", 1, "a=b"},
        {"s?x=1&&q=v", "q", 0, "s?x=1&&q=v"},  // "&q" is the name
        {"s?x=1&q", "q", 0, "s?x=1&q"},
        {"s?x?q=1&q=2", "q", 1, "2"},  // "x?q" is the name
    };
    for (const QueryCase& c : cases) {
        // parseQuery writes its answer over its input, so each case needs a fresh writable copy.
        char text[TEXT_KEY];
        CopyText(text, c.text);
        EXPECT_EQ(parseQuery(text, c.key), c.result) << c.text;
        EXPECT_STREQ(text, c.after) << c.text;
    }
}

TEST(ParseQuery, OverlongNameAndValueStayInTheirBuffers) {
    // The name alone fills the buffer: "s?" and 300 characters pass 243 before the first '=', so
    // no complete name is left to match.
    std::string text = "s?" + std::string(300, 'n') + "=1&q=" + std::string(300, 'v');
    char buf[TEXT_KEY];
    CopyText(buf, text);  // cut to 243 characters: the q is lost
    EXPECT_EQ(parseQuery(buf, "q"), 0);
    text = "s?q=" + std::string(300, 'v');
    CopyText(buf, text);
    EXPECT_EQ(parseQuery(buf, "q"), 1);
    // "s?q=" takes 4 of the 243 characters kept, which leaves 239 for the value.
    EXPECT_EQ(std::string(buf), std::string(239, 'v'));
}

struct EngineCase {
    const char* referrer;
    int engine;  // -1: no phrase
    const char* phrase;
};

TEST(ExtractSearchPhrase, RecognisesEnginesByHost) {
    // The key differs by engine: q for Google, p for Yahoo!, MT for HotBot, QUERY in capitals for
    // search.com. The scheme and a port after the host make no difference to the engine found.
    const EngineCase cases[] = {
        {"http://www.google.com/search?q=blue+widgets", 7, "blue widgets"},
        {"https://www.google.com/search?q=blue+widgets", 7, "blue widgets"},
        {"http://www.google.co.uk/search?hl=en&q=tea", 7, "tea"},
        {"https://www.google.co.uk/search?q=tea", 7, "tea"},
        {"http://search.yahoo.com/bin/search?p=yodel", 30, "yodel"},
        {"https://search.yahoo.com/search?p=yodel", 30, "yodel"},
        {"http://www.altavista.com/cgi-bin/query?q=alta", 0, "alta"},
        {"https://www.altavista.com/web/results?q=alta", 0, "alta"},
        {"http://www.excite.com/search.gw?search=ex", 6, "ex"},
        {"https://search.excite.com/search.gw?search=ex", 6, "ex"},
        {"http://www.lycos.com/cgi-bin/pursuit?query=ly", 13, "ly"},
        {"https://www.lycos.com/srch/?query=ly", 13, "ly"},
        {"http://www.hotbot.com/?MT=hot&SM=MC", 9, "hot"},
        {"https://www.hotbot.com/?MT=hot", 9, "hot"},
        {"http://search.msn.com/results.asp?MT=msn", 17, "msn"},
        {"https://search.msn.com/results.asp?MT=msn", 17, "msn"},
        {"http://www.askjeeves.com/main/askJeeves.asp?ask=why", 3, "why"},
        {"https://www.askjeeves.com/main/askJeeves.asp?ask=why", 3, "why"},
        {"http://www.altavista.telia.com/cgi-bin/query?q=hej", 1, "hej"},
        {"http://www.planetsearch.com/?text=planet", 22, "planet"},
        {"http://www.search.com/search?QUERY=plain", 25, "plain"},
        {"http://www.google.com:8080/search?q=port", 7, "port"},
    };
    for (const EngineCase& c : cases) {
        char work[TEXT_KEY];
        // Starting at -1 for each referrer keeps the previous engine number from passing as this
        // one's.
        int engine = -1;
        const char* phrase = nullptr;
        const int found = ExtractSearchPhrase(c.referrer, work, engine, phrase);
        ASSERT_EQ(found, c.engine >= 0 ? 1 : 0) << c.referrer;
        EXPECT_EQ(engine, c.engine) << c.referrer;
        EXPECT_STREQ(phrase, c.phrase) << c.referrer;
    }
}

// Today's result pages, each tried on http and https, and with "www." in
// front where the engine also answers on its bare domain.
struct TodayCase {
    const char* host;
    bool www;  // also tried as www.host
    const char* pathAndQuery;
    int engine;
    const char* phrase;
};

TEST(ExtractSearchPhrase, RecognisesTodaysEnginesOnEveryScheme) {
    const TodayCase cases[] = {
        {"bing.com", true, "/search?q=widget+manual+pdf&form=QBLH", 31, "widget manual pdf"},
        {"cn.bing.com", false, "/search?q=widget", 31, "widget"},
        {"duckduckgo.com", true, "/?q=widget+manual&ia=web", 32, "widget manual"},
        {"html.duckduckgo.com", false, "/html/?q=widget", 32, "widget"},
        {"yandex.ru", true, "/search/?text=%D0%B2%D0%B8%D0%B4%D0%B6%D0%B5%D1%82&lr=213", 33,
         "\xD0\xB2\xD0\xB8\xD0\xB4\xD0\xB6\xD0\xB5\xD1\x82"},
        {"yandex.com.tr", true, "/search/?text=widget", 33, "widget"},
        {"yandex.kz", false, "/search/?text=widget", 33, "widget"},
        {"ya.ru", true, "/search/?text=widget", 33, "widget"},
        {"baidu.com", true, "/s?ie=utf-8&wd=widget", 34, "widget"},
        {"m.baidu.com", false, "/s?word=widget", 34, "widget"},
        {"ecosia.org", true, "/search?method=index&q=widget", 35, "widget"},
        {"search.naver.com", false, "/search.naver?where=nexearch&query=widget", 36, "widget"},
        {"m.search.naver.com", false, "/search.naver?query=widget", 36, "widget"},
        {"search.seznam.cz", false, "/?q=widget", 37, "widget"},
        {"qwant.com", true, "/?q=widget&t=web", 38, "widget"},
        {"lite.qwant.com", false, "/?q=widget", 38, "widget"},
        {"startpage.com", true, "/do/search?query=widget", 39, "widget"},
        {"eu.startpage.com", false, "/sp/search?q=widget", 39, "widget"},
        {"search.brave.com", false, "/search?q=widget&source=web", 40, "widget"},
        {"sogou.com", true, "/web?query=widget", 41, "widget"},
        {"m.sogou.com", false, "/web/searchList.jsp?keyword=widget", 41, "widget"},
        {"search.aol.com", false, "/aol/search?q=widget", 42, "widget"},
        {"search.aol.co.uk", false, "/aol/search?query=widget", 42, "widget"},
        {"suche.aol.de", false, "/aol/search?q=widget", 42, "widget"},
        {"ask.com", true, "/web?q=widget&qo=homepageSearchBox", 43, "widget"},
        {"uk.ask.com", false, "/web?q=widget", 43, "widget"},
        // Google and Yahoo! on their country domains stay engines 7 and 30.
        {"google.de", true, "/search?q=widget", 7, "widget"},
        {"google.co.jp", true, "/search?q=widget", 7, "widget"},
        {"google.com.au", true, "/search?q=widget", 7, "widget"},
        {"de.search.yahoo.com", false, "/search?p=widget", 30, "widget"},
        {"search.yahoo.co.jp", false, "/search?p=widget", 30, "widget"},
        // The first engines keep what they had on the shared hosts.
        {"www.ask.com", false, "/main/askJeeves.asp?ask=why", 3, "why"},
        {"ask.com", false, "/main/askJeeves.asp?ask=why", -1, nullptr},
        {"search.aol.com", false, "/dirsearch.adp?search=old", 2, "old"},
    };
    for (const TodayCase& c : cases) {
        for (const char* scheme : {"http://", "https://"}) {
            // A row with www set is tried as four referrers, two schemes by two hosts; the others
            // as two.
            for (int www = 0; www <= (c.www ? 1 : 0); ++www) {
                const std::string referrer =
                    std::string(scheme) + (www ? "www." : "") + c.host + c.pathAndQuery;
                char work[TEXT_KEY];
                int engine = -1;
                const char* phrase = nullptr;
                const int found = ExtractSearchPhrase(referrer.c_str(), work, engine, phrase);
                ASSERT_EQ(found, c.engine >= 0 ? 1 : 0) << referrer;
                // When no phrase is expected, the return value is all that is checked; engine and
                // phrase are left open.
                if (c.engine < 0) continue;
                EXPECT_EQ(engine, c.engine) << referrer;
                EXPECT_STREQ(phrase, c.phrase) << referrer;
            }
        }
    }
}

TEST(ExtractSearchPhrase, OrderAndMissingKeys) {
    char work[TEXT_KEY];
    int engine = -1;
    const char* phrase = nullptr;
    // Magellan's fragment is a sub-domain of Excite's and is tested first.
    ASSERT_EQ(ExtractSearchPhrase("http://magellan.excite.com/s?query=mag", work, engine, phrase),
              1);
    // Engine and phrase are read after this first call alone. The calls below reuse the variables
    // without resetting them, so only their return values mean anything.
    EXPECT_EQ(engine, 14);
    EXPECT_STREQ(phrase, "mag");
    // SavvySearch is recognised but has no QUERY key; SearchCom, which would
    // match later, is not tried.
    EXPECT_EQ(ExtractSearchPhrase("http://www.savvysearch.com/s?QUERY=x", work, engine, phrase), 0);
    // Fragments are case-sensitive.
    EXPECT_EQ(ExtractSearchPhrase("http://WWW.GOOGLE.COM/search?q=x", work, engine, phrase), 0);
    // A query in the host part does not count; fewer than three slashes.
    EXPECT_EQ(ExtractSearchPhrase("http://www.google.com?q=x", work, engine, phrase), 0);
    EXPECT_EQ(ExtractSearchPhrase("http://www.example.com/?q=x", work, engine, phrase), 0);
    // The value of x fills the work copy, so the q after it is cut off although the host is
    // Google's.
    std::string huge = "http://www.google.com/search?x=" + std::string(5000, 'a') + "&q=y";
    EXPECT_EQ(ExtractSearchPhrase(huge.c_str(), work, engine, phrase), 0);
}

// The first fragment in recognition order that a plain substring search
// finds: the definition the indexed scan must agree with.
int FirstFragmentBySubstring(const std::string& host) {
    // The lowest row wins, not the fragment that stands first in the host: with two fragments
    // present, their order in the text does not matter. This is slow but plain enough to serve as
    // the measure for the indexed scan.
    for (int row = 0; row < SEARCH_FRAGMENT_COUNT; ++row)
        if (host.find(SearchFragment(row)) != std::string::npos) return row;
    return -1;
}

TEST(FindSearchFragment, SameAsSubstringSearchInRecognitionOrder) {
    // These cover hosts too short to hold a fragment, capitals, fragments broken off at the end,
    // and hosts holding several at once.
    std::vector<std::string> hosts = {
        "",
        "h",
        "http:",
        "http://www.example.com",
        "http://WWW.GOOGLE.COM",
        "http://magellan.excite.com",
        "http://savvy.search.com",
        "http://www.planetsearch.com",
        "http://xmsn.yahoo.google.",
        "http://goog",
        "http://google",
        "msn.",
        "msn",
        "http://www.altavista.telia.com",
        "http://a.ask.com",
        "http://ask.com",
        "https://search.yahoo.com:8080",
        "http://www.search.cnet.com.google.",
    };
    // Every fragment alone, embedded, at the end, cut short by one, and
    // after every other fragment (so both orders of each pair are tried).
    for (int row = 0; row < SEARCH_FRAGMENT_COUNT; ++row) {
        // Each fragment adds five hosts and then one for every fragment, itself included. A
        // shortened fragment may still contain another one, so the expected row comes from the
        // substring search and is not taken to be -1.
        const std::string f = SearchFragment(row);
        hosts.push_back(f);
        hosts.push_back("http://www." + f + "x");
        hosts.push_back("http://www." + f);
        hosts.push_back("http://" + f.substr(0, f.size() - 1));
        hosts.push_back("http://" + f.substr(1));
        for (int other = 0; other < SEARCH_FRAGMENT_COUNT; ++other)
            hosts.push_back("http://" + std::string(SearchFragment(other)) + "." + f);
    }
    for (const std::string& host : hosts) {
        EXPECT_EQ(FindSearchFragment(host.data(), host.size()), FirstFragmentBySubstring(host))
            << host;
    }
    // The row just past the last gives null, not a stray pointer.
    EXPECT_EQ(SearchFragment(SEARCH_FRAGMENT_COUNT), nullptr);
}

// The kept answers are those of the search, whichever hosts came before:
// more hosts than the table has slots, so many share one, asked in turns
// and again in another order; and pairs alike in length and in their first
// and last eight bytes.
TEST(FindSearchFragmentKept, SameAsTheSearchWhateverCameBefore) {
    std::vector<std::string> hosts = {
        "http://www.yahoo.co.uk.com",
        "http://www.xxxxx.co.uk.com",
        "http://www.google.com",
        "http://wwwXgoogle.com",
        "http://a.b",
        "http://",
        "https://duckduckgo.com",
        "https://duckduckgx.com",
        "http://www.altavista.com",
    };
    for (int row = 0; row < SEARCH_FRAGMENT_COUNT; ++row) {
        const std::string f = SearchFragment(row);
        // Each fragment gives 81 hosts: 40 with the whole fragment, 40 with its first character
        // missing, and a long one. The shortened form keeps near misses in the table beside real
        // matches.
        for (int n = 0; n < 40; ++n) {
            hosts.push_back("http://" + std::to_string(n) + "." + f);
            hosts.push_back("http://" + std::to_string(n) + "." + f.substr(1));
        }
        hosts.push_back("http://" + std::string(70, 'a') + f);  // longer than kept
    }
    for (int round = 0; round < 3; ++round) {
        for (size_t i = 0; i < hosts.size(); ++i) {
            // Rounds 0 and 2 go forward and round 1 backward, so a host meets its slot after
            // different predecessors. An answer left by another host would show as a difference
            // from the plain search.
            const std::string& host = round == 1 ? hosts[hosts.size() - 1 - i] : hosts[i];
            ASSERT_EQ(FindSearchFragmentKept(host.data(), host.size()),
                      FindSearchFragment(host.data(), host.size()))
                << host << " round " << round;
            // The host just asked is answered from its slot.
            ASSERT_EQ(FindSearchFragmentKept(host.data(), host.size()),
                      FindSearchFragment(host.data(), host.size()))
                << host;
        }
    }
}

// Only the host part counts, and the phrase is what the 243 characters of
// the work copy hold of the value.
TEST(ExtractSearchPhrase, HostPartAndPhraseWithinTheWorkCopy) {
    char work[TEXT_KEY];
    int engine = -1;
    const char* phrase = nullptr;
    // "google." stands after the third slash here, in the path, so it does not count.
    EXPECT_EQ(ExtractSearchPhrase("http://www.example.com/google.?q=x", work, engine, phrase), 0);
    const std::string host = "http://www.google." + std::string(230 - 18, 'a');  // '/' at 230
    const std::string cut = host + "/s?q=" + std::string(50, 'v');
    ASSERT_EQ(ExtractSearchPhrase(cut.c_str(), work, engine, phrase), 1);
    EXPECT_EQ(engine, 7);
    EXPECT_EQ(std::string(phrase), std::string(8, 'v'));
    const std::string beyond = host + std::string(20, 'a') + "/s?q=x";  // '/' at 250
    // The fragment is inside the copy, but the slash that would end the host is at 250, past the
    // 243 characters kept, so no host part is found and there is no phrase.
    EXPECT_EQ(ExtractSearchPhrase(beyond.c_str(), work, engine, phrase), 0);
}

TEST(SearchTables, RegistrationOrderIsAlphabeticalByTitle) {
    // As many entries as engines, each in range and none repeated, means that every engine is
    // listed exactly once.
    bool seen[SEARCH_ENGINE_COUNT] = {};
    for (int i = 0; i < SEARCH_ENGINE_COUNT; ++i) {
        const int engine = Search_RegistrationOrder[i];
        // The range is asserted, not just expected, because engine indexes seen and the title
        // table next.
        ASSERT_GE(engine, 0);
        ASSERT_LT(engine, SEARCH_ENGINE_COUNT);
        EXPECT_FALSE(seen[engine]);
        seen[engine] = true;
        if (i > 0) {
            // The comparison is strict, so two titles that differ only in case would fail as well
            // as a pair in the wrong order.
            EXPECT_LT(CompareNoCase(Search_ListTitle[Search_RegistrationOrder[i - 1]],
                                    Search_ListTitle[engine]),
                      0);
        }
    }
}

}  // namespace
