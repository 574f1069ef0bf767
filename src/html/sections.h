// The report sections: up to eleven HTML tables after the summary box.
//
// Eight sections show a tally list (a summary row from ReportSummary, then
// the rows of display_list); the Search Phrases section shows the phrase
// lists engine by engine; three sections draw bar charts of the pass's
// histograms. Every text from a log is escaped where it is written, and a
// log text becomes a link only when it is an http, https or ftp address or a
// site path.
#pragma once

#include <cstdint>

struct ReportSettings;
struct AnalysisTallies;
struct TallyList;

/// What a section's summary row says besides its count: the phrase
/// section's row spans one column; the browser section's gives two shares.
enum SummaryKind { SUMMARY_LIST, SUMMARY_PHRASES, SUMMARY_BROWSERS };

/// The browser section's figures: hits with a browser string, and those of
/// Navigator and of Internet Explorer.
struct BrowserShares {
    int32_t Hits;
    int32_t Nav;
    int32_t Msie;
};

/// Writes a section's summary row (nothing when count is 0). count is the
/// number of distinct entries; noun names them ("URLs", " bad URLs", ...).
void ReportSummary(int32_t count, int32_t top, int32_t topIsPercent, int32_t greater,
                   const char* colour, const char* noun, SummaryKind kind = SUMMARY_LIST,
                   const BrowserShares& shares = {});

/// How display_list writes an entry: a URL of the site (with its referrers),
/// a referrer (linked), a domain type (with its description), or plain text.
enum ListKind { LIST_TEXT, LIST_REQUESTS, LIST_REFERRALS, LIST_NETWORK };

/// Writes the heading row and the shown rows of list, or "No items found".
/// Puts the shown rows first in the list's order (SortListFirst) and stores
/// its new first entry.
void display_list(const ReportSettings& settings, TallyList& list, int32_t top,
                  int32_t topIsPercent, int32_t greater, ListKind kind, int32_t total);

/// Writes engine's block of the Search Phrases section: its heading and its
/// phrases within the Search limits (length: the list's distinct entries).
/// Puts the shown phrases first, as display_list does.
void display_keywords(const ReportSettings& settings, TallyList& list, int32_t length,
                      int32_t engine, int32_t total);

/// The sections, each written whole; the caller decides which are on.
void ShowTopUrls(const ReportSettings& settings, AnalysisTallies& tallies);
void ShowTopReferrers(const ReportSettings& settings, AnalysisTallies& tallies);
void ShowSearchPhrases(const ReportSettings& settings, AnalysisTallies& tallies);
void ShowBrowsers(const ReportSettings& settings, AnalysisTallies& tallies);
void ShowBadUrls(const ReportSettings& settings, AnalysisTallies& tallies);
void ShowBadReferrers(const ReportSettings& settings, AnalysisTallies& tallies);
void ShowDomains(const ReportSettings& settings, AnalysisTallies& tallies);
void ShowDomainTypes(const ReportSettings& settings, AnalysisTallies& tallies);
void ShowDailyTotals(const ReportSettings& settings, const AnalysisTallies& tallies);
void ShowWeekdayHits(const ReportSettings& settings, const AnalysisTallies& tallies);
void ShowHourlyHits(const ReportSettings& settings, const AnalysisTallies& tallies);
