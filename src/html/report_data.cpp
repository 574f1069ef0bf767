// The report as data; see report_data.h.
#include "html/report_data.h"

#include <cstdio>
#include <ctime>

#include "analysis/agent_family.h"
#include "analysis/robots.h"
#include "analysis/search.h"
#include "analysis/tallies.h"
#include "base/error_page.h"
#include "base/html_out.h"
#include "base/json_out.h"
#include "base/settings.h"
#include "base/text.h"
#include "html/range_days.h"
#include "html/traffic_sections.h"
#include "net/network.h"
#include "tally/list.h"

namespace {

using Row = std::vector<DataValue>;

// Local calendar day as "2024-03-05", whatever date format the site uses for its HTML; an empty
// text if the time cannot be converted.
std::string IsoDate(time_t when) {
    struct tm local {};
    char text[32] = "";
    if (localtime_r(&when, &local)) strftime(text, sizeof text, "%Y-%m-%d", &local);
    return text;
}

// Local time like "2024-03-05T14:07:09", with no zone offset after it, so a reader of the data has
// to know the zone of the run.
std::string IsoTime(time_t when) {
    struct tm local {};
    char text[40] = "";
    if (localtime_r(&when, &local)) strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

// Signed, since DataInt carries an int64_t. The 64-bit cast comes before the multiplication: high
// 5 and low 25 give 5,000,000,025, which 32 bits could not hold.
int64_t SuperLongValue(const SuperLong& v) {
    return static_cast<int64_t>(v.high) * 1000000000LL + v.low;
}

// Puts the limits into the summary as they were set, so a reader can tell how a list was cut.
// Whether top is a row count or a percentage is told by the field after it.
void AddLimits(DataSection& section, const SectionLimits& limits) {
    section.summary.push_back({"top", DataInt(limits.Top)});
    section.summary.push_back({"top_is_percent", DataBool(limits.TopIsPercent != 0)});
    section.summary.push_back({"greater", DataInt(limits.Greater)});
}

// The rows display_list shows of a list, in its order; they are put first
// in the list and its new head stored, as the page does.
std::vector<TallyItem*> ShownRows(TallyList& tally, int32_t top, int32_t topIsPercent,
                                  int32_t greater) {
    std::vector<TallyItem*> rows;
    // A pointer to the head itself, so that the sorted order can be stored back; keeping the old
    // head would lose the items now placed before it.
    TallyItem** list = &tally.head;
    if (!*list || (*list)->name[0] == '\0') return rows;
    // A negative top becomes 0, which below means no limit by rank.
    if (top < 0) top = 0;
    const int64_t distinct = ListDistinct(tally);
    // The product is taken in 64 bits and the division drops the rest: 10 percent of 250 items is
    // 25, of 259 still 25.
    const int64_t percentLimit = distinct * top / 100;
    const ShownPart part = ListShownPart(SectionLimits{1, top, greater, topIsPercent}, distinct);
    *list = SortListFirstByIndex(tally.info, *list, part.first, part.least);
    int64_t rank = 0;
    for (TallyItem* item = *list; item; item = item->next) {
        ++rank;
        // Counts fall along the sorted list, so the first item under greater ends the walk; an
        // item equal to it is still shown.
        if (item->count < greater) break;
        if (top != 0 && rank > (topIsPercent != 0 ? percentLimit : top)) break;
        rows.push_back(item);
    }
    return rows;
}

// Says what a list section adds to count, share and item: nothing for text, a second table of
// referrers for requests, a resolved description for networks.
enum ItemKind { ITEM_TEXT, ITEM_REQUEST, ITEM_NETWORK };

// Builds the section of one tally list, reordering the list through ShownRows. total is the base
// of the shares and is passed in because it need not belong to the list: the bad URLs and bad
// referrers are measured against UrlHits.
DataSection ListSection(const ReportSettings& settings, const char* id, const char* title,
                        TallyList& list, const SectionLimits& limits, int32_t total,
                        ItemKind kind) {
    DataSection section{id, title, {}, {}};
    section.summary.push_back({"distinct", DataInt(ListDistinct(list))});
    section.summary.push_back({"total", DataInt(total)});
    AddLimits(section, limits);
    // Cells are matched to columns by position, so the column names here and the pushes in the
    // loop must change together; the fourth column exists for networks alone.
    DataTable rows{"rows", {"count", "share", kind == ITEM_NETWORK ? "type" : "item"}, {}};
    if (kind == ITEM_NETWORK) rows.columns.push_back("description");
    DataTable referrers{"referrers", {"item", "count", "referrer"}, {}};
    for (TallyItem* item : ShownRows(list, limits.Top, limits.TopIsPercent, limits.Greater)) {
        // 37 of 400 gives 9.25. A total of 0 gives a share of 0.0 rather than a division by zero.
        const double share = total != 0 ? 100.0 * item->count / total : 0.0;
        Row row{DataInt(item->count), DataReal(share, 2), DataText(item->name)};
        if (kind == ITEM_NETWORK) {
            // ResolveItem writes its answer over the buffer it is given, so it gets a copy and the
            // item keeps the name it is listed under.
            char resolved[TEXT_KEY];
            CopyText(resolved, item->name);
            ResolveItem(resolved, settings.NetworksFile);
            row.push_back(DataText(resolved));
        }
        rows.rows.push_back(std::move(row));
        if (kind == ITEM_REQUEST && item->sublist) {
            // The sorted sublist may start with another item, so its head is stored back. Sorting
            // happens for shown items alone, and the referrers themselves are not limited by top
            // or greater.
            item->sublist = SortList(item->sublist);
            for (const TallyItem* sub = item->sublist; sub; sub = sub->next) {
                // The URL is repeated in each referrer row, which lets the flat table be joined to
                // the rows table by its item column.
                referrers.rows.push_back(
                    {DataText(item->name), DataInt(sub->count), DataText(sub->name)});
            }
        }
    }
    section.tables.push_back(std::move(rows));
    // The rows table is present even when empty; the referrers table appears only when it has
    // rows, so a reader must not count on it.
    if (!referrers.rows.empty()) section.tables.push_back(std::move(referrers));
    return section;
}

// Each engine has its own list, so the same phrase used on two engines counts twice in distinct
// and can get two rows. Engines and phrases are gathered in one pass into two tables.
DataSection SearchSection(const ReportSettings& settings, AnalysisTallies& t) {
    DataSection section{"search", "Search Phrases", {}, {}};
    int32_t n = 0;
    for (const TallyList& list : t.SearchLists) n += ListDistinct(list);
    section.summary.push_back({"distinct", DataInt(n)});
    section.summary.push_back({"total", DataInt(t.SearchHits)});
    AddLimits(section, settings.Search);
    DataTable engines{"engines", {"engine", "share"}, {}};
    DataTable phrases{"rows", {"engine", "count", "phrase"}, {}};
    for (int engine = 0; engine < SEARCH_ENGINE_COUNT && n > 0; ++engine) {
        TallyList& list = t.SearchLists[engine];
        if (ListDistinct(list) == 0 || !list.head || list.head->name[0] == '\0') continue;
        const double share = t.SearchHits != 0 ? 100.0 * ListHits(list) / t.SearchHits : 0.0;
        engines.rows.push_back({DataText(Search_Name[engine]), DataReal(share, 0)});
        const ShownPart part = PhrasesShownPart(settings.Search);
        list.head = SortListFirstByIndex(list.info, list.head, part.first, part.least);
        const int32_t top = settings.Search.Top;
        // The rank starts again for each engine, so a Top of 10 with three engines in use can give
        // 30 rows.
        int32_t rank = 0;
        for (TallyItem* item = list.head; item; item = item->next) {
            ++rank;
            if (item->count < settings.Search.Greater) break;
            if (top > 0 && rank > top) break;
            phrases.rows.push_back(
                {DataText(Search_Name[engine]), DataInt(item->count), DataText(item->name)});
        }
    }
    section.tables.push_back(std::move(phrases));
    section.tables.push_back(std::move(engines));
    return section;
}

DataSection DailySection(const AnalysisTallies& t) {
    DataSection section{"daily", "Daily Totals", {}, {}};
    section.summary.push_back({"total", DataInt(t.DailyTotal)});
    DataTable rows{"rows", {"date", "weekday", "hits", "share"}, {}};
    // With no counter above 0 the table keeps its columns and gets no rows. Otherwise days without
    // hits are listed too, so the dates run on without gaps.
    if (LargestCounter(t.DailyHits, 366) != 0) {
        for (const RangeDay& d : DaysOfRange(t)) {
            char date[32];
            snprintf(date, sizeof date, "%04d-%02d-%02d", d.year, d.month, d.mday);
            // yday comes from DaysOfRange within 0 to 365, which the 366 counters cover; 1 March
            // is index 59 in a common year and 60 in a leap year.
            const int32_t hits = t.DailyHits[d.yday];
            rows.rows.push_back({DataText(date), DataText(kDayAbbrev[d.wday]), DataInt(hits),
                                 DataReal(ShareOf(hits, t.DailyTotal), 0)});
        }
    }
    section.tables.push_back(std::move(rows));
    return section;
}

// The counters are indexed by tm_wday, so the rows run from Sunday to Saturday. All seven are
// written once one of them is above 0.
DataSection WeekdaySection(const AnalysisTallies& t) {
    DataSection section{"weekly", "Hits Per Day of Week", {}, {}};
    section.summary.push_back({"total", DataInt(t.WeekdayTotal)});
    DataTable rows{"rows", {"day", "hits", "share"}, {}};
    if (LargestCounter(t.WeekdayHits, 7) != 0) {
        for (int wday = 0; wday < 7; ++wday) {
            rows.rows.push_back({DataText(kDayName[wday]), DataInt(t.WeekdayHits[wday]),
                                 DataReal(ShareOf(t.WeekdayHits[wday], t.WeekdayTotal), 0)});
        }
    }
    section.tables.push_back(std::move(rows));
    return section;
}

DataSection HourlySection(const AnalysisTallies& t) {
    DataSection section{"hourly", "Hits Per Hour", {}, {}};
    section.summary.push_back({"total", DataInt(t.HourlyTotal)});
    DataTable rows{"rows", {"hour", "hits", "share"}, {}};
    if (LargestCounter(t.HourlyHits, 24) != 0) {
        for (int hour = 0; hour < 24; ++hour) {
            rows.rows.push_back({DataInt(hour), DataInt(t.HourlyHits[hour]),
                                 DataReal(ShareOf(t.HourlyHits[hour], t.HourlyTotal), 0)});
        }
    }
    section.tables.push_back(std::move(rows));
    return section;
}

// The browser families table under the browser list: a row per family.
DataSection FamiliesSection(const AnalysisTallies& t) {
    DataSection section{"browserfamilies", "Browser Families", {}, {}};
    const BrowserFamilyCounts& counts = t.Families;
    // An empty table has two possible causes, and the available field tells them apart: no agent
    // patterns to sort by, or no request counted.
    section.summary.push_back({"available", DataBool(AgentPatternsAvailable())});
    section.summary.push_back({"total", DataInt(counts.total)});
    DataTable rows{"rows", {"family", "count", "share"}, {}};
    if (AgentPatternsAvailable() && counts.total > 0) {
        for (int f = 0; f < BROWSER_FAMILY_COUNT; ++f) {
            const int32_t n = counts.requests[f];
            rows.rows.push_back({DataText(BrowserFamilyName(static_cast<BrowserFamily>(f))),
                                 DataInt(n), DataReal(100.0 * n / counts.total, 2)});
        }
    }
    section.tables.push_back(std::move(rows));
    return section;
}

// Fills two tables in one walk over the classes: the single codes and the class totals. Both take
// their shares from StatusTotal, so a code's share is of all requests counted there, not of its
// class.
DataSection StatusSection(const AnalysisTallies& tallies) {
    const TrafficTallies& t = tallies.Traffic;
    DataSection section{"status", "Status Codes", {}, {}};
    const std::vector<StatusClass> classes = StatusClasses(t);
    size_t distinct = 0;
    for (const StatusClass& c : classes) distinct += c.codes.size();
    section.summary.push_back({"distinct", DataInt(static_cast<int64_t>(distinct))});
    section.summary.push_back({"total", DataInt(t.StatusTotal)});
    DataTable groups{"classes", {"class", "name", "count", "share"}, {}};
    DataTable codes{"rows", {"code", "reason", "class", "count", "share"}, {}};
    for (const StatusClass& c : classes) {
        // Class 4 is written as 4xx and class 0 as other. The same text stands in both tables and
        // links a code to its class row.
        const std::string klass = c.klass == 0 ? "other" : std::to_string(c.klass) + "xx";
        groups.rows.push_back({DataText(klass), DataText(StatusClassName(c.klass)), DataInt(c.hits),
                               DataReal(ShareOf(c.hits, t.StatusTotal), 2)});
        for (int code : c.codes) {
            codes.rows.push_back({DataInt(code), DataText(StatusReason(code)), DataText(klass),
                                  DataInt(t.StatusHits[code]),
                                  DataReal(ShareOf(t.StatusHits[code], t.StatusTotal), 2)});
        }
    }
    section.tables.push_back(std::move(codes));
    section.tables.push_back(std::move(groups));
    return section;
}

// The daily hits here are the ones of the Traffic record, a different counter array from the
// DailyHits of the tallies that DailySection reads. The dates still come from the whole tallies
// record, which holds the range.
DataSection VisitorSection(const AnalysisTallies& tallies) {
    const TrafficTallies& t = tallies.Traffic;
    DataSection section{"visitors", "Visitors", {}, {}};
    section.summary.push_back({"hosts", DataInt(static_cast<int64_t>(t.HostCount))});
    section.summary.push_back({"visitors", DataInt(static_cast<int64_t>(t.VisitorCount))});
    section.summary.push_back({"requests", DataInt(t.VisitorHits)});
    DataTable rows{"rows", {"date", "weekday", "hits", "hosts", "visitors"}, {}};
    if (t.VisitorHits != 0) {
        for (const RangeDay& d : DaysOfRange(tallies)) {
            char date[32];
            snprintf(date, sizeof date, "%04d-%02d-%02d", d.year, d.month, d.mday);
            rows.rows.push_back({DataText(date), DataText(kDayAbbrev[d.wday]),
                                 DataInt(t.DailyHits[d.yday]), DataInt(t.DailyHosts[d.yday]),
                                 DataInt(t.DailyVisitors[d.yday])});
        }
    }
    section.tables.push_back(std::move(rows));
    return section;
}

// ShownBandwidthRows has already chosen the rows by the settings, so no limit is applied here,
// unlike in ShownRows. Shares are of UrlBytesTotal, not of the sum of the rows shown.
DataSection BandwidthSection(const ReportSettings& settings, const AnalysisTallies& tallies) {
    const TrafficTallies& t = tallies.Traffic;
    DataSection section{"bandwidth", "Bandwidth per URL", {}, {}};
    section.summary.push_back(
        {"distinct", DataInt(static_cast<int64_t>(ByteTableDistinct(t.UrlBytes)))});
    section.summary.push_back({"bytes", DataInt(static_cast<int64_t>(t.UrlBytesTotal))});
    AddLimits(section, settings.BandwidthUrls);
    DataTable rows{"rows", {"bytes", "share", "url", "hits"}, {}};
    const double total = static_cast<double>(t.UrlBytesTotal);
    for (const ByteCount* row : ShownBandwidthRows(settings, t)) {
        rows.rows.push_back({DataInt(static_cast<int64_t>(row->bytes)),
                             DataReal(ShareOf(static_cast<double>(row->bytes), total), 2),
                             DataText(std::string_view(row->key, row->len)), DataInt(row->hits)});
    }
    section.tables.push_back(std::move(rows));
    return section;
}

// MethodTotal is the base of the shares in both tables. Lines without a request line are counted
// apart in the summary and take no part in the shares.
DataSection MethodSection(const AnalysisTallies& tallies) {
    const TrafficTallies& t = tallies.Traffic;
    DataSection section{"methods", "Methods and Protocols", {}, {}};
    section.summary.push_back({"with_request_line", DataInt(t.MethodTotal)});
    section.summary.push_back({"without_request_line", DataInt(t.NoRequestLine)});
    DataTable methods{"methods", {"method", "count", "share"}, {}};
    for (int slot = 0; slot < METHOD_SLOTS; ++slot) {
        if (t.MethodHits[slot] == 0) continue;
        methods.rows.push_back({DataText(MethodName(slot)), DataInt(t.MethodHits[slot]),
                                DataReal(ShareOf(t.MethodHits[slot], t.MethodTotal), 2)});
    }
    DataTable protocols{"protocols", {"protocol", "count", "share"}, {}};
    for (int slot = 0; slot < PROTOCOL_SLOTS; ++slot) {
        if (t.ProtocolHits[slot] == 0) continue;
        protocols.rows.push_back({DataText(ProtocolName(slot)), DataInt(t.ProtocolHits[slot]),
                                  DataReal(ShareOf(t.ProtocolHits[slot], t.MethodTotal), 2)});
    }
    section.tables.push_back(std::move(methods));
    section.tables.push_back(std::move(protocols));
    return section;
}

// robot_test tells a reader whether an empty table means that no robot came or that none could be
// recognised; without the test the rows stay empty. excluded reports the setting as it is and
// changes nothing in the rows here.
DataSection RobotSection(const ReportSettings& settings, const AnalysisTallies& tallies) {
    const TrafficTallies& t = tallies.Traffic;
    DataSection section{"robots", "Robots and Crawlers", {}, {}};
    section.summary.push_back({"robot_test", DataBool(RobotTestInstalled())});
    section.summary.push_back({"requests", DataInt(t.RobotHits)});
    section.summary.push_back({"bytes", DataInt(static_cast<int64_t>(t.RobotBytes))});
    section.summary.push_back(
        {"distinct", DataInt(static_cast<int64_t>(ByteTableDistinct(t.RobotAgents)))});
    section.summary.push_back({"excluded", DataBool(settings.ExcludeRobots != 0)});
    AddLimits(section, settings.Robots);
    DataTable rows{"rows", {"count", "share", "bytes", "agent"}, {}};
    if (RobotTestInstalled()) {
        for (const ByteCount* row : ShownRobotRows(settings, t)) {
            rows.rows.push_back({DataInt(row->hits), DataReal(ShareOf(row->hits, t.RobotHits), 2),
                                 DataInt(static_cast<int64_t>(row->bytes)),
                                 DataText(std::string_view(row->key, row->len))});
        }
    }
    section.tables.push_back(std::move(rows));
    return section;
}

// INT and BOOL share the field i, and REAL carries its number of decimals with it. A kind outside
// the four becomes null.
void WriteJsonValue(JsonWriter& w, const DataValue& v) {
    switch (v.kind) {
        case DataValue::INT:
            JsonInt(w, v.i);
            break;
        case DataValue::REAL:
            JsonReal(w, v.d, v.decimals);
            break;
        case DataValue::TEXT:
            JsonString(w, v.s);
            break;
        case DataValue::BOOL:
            JsonBool(w, v.i != 0);
            break;
        default:
            JsonNull(w);
            break;
    }
}

// The fields become members of one object, so names within a summary have to differ; repeated
// entries such as log names go into arrays in WriteReportJson.
void WriteJsonFields(JsonWriter& w, const std::vector<DataField>& fields) {
    JsonBeginObject(w);
    for (const DataField& f : fields) {
        JsonKey(w, f.name);
        WriteJsonValue(w, f.value);
    }
    JsonEndObject(w);
}

// Here text alone goes through CsvField, as it may hold commas or quotes. A kind with no value
// gives an empty cell where the JSON has null.
std::string CsvValue(const DataValue& v) {
    char text[64];
    switch (v.kind) {
        case DataValue::INT:
            return std::to_string(v.i);
        case DataValue::REAL:
            snprintf(text, sizeof text, "%.*f", v.decimals, v.d);
            return text;
        case DataValue::TEXT:
            return CsvField(v.s);
        case DataValue::BOOL:
            return v.i != 0 ? "true" : "false";
        default:
            return "";
    }
}

// section and table are escaped here, but the cells must arrive ready, through CsvValue or
// CsvField; escaping them again would double their quotes. The first two columns name the place of
// each row, as in urls,rows,12,3.50,/index.html.
void WriteCsvRow(const std::string& section, const std::string& table,
                 const std::vector<std::string>& cells) {
    std::string line = CsvField(section) + "," + CsvField(table);
    for (const std::string& cell : cells) line += "," + cell;
    line += "\r\n";
    fputs(line.c_str(), Out());
}

// The summary is written as one more table, named summary, with a header row; the blank line after
// it marks where the next table starts.
void WriteCsvFields(const std::string& section, const std::vector<DataField>& fields) {
    WriteCsvRow(section, "summary", {"name", "value"});
    for (const DataField& f : fields)
        WriteCsvRow(section, "summary", {CsvField(f.name), CsvValue(f.value)});
    fputs("\r\n", Out());
}

}  // namespace

// The makers fill DataValue by position: kind, whole number, real number, decimals, text. The
// order of its fields therefore matters here.
DataValue DataInt(int64_t value) { return DataValue{DataValue::INT, value, 0.0, 0, {}}; }
DataValue DataReal(double value, int decimals) {
    return DataValue{DataValue::REAL, 0, value, decimals, {}};
}
DataValue DataText(std::string_view text) {
    // Copies the text, so callers may pass a local buffer such as the date in DailySection.
    return DataValue{DataValue::TEXT, 0, 0.0, 0, std::string(text)};
}
DataValue DataBool(bool value) { return DataValue{DataValue::BOOL, value ? 1 : 0, 0.0, 0, {}}; }

// Gathers the whole report before anything is written, for both output formats. The tallies are
// not const because building a list section sorts the list and stores its new head.
ReportData BuildReportData(const ReportSettings& settings, AnalysisTallies& t) {
    ReportData data{};
    data.summary.push_back({"title", DataText(settings.Title)});
    data.summary.push_back({"home_url", DataText(settings.HomeURL)});
    data.summary.push_back({"url_analyzed", DataText(settings.Find)});
    data.summary.push_back({"range_start", DataText(IsoDate(t.RangeStart))});
    data.summary.push_back({"range_end", DataText(IsoDate(t.RangeEnd))});
    if (settings.AuthRealm[0]) data.summary.push_back({"realm", DataText(settings.AuthRealm)});
    if (settings.AuthUser[0]) data.summary.push_back({"user", DataText(settings.AuthUser)});
    if (settings.FilterDomains[0])
        data.summary.push_back({"filter_domains", DataText(settings.FilterDomains)});
    if (settings.FilterFileTypes[0])
        data.summary.push_back({"filter_filetypes", DataText(settings.FilterFileTypes)});
    data.summary.push_back({"report_date", DataText(IsoTime(t.StartTime))});
    data.logsInRange = t.LogsInRange != 0;
    data.summary.push_back({"logs_in_range", DataBool(data.logsInRange)});
    data.unopenableLogs = t.UnopenableLogs;
    // With no log in range the data ends here: the names of unopenable logs are already in, while
    // the traffic figures and sections are left out.
    if (!data.logsInRange) return data;

    data.summary.push_back({"http_requests", DataInt(t.Hits > 0 ? t.Hits : 0)});
    data.summary.push_back({"http_bytes_served", DataInt(SuperLongValue(t.Bytes))});
    data.summary.push_back({"log_bytes_read", DataInt(SuperLongValue(t.LogBytesRead))});
    data.memoryWarning = settings.SmartMemoryEnabled != 0 && !t.Memory.ReclaimedLists.empty();
    if (data.memoryWarning) {
        for (const char* title : t.Memory.ReclaimedLists) data.reclaimedLists.push_back(title);
    }

    const ReportSettings& s = settings;
    auto& out = data.sections;
    // The sections follow the order of the links in OutputJumpBar, and their ids equal its
    // anchors; browserfamilies is the one extra, tied to the browser section's switch.
    if (s.Requests.Enabled != 0)
        out.push_back(ListSection(s, "urls", "Top URLs Requested", t.UrlList, s.Requests, t.UrlHits,
                                  ITEM_REQUEST));
    if (s.Referrals.Enabled != 0)
        out.push_back(ListSection(s, "referrers", "Top Referrers To Your Site", t.ReferrerList,
                                  s.Referrals, t.ReferralHits, ITEM_TEXT));
    if (s.Search.Enabled != 0) out.push_back(SearchSection(s, t));
    if (s.Browser.Enabled != 0) {
        DataSection browsers = ListSection(s, "browsers", "Most Common Browsers", t.BrowserList,
                                           s.Browser, t.BrowserHits, ITEM_TEXT);
        auto shareOf = [&t](int32_t counter) {
            if (t.BrowserHits == 0) return 0.0;
            const double share = 100.0 * counter / t.BrowserHits;
            // A share under 1 percent is given as 0: 3 of 400 is 0.75, which would otherwise round
            // to 1 at no decimals.
            return share < 1.0 ? 0.0 : share;
        };
        browsers.summary.push_back({"navigator", DataInt(t.NavCount)});
        browsers.summary.push_back({"navigator_share", DataReal(shareOf(t.NavCount), 0)});
        browsers.summary.push_back({"msie", DataInt(t.MsieCount)});
        browsers.summary.push_back({"msie_share", DataReal(shareOf(t.MsieCount), 0)});
        out.push_back(std::move(browsers));
        out.push_back(FamiliesSection(t));
    }
    if (s.BadURLs.Enabled != 0)
        out.push_back(ListSection(s, "badurls", "Bad URLs", t.BadUrlList, s.BadURLs, t.UrlHits,
                                  ITEM_REQUEST));
    if (s.BadReferrers.Enabled != 0)
        out.push_back(ListSection(s, "badreferrers", "Bad Referrers", t.BadReferrerList,
                                  s.BadReferrers, t.UrlHits, ITEM_TEXT));
    if (s.Domain.Enabled != 0)
        out.push_back(ListSection(s, "domains", "User Domain Analysis", t.DomainList, s.Domain,
                                  t.DomainHits, ITEM_TEXT));
    if (s.Network.Enabled != 0)
        out.push_back(ListSection(s, "networks", "Types Of Domains", t.DomainTypeList, s.Network,
                                  t.DomainTypeHits, ITEM_NETWORK));
    if (s.Yday != 0) out.push_back(DailySection(t));
    if (s.Weekday != 0) out.push_back(WeekdaySection(t));
    if (s.Timing != 0) out.push_back(HourlySection(t));
    if (s.StatusCodes != 0) out.push_back(StatusSection(t));
    if (s.Visitors != 0) out.push_back(VisitorSection(t));
    if (s.BandwidthUrls.Enabled != 0) out.push_back(BandwidthSection(s, t));
    if (s.Methods != 0) out.push_back(MethodSection(t));
    if (s.Robots.Enabled != 0) out.push_back(RobotSection(s, t));
    return data;
}

void WriteReportJson(const ReportSettings& settings, AnalysisTallies& tallies) {
    const ReportData data = BuildReportData(settings, tallies);
    JsonWriter w = MakeJsonWriter(Out());
    JsonBeginObject(w);
    JsonKey(w, "schema");
    JsonString(w, "tallyweave-report");
    JsonKey(w, "version");
    JsonInt(w, REPORT_SCHEMA_VERSION);
    JsonKey(w, "summary");
    WriteJsonFields(w, data.summary);
    JsonKey(w, "unopenable_logs");
    JsonBeginArray(w);
    for (const std::string& name : data.unopenableLogs) JsonString(w, name);
    JsonEndArray(w);
    JsonKey(w, "memory_warning");
    // memory_warning is present either way, as an object or as null, so a reader need not test for
    // the key.
    if (data.memoryWarning) {
        JsonBeginObject(w);
        JsonKey(w, "text");
        JsonString(w,
                   "Processing this report required more memory than was available. The results "
                   "for the following reports may not be accurate after the top few results.");
        JsonKey(w, "lists");
        JsonBeginArray(w);
        for (const std::string& title : data.reclaimedLists) JsonString(w, title);
        JsonEndArray(w);
        JsonEndObject(w);
    } else {
        JsonNull(w);
    }
    JsonKey(w, "sections");
    JsonBeginArray(w);
    for (const DataSection& section : data.sections) {
        JsonBeginObject(w);
        JsonKey(w, "id");
        JsonString(w, section.id);
        JsonKey(w, "title");
        JsonString(w, section.title);
        JsonKey(w, "summary");
        WriteJsonFields(w, section.summary);
        JsonKey(w, "tables");
        JsonBeginArray(w);
        for (const DataTable& table : section.tables) {
            JsonBeginObject(w);
            JsonKey(w, "name");
            JsonString(w, table.name);
            JsonKey(w, "columns");
            JsonBeginArray(w);
            for (const std::string& column : table.columns) JsonString(w, column);
            JsonEndArray(w);
            JsonKey(w, "rows");
            JsonBeginArray(w);
            // A row is a bare array of values; its meaning comes from the columns array written
            // just before, by position.
            for (const Row& row : table.rows) {
                JsonBeginArray(w);
                for (const DataValue& v : row) WriteJsonValue(w, v);
                JsonEndArray(w);
            }
            JsonEndArray(w);
            JsonEndObject(w);
        }
        JsonEndArray(w);
        JsonEndObject(w);
    }
    JsonEndArray(w);
    JsonEndObject(w);
    fputc('\n', Out());
}

void WriteReportCsv(const ReportSettings& settings, AnalysisTallies& tallies) {
    const ReportData data = BuildReportData(settings, tallies);
    // The copy takes entries that JSON holds as arrays. Here each becomes a row of its own under a
    // repeated name, so two unopenable logs give two unopenable_log rows.
    std::vector<DataField> summary = data.summary;
    summary.push_back({"schema_version", DataInt(REPORT_SCHEMA_VERSION)});
    for (const std::string& name : data.unopenableLogs)
        summary.push_back({"unopenable_log", DataText(name)});
    if (data.memoryWarning) {
        for (const std::string& title : data.reclaimedLists)
            summary.push_back({"memory_warning", DataText(title)});
    }
    WriteCsvFields("report", summary);
    for (const DataSection& section : data.sections) {
        WriteCsvFields(section.id, section.summary);
        for (const DataTable& table : section.tables) {
            std::vector<std::string> cells;
            for (const std::string& column : table.columns) cells.push_back(CsvField(column));
            // The header row has the same two leading cells as the data rows, so a reader tells it
            // by being the first row of its table.
            WriteCsvRow(section.id, table.name, cells);
            for (const Row& row : table.rows) {
                cells.clear();
                for (const DataValue& v : row) cells.push_back(CsvValue(v));
                WriteCsvRow(section.id, table.name, cells);
            }
            fputs("\r\n", Out());
        }
    }
}
