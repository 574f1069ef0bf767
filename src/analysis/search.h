// Search engines and the phrases visitors searched for.
//
// A referrer from a search engine's result page carries the visitor's words
// in its query string. The engine is recognised by a fragment of the
// referrer's host, tested in a fixed recognition order; the phrase is the
// decoded value of the first of that fragment's query keys that is present.
// The report shows the phrases engine by engine, in engine-number order.
#pragma once

#include <cstddef>
#include <cstdint>

#include "analysis/tallies.h"
#include "base/settings.h"

struct ReportSettings;
struct TallyItem;

/// Display name of each engine, by engine number.
extern const char* const Search_Name[SEARCH_ENGINE_COUNT];
/// Host of each engine's home page, by engine number.
extern const char* const Search_Href[SEARCH_ENGINE_COUNT];
/// Title of each engine's phrase list, by engine number.
extern const char* const Search_ListTitle[SEARCH_ENGINE_COUNT];

/// The engine numbers in the order their lists are registered (alphabetical
/// by list title).
extern const int Search_RegistrationOrder[SEARCH_ENGINE_COUNT];

/// text: a referrer's path and query in a 244-byte buffer. Returns 1 when key
/// (compared without case) names a parameter, with text replaced by its
/// decoded value; returns 0 with text unchanged otherwise.
int parseQuery(char* text, const char* key);

/// Number of host fragments that recognise the engines.
constexpr int SEARCH_FRAGMENT_COUNT = 53;
/// The host fragment tested at place row (0-based) of the recognition order;
/// null outside 0..SEARCH_FRAGMENT_COUNT-1. A constant text.
const char* SearchFragment(int row);
/// The place in the recognition order of the first fragment contained in
/// host[0..len-1] (case-sensitive), or -1 when none is.
int FindSearchFragment(const char* host, size_t len);
/// FindSearchFragment's answer, kept for the hosts seen last (the answer is
/// the same; a repeated host costs one comparison).
int FindSearchFragmentKept(const char* host, size_t len);

/// Looks for a search phrase in referrer. Returns 1 with engine set and
/// phrase pointing into work (valid while work is), 0 when the referrer is no
/// search of a known engine or carries none of its keys.
int ExtractSearchPhrase(const char* referrer, char (&work)[TEXT_KEY], int& engine,
                        const char*& phrase);
