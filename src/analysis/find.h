// The find test of the record loop: whether a request URL is one the report
// is restricted to.
//
// The test is defined on a work copy of the URL (cut to 243 characters and,
// unless the query is shown, at its first '?' or double quote), matched
// against the completed find text as a pattern, a prefix or a whole text.
// Most find texts decide every URL by a plain prefix or whole-text compare
// ("/*", the usual pattern of an account with sub-directories, passes every
// URL that begins with "/"), so PrepareFindTest works out once per pass
// whether the URL can be compared in place, and PassesFindTest does so,
// falling back on the copy and the matcher for every other find text.
#pragma once

#include <cstddef>

struct ReportSettings;

enum FindKind {
    FIND_BY_COPY,  // work copy, then the matcher or a whole compare
    FIND_ALL,      // a pattern of stars only: every URL passes
    FIND_PREFIX,   // the URL passes when it begins with the literal text
    FIND_EXACT,    // the URL's work copy must equal the literal text
};

/// How one pass decides the find test; text points into settings.Find.
struct FindTest {
    FindKind kind;
    const char* text;  // the literal part of the find text
    size_t len;        // its length
    bool fold;         // compare ignoring letter case (ASCII)
};

/// Works out the find test for settings, whose Find is already completed.
/// The result stays valid while settings.Find is unchanged.
FindTest PrepareFindTest(const ReportSettings& settings);
/// Whether url (never null) passes the find test of settings.
bool PassesFindTest(const ReportSettings& settings, const FindTest& test, const char* url);
/// The same decided on a work copy of url, as the test is defined; findLen is
/// the length of settings.Find. The reference for the shortcuts.
bool PassesFindByCopy(const ReportSettings& settings, const char* url, size_t findLen);
