// The find test, with its in-place shortcuts.
//
// A shortcut is taken only where its outcome is the matcher's (or the whole
// compare's) for every URL:
// - a pattern of stars only matches every text;
// - a pattern of plain characters followed by stars matches exactly the
//   texts that begin with those characters, and the work copy begins with
//   them exactly when the URL does: the copy keeps at least 243 characters,
//   more than the plain part can hold, and a cut at '?' or '"' falls behind
//   the plain part when that holds neither;
// - a pattern of plain characters only, and a find text compared whole,
//   equal the copy exactly when the URL begins with them and the copy ends
//   right there (the URL ends, is cut at 243 characters, or is cut at its
//   query);
// - the prefix test of sub-directories without a pattern compares the first
//   characters of the URL, which needs no copy either.
// A find text holding '?' or '"' while the query is cut goes through the
// copy, as does an empty one.
#include "analysis/find.h"

#include <cstring>

#include "analysis/truncate.h"
#include "base/settings.h"
#include "base/text.h"
#include "tally/pattern.h"

namespace {

// Characters with a meaning of their own in a pattern.
bool IsPatternSpecial(char c) {
    return c == '*' || c == '?' || c == '[' || c == '\\' || c == '(' || c == ')' || c == '|';
}

bool HasQueryCut(const char* text, size_t len) {
    for (size_t i = 0; i < len; ++i)
        if (text[i] == '?' || text[i] == '"') return true;
    return false;
}

// Whether url begins with the len characters of text; url may be shorter.
bool BeginsWith(const char* url, const char* text, size_t len, bool fold) {
    const auto* u = reinterpret_cast<const unsigned char*>(url);
    const auto* t = reinterpret_cast<const unsigned char*>(text);
    if (fold) {
        for (size_t i = 0; i < len; ++i)
            if (LowerAscii(u[i]) != LowerAscii(t[i])) return false;  // a NUL in url differs
        return true;
    }
    for (size_t i = 0; i < len; ++i)
        if (u[i] != t[i]) return false;
    return true;
}

}  // namespace

FindTest PrepareFindTest(const ReportSettings& settings) {
    FindTest test{FIND_BY_COPY, settings.Find, strlen(settings.Find),
                  settings.FindCaseSensitive == 0};
    if (test.len == 0) return test;
    const bool cutsQuery = settings.ShowQuery == 0;
    if (settings.FindPattern != 0) {
        size_t plain = test.len;
        while (plain > 0 && settings.Find[plain - 1] == '*') --plain;
        for (size_t i = 0; i < plain; ++i)
            if (IsPatternSpecial(settings.Find[i])) return test;
        if (cutsQuery && HasQueryCut(settings.Find, plain)) return test;
        test.kind = plain == 0 ? FIND_ALL : plain < test.len ? FIND_PREFIX : FIND_EXACT;
        test.len = plain;
        return test;
    }
    if (cutsQuery && HasQueryCut(settings.Find, test.len)) return test;
    test.kind = settings.Subdirs != 0 ? FIND_PREFIX : FIND_EXACT;
    return test;
}

bool PassesFindTest(const ReportSettings& settings, const FindTest& test, const char* url) {
    switch (test.kind) {
        case FIND_ALL:
            return true;
        case FIND_PREFIX:
            return BeginsWith(url, test.text, test.len, test.fold);
        case FIND_EXACT: {
            if (!BeginsWith(url, test.text, test.len, test.fold)) return false;
            const char next = url[test.len];
            return next == '\0' || test.len >= TEXT_KEY - 1 ||
                   (settings.ShowQuery == 0 && (next == '?' || next == '"'));
        }
        case FIND_BY_COPY:
            break;
    }
    return PassesFindByCopy(settings, url, test.len);
}

bool PassesFindByCopy(const ReportSettings& settings, const char* url, size_t findLen) {
    char copy[TEXT_KEY];
    if (settings.Subdirs != 0 && settings.FindPattern == 0) {
        CopyText(copy, std::string_view(url, strnlen(url, findLen)));
    } else {
        CopyText(copy, url);
    }
    if (settings.ShowQuery == 0) TruncateCGI(copy);
    if (settings.FindCaseSensitive != 0) {
        if (settings.FindPattern != 0) return super_wildmat(settings.Find, copy) == 0;
        return strcmp(copy, settings.Find) == 0;
    }
    if (settings.FindPattern != 0) return super_wildmati(settings.Find, copy) == 0;
    return EqualsNoCase(copy, settings.Find);
}
