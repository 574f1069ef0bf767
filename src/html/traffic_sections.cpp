// The sections after the eleven; see traffic_sections.h.
#include "html/traffic_sections.h"

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <initializer_list>
#include <string>
#include <string_view>

#include "analysis/robots.h"
#include "analysis/tallies.h"
#include "base/html_out.h"
#include "base/levelled.h"
#include "base/settings.h"
#include "html/page_frame.h"

namespace {

// One status code and the phrase printed after it. StatusReason scans the table from the top, so
// the order does not matter as long as no code stands in it twice; if one did, its first entry
// would win.
struct Reason {
    int code;
    const char* text;
};
const Reason kReasons[] = {
    {100, "Continue"},
    {101, "Switching Protocols"},
    {103, "Early Hints"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {207, "Multi-Status"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Content Too Large"},
    {414, "URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Content"},
    {425, "Too Early"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
};

// A null stream makes fflush write out all open output streams, not only the one that Out()
// returns.
void FlushIfAsked(const ReportSettings& settings) {
    if (settings.FlushToServer != 0) fflush(nullptr);
}

// What every section's table begins with: its anchor, colour, width in
// columns, title and description.
struct SectionTable {
    const char* anchor;
    const char* colour;
    // Has to match the cells that the section's rows write, and be at least 2, because the summary
    // row gives one column to its label and columns - 1 to its text.
    int columns;
    // Title and description are written unescaped, so they have to be valid HTML.
    const char* title;
    const char* description;
    // The summary row is written when the section has no rows too.
    bool summaryWhenEmpty;
};

void WriteHead(const SectionTable& table) {
    fprintf(Out(), "\n<p><a name=\"%s\"></a><hr noshade><p>\n", table.anchor);
    fprintf(Out(), "<center><table border=1 width=\"80%%\" cellspacing=0>\n");
    fprintf(Out(),
            "<tr>\n<td colspan=%d bgcolor=\"%s\" align=\"center\"><font "
            "size=\"+1\"><b>%s</b></font></td>\n</tr>\n",
            table.columns, table.colour, table.title);
    fprintf(Out(), "<tr>\n<td colspan=%d bgcolor=\"%s\">%s</td>\n</tr>\n", table.columns,
            table.colour, table.description);
}

// Writes one section's table: the head, the summary row (its text written
// by summary()), then "No items found" when empty, else the rows written by
// rows(), and the table's end.
template <typename Summary, typename Rows>
void WriteTable(const SectionTable& table, bool empty, Summary summary, Rows rows) {
    WriteHead(table);
    // With summaryWhenEmpty false, an empty section goes straight from its description to "No
    // items found". The flag changes nothing for a section that is not empty.
    if (!empty || table.summaryWhenEmpty) {
        fprintf(Out(), "<tr>\n");
        fprintf(Out(), "<td bgcolor=\"%s\" align=\"center\" width=\"10%%\"><b>Summary:</b></td>\n",
                table.colour);
        fprintf(Out(), "<td colspan=%d bgcolor=\"%s\">", table.columns - 1, table.colour);
        summary();
        fprintf(Out(), "</td>\n</tr>\n");
    }
    // empty is the caller's word and is not worked out from the rows: a section that passes false
    // can still print none, as ShowRobots does without its robot test.
    if (empty) {
        fprintf(Out(), "<tr>\n<td colspan=\"%d\"><i><b>No items found</b></i></td>\n</tr>\n",
                table.columns);
    } else {
        rows();
    }
    fprintf(Out(), "</table></center><p>");
}

// The column headings of a table whose last column holds the items and whose
// others are narrow and centred.
void WriteHeadingRow(std::initializer_list<const char*> labels) {
    fprintf(Out(), "<tr>");
    // Counts from 1 after the increment, so of three labels the first two are narrow and the
    // third, where column equals the size, takes the remaining width.
    size_t column = 0;
    for (const char* label : labels) {
        if (++column < labels.size()) {
            fprintf(Out(), "<td align=\"center\" width=\"10%%\"><b>%s</b></td>", label);
        } else {
            fprintf(Out(), "<td><b>%s</b></td>", label);
        }
    }
    fprintf(Out(), "</tr>\n");
}

// Writes a complete row of three cells, so it suits only tables whose columns is 3. Without bold
// the tag strings are empty, which lets one format serve both cases.
void WriteCountRow(int64_t count, double share, const char* text, bool bold) {
    const char* open = bold ? "<b>" : "";
    const char* close = bold ? "</b>" : "";
    fprintf(Out(), "<tr><td align=center>%s%lld%s</td><td align=center>%s%0.2f%%%s</td><td>%s",
            open, static_cast<long long>(count), close, open, share, close, open);
    WriteEscaped(text);
    fprintf(Out(), "%s</td></tr>\n", close);
}

// The rows of all (largest first) that a section's limits let through: the
// first Top of them (or Top percent, or all when Top is 0), up to the first
// that below() puts under Greater.
std::vector<const ByteCount*> RowsWithin(const std::vector<const ByteCount*>& all,
                                         const SectionLimits& limits,
                                         bool (*below)(const ByteCount&, int32_t greater)) {
    const int64_t top = limits.Top < 0 ? 0 : limits.Top;
    // Percentages round down: 10 percent of 45 rows is 450 / 100 = 4. The result can be 0 while
    // Top is not, and then no row is taken; this is why the loop tests top, not limit, for "no
    // limit".
    const int64_t limit =
        limits.TopIsPercent != 0 ? static_cast<int64_t>(all.size()) * top / 100 : top;
    // Holds the same pointers as all, so the rows are not copied and have to outlive the result.
    std::vector<const ByteCount*> shown;
    for (const ByteCount* row : all) {
        // The first row under the limit ends the search, so all has to be sorted on the very
        // figure that below() tests; in another order, later rows that qualify would be lost.
        if (below(*row, limits.Greater)) break;
        if (top != 0 && static_cast<int64_t>(shown.size()) >= limit) break;
        shown.push_back(row);
    }
    return shown;
}

// Splits the value at a billion, because FormatWithCommas gets it as two 32-bit parts: 5000000123
// goes in as 5 and 123. The lower part fits at all times, the upper one while value stays below
// about 4.29e18. Returning std::string copies the digits out of the local buffer.
std::string Commas(uint64_t value) {
    char digits[COMMAS_BUF_SIZE];
    FormatWithCommas(digits, 0, static_cast<uint32_t>(value / 1000000000ULL),
                     static_cast<uint32_t>(value % 1000000000ULL));
    return digits;
}

}  // namespace

// A total of 0 gives 0, so callers need no test of their own; 3 of 12 gives 25.
double ShareOf(double part, double total) { return total != 0 ? 100.0 * part / total : 0.0; }

// Groups the counted codes by their hundreds, in rising order, with the remainder last. Groups
// without hits are left out, so an empty result means that nothing was counted.
std::vector<StatusClass> StatusClasses(const TrafficTallies& t) {
    std::vector<StatusClass> classes;
    for (int klass = 1; klass <= 5; ++klass) {
        StatusClass c{klass, 0, {}};
        // StatusHits is indexed by the code itself, so these loops read slots 100 to 599 and the
        // array has to reach that far.
        for (int code = klass * 100; code < klass * 100 + 100; ++code) {
            if (t.StatusHits[code] == 0) continue;
            c.codes.push_back(code);
            c.hits += t.StatusHits[code];
        }
        if (!c.codes.empty()) classes.push_back(c);
    }
    // Class 0 starts with StatusOther, which belongs to no listed code, and adds the codes outside
    // 100 to 599. With StatusOther 4 and two hits on code 99 it ends with 6 hits and one code.
    StatusClass other{0, t.StatusOther, {}};
    for (int code = 0; code < STATUS_CODE_LIMIT; ++code) {
        if ((code >= 100 && code < 600) || t.StatusHits[code] == 0) continue;
        other.codes.push_back(code);
        other.hits += t.StatusHits[code];
    }
    // Tests hits, not codes as above, because StatusOther alone can fill this class; it then has
    // hits but an empty list of codes.
    if (other.hits != 0) classes.push_back(other);
    return classes;
}

// Numbers outside 1 to 5 get the last name, among them the 0 that StatusClasses gives its
// remainder.
const char* StatusClassName(int klass) {
    switch (klass) {
        case 1:
            return "1xx Informational";
        case 2:
            return "2xx Success";
        case 3:
            return "3xx Redirection";
        case 4:
            return "4xx Client Error";
        case 5:
            return "5xx Server Error";
        default:
            return "Other codes";
    }
}

// An unknown code gives an empty string and not null, so a caller may look at the first character
// without a test.
const char* StatusReason(int code) {
    for (const Reason& r : kReasons)
        if (r.code == code) return r.text;
    return "";
}

std::vector<const ByteCount*> ShownBandwidthRows(const ReportSettings& settings,
                                                 const TrafficTallies& t) {
    return RowsWithin(UrlsByBytes(t), settings.BandwidthUrls,
                      [](const ByteCount& row, int32_t greater) {
                          // Greater is a number of bytes here, and 0 or less sets no lower limit.
                          // The sign is tested before the cast, since a negative value turned into
                          // uint64_t would be huge and cut off nearly everything. The lambda
                          // captures nothing, which lets it convert to the function pointer
                          // RowsWithin takes.
                          return greater > 0 && row.bytes < static_cast<uint64_t>(greater);
                      });
}

std::vector<const ByteCount*> ShownRobotRows(const ReportSettings& settings,
                                             const TrafficTallies& t) {
    return RowsWithin(RobotsByRequests(t), settings.Robots,
                      [](const ByteCount& row, int32_t greater) { return row.hits < greater; });
}

void ShowStatusCodes(const ReportSettings&, const AnalysisTallies& tallies) {
    const TrafficTallies& t = tallies.Traffic;
    const SectionTable table{
        "status",
        "#99CCFF",
        3,
        "Status Codes",
        "This report shows every status code the server answered with, grouped by class.",
        false};
    // Built before the table because the emptiness test and both lambdas need it. They hold it by
    // reference, which works as WriteTable calls them before it returns.
    const std::vector<StatusClass> classes = StatusClasses(t);
    size_t codes = 0;
    for (const StatusClass& c : classes) codes += c.codes.size();
    WriteTable(
        table, classes.empty(),
        [&] {
            fprintf(Out(), "<b>%zu</b> distinct status codes were found in <b>%ld</b> requests.",
                    codes, static_cast<long>(t.StatusTotal));
        },
        [&] {
            WriteHeadingRow({"Quantity", "% of Total", "Status Code"});
            for (const StatusClass& c : classes) {
                // The bold row is a subtotal above its codes. Both use StatusTotal as their base,
                // so the codes' shares add up to that of the class, apart from rounding and from
                // StatusOther.
                WriteCountRow(c.hits, ShareOf(c.hits, t.StatusTotal), StatusClassName(c.klass),
                              true);
                for (int code : c.codes) {
                    char text[64];
                    const char* reason = StatusReason(code);
                    // A known code gives "404 Not Found"; one without a phrase gives the number
                    // alone, with no space after it.
                    snprintf(text, sizeof text, "%d%s%s", code, reason[0] ? " " : "", reason);
                    WriteCountRow(t.StatusHits[code], ShareOf(t.StatusHits[code], t.StatusTotal),
                                  text, false);
                }
            }
        });
}

void ShowVisitors(const ReportSettings&, const AnalysisTallies& tallies) {
    const TrafficTallies& t = tallies.Traffic;
    const SectionTable table{"visitors",
                             "#99CC66",
                             4,
                             "Visitors",
                             "This report shows how many distinct client hosts and visitors "
                             "came. A visitor is one client address with one browser string on "
                             "one day.",
                             true};
    // The table sets summaryWhenEmpty, so without visitor hits the summary line is still written,
    // followed by "No items found".
    WriteTable(
        table, t.VisitorHits == 0,
        [&] {
            fprintf(Out(),
                    "<b>%zu</b> distinct client hosts and <b>%zu</b> distinct visitors made "
                    "<b>%ld</b> requests.",
                    t.HostCount, t.VisitorCount, static_cast<long>(t.VisitorHits));
        },
        [&] {
            fprintf(Out(),
                    "<tr><td align=\"right\"><b>Day</b></td><td align=\"center\"><b>Hits</b></td>"
                    "<td align=\"center\"><b>Hosts</b></td><td "
                    "align=\"center\"><b>Visitors</b></td></tr>\n");
            const int order = ZidarIre_GetDateFormat();
            const bool monthFirst = order == 3 || order == 4 || order == 6;
            // The range comes from the whole tallies, but the figures come from tallies.Traffic,
            // whose DailyHits is not the field that ShowDailyTotals draws. No day is skipped here
            // for having no hits.
            for (const RangeDay& d : DaysOfRange(tallies)) {
                fprintf(Out(), "<tr><td align=\"right\"><font size=\"-1\">%s</font>&nbsp;",
                        kDayAbbrev[d.wday]);
                fprintf(Out(), "%d/%d</td>", monthFirst ? d.month : d.mday,
                        monthFirst ? d.mday : d.month);
                fprintf(Out(),
                        "<td align=center>%ld</td><td align=center>%ld</td><td "
                        "align=center>%ld</td></tr>\n",
                        static_cast<long>(t.DailyHits[d.yday]),
                        static_cast<long>(t.DailyHosts[d.yday]),
                        static_cast<long>(t.DailyVisitors[d.yday]));
            }
        });
}

void ShowBandwidthUrls(const ReportSettings& settings, const AnalysisTallies& tallies) {
    const TrafficTallies& t = tallies.Traffic;
    const SectionTable table{"bandwidth",
                             "#FF9966",
                             3,
                             "Bandwidth per URL",
                             "This report shows the URLs that took the most bytes to serve.",
                             false};
    // Taken from the table and not from rows: when the limits let nothing through, the section
    // still shows its summary and headings, without "No items found".
    const bool empty = ByteTableDistinct(t.UrlBytes) == 0;
    // Selected before WriteTable runs, because the summary comes first and needs the number of
    // rows.
    const std::vector<const ByteCount*> rows =
        empty ? std::vector<const ByteCount*>() : ShownBandwidthRows(settings, t);
    WriteTable(
        table, empty,
        [&] {
            // Names the number of rows listed, not the Top setting: 10 percent of 45 URLs reads
            // "the top 4 URLs". This sentence and "All are shown" below exclude each other.
            if (rows.size() < ByteTableDistinct(t.UrlBytes)) {
                fprintf(Out(), "This report shows the top %zu URLs by bytes served.<br>\n",
                        rows.size());
            }
            fprintf(Out(), "<b>%zu</b> distinct URLs were found, with <b>%s</b> bytes served.",
                    ByteTableDistinct(t.UrlBytes), Commas(t.UrlBytesTotal).c_str());
            if (rows.size() == ByteTableDistinct(t.UrlBytes))
                fprintf(Out(), "  All are shown in the report.");
        },
        [&] {
            WriteHeadingRow({"Bytes", "% of Bytes", "URL"});
            const double total = static_cast<double>(t.UrlBytesTotal);
            for (const ByteCount* row : rows) {
                fprintf(Out(), "<tr><td align=right>%s</td><td align=center>%0.2f%%</td><td>",
                        Commas(row->bytes).c_str(),
                        ShareOf(static_cast<double>(row->bytes), total));
                const std::string_view name(row->key, row->len);
                // A key without "://" gets HomeURL in front for its link; the visible text is the
                // key in both cases.
                const std::string target = name.find("://") != std::string_view::npos
                                               ? std::string(name)
                                               : std::string(settings.HomeURL) + std::string(name);
                WriteLinkOrText(target, name);
                fprintf(Out(), "</td></tr>\n");
            }
        });
}

// Breaks the requests down twice in one table, by method and by protocol. Both parts take their
// shares of MethodTotal, so each stands for itself.
void ShowMethods(const ReportSettings&, const AnalysisTallies& tallies) {
    const TrafficTallies& t = tallies.Traffic;
    const SectionTable table{
        "methods",
        "#CCCC99",
        3,
        "Methods and Protocols",
        "This report shows the request methods and the protocol versions of the requests.",
        true};
    WriteTable(
        table, t.MethodTotal == 0,
        [&] {
            // Forms one sentence with the next call. It is written for an empty section too, for
            // example "0 requests had a request line; 12 were logged without one."
            fprintf(Out(), "<b>%ld</b> requests had a request line",
                    static_cast<long>(t.MethodTotal));
            fprintf(Out(), "; <b>%ld</b> were logged without one.",
                    static_cast<long>(t.NoRequestLine));
        },
        [&] {
            WriteHeadingRow({"Quantity", "% of Total", "Method"});
            for (int slot = 0; slot < METHOD_SLOTS; ++slot) {
                if (t.MethodHits[slot] == 0) continue;
                WriteCountRow(t.MethodHits[slot], ShareOf(t.MethodHits[slot], t.MethodTotal),
                              MethodName(slot), false);
            }
            WriteHeadingRow({"Quantity", "% of Total", "Protocol"});
            for (int slot = 0; slot < PROTOCOL_SLOTS; ++slot) {
                if (t.ProtocolHits[slot] == 0) continue;
                WriteCountRow(t.ProtocolHits[slot], ShareOf(t.ProtocolHits[slot], t.MethodTotal),
                              ProtocolName(slot), false);
            }
        });
}

void ShowRobots(const ReportSettings& settings, const AnalysisTallies& tallies) {
    const TrafficTallies& t = tallies.Traffic;
    const SectionTable table{"robots",
                             "#B0B0B0",
                             4,
                             "Robots and Crawlers",
                             "This report shows the requests of robots and crawlers, the bytes "
                             "they took and their agents.",
                             true};
    // Without the robot test there is nothing to count, and no rows to miss.
    const bool installed = RobotTestInstalled();
    // Three cases meet here. Without the robot test the section counts as not empty, so the
    // summary gives its message and rows() adds nothing. With the test but no hits, "No items
    // found" follows the summary. Otherwise the agents are listed.
    WriteTable(
        table, installed && t.RobotHits == 0,
        [&] {
            if (!installed) {
                fprintf(Out(), "Robots cannot be told apart in this installation.");
                return;
            }
            fprintf(Out(),
                    "<b>%ld</b> requests from <b>%zu</b> distinct robot agents took <b>%s</b> "
                    "bytes.",
                    static_cast<long>(t.RobotHits), ByteTableDistinct(t.RobotAgents),
                    Commas(t.RobotBytes).c_str());
            if (settings.ExcludeRobots != 0)
                fprintf(Out(), "<br>\nThe other sections of this report leave them out.");
        },
        [&] {
            if (!installed) return;
            WriteHeadingRow({"Quantity", "% of Total", "Bytes", "Agent"});
            // The shares are taken of RobotHits, so 50% means half of the robot requests, not half
            // of all requests.
            for (const ByteCount* row : ShownRobotRows(settings, t)) {
                fprintf(Out(),
                        "<tr><td align=center>%ld</td><td align=center>%0.2f%%</td><td "
                        "align=right>%s</td><td>",
                        static_cast<long>(row->hits), ShareOf(row->hits, t.RobotHits),
                        Commas(row->bytes).c_str());
                WriteEscaped(std::string_view(row->key, row->len));
                fprintf(Out(), "</td></tr>\n");
            }
        });
}

// Writes the sections that are switched on, in this fixed order. after runs once behind each
// section written and not for the others, so it has to be a valid function whenever one of them is
// on.
void WriteTrafficSections(const ReportSettings& settings, const AnalysisTallies& t,
                          void (*after)(const ReportSettings&)) {
    // The comma joins both calls into the single statement that the if controls; with a semicolon
    // in its place, after would run for a section that is switched off too.
    if (settings.StatusCodes != 0) ShowStatusCodes(settings, t), after(settings);
    if (settings.Visitors != 0) ShowVisitors(settings, t), after(settings);
    if (settings.BandwidthUrls.Enabled != 0) ShowBandwidthUrls(settings, t), after(settings);
    if (settings.Methods != 0) ShowMethods(settings, t), after(settings);
    if (settings.Robots.Enabled != 0) ShowRobots(settings, t), after(settings);
    // Comes once at the end, even when no section was written.
    FlushIfAsked(settings);
}
