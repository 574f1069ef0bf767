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
struct TallyItem;

/// Browser hits, set by the browser section for its summary shares.
extern int32_t gHits_Browsers;

/// Writes a section's summary row (nothing when count is 0). count is the
/// number of distinct entries; noun names them ("URLs", " bad URLs", ...).
void ReportSummary(int32_t count, int32_t top, int32_t topIsPercent, int32_t greater,
                   const char* colour, const char* noun);

/// Writes the heading row and the shown rows of *list, or "No items found".
/// Sorts the list and stores its new first entry in *list. kind selects the
/// rendering: "requests", "referrals", "network" or anything else (text).
void display_list(const ReportSettings& settings, TallyItem** list, int32_t top,
                  int32_t topIsPercent, int32_t greater, const char* kind, int32_t total);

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
