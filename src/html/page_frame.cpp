// The report page frame. Every text that comes from the request or an account
// (title, home URL, find pattern, realm, user, filters) is escaped where it is
// written; only an extra header or footer from the configuration file itself
// is written as the site's own HTML.
#include "html/page_frame.h"

#include <cstdio>
#include <ctime>
#include <string_view>

#include "analysis/tallies.h"
#include "base/html_out.h"
#include "base/levelled.h"
#include "base/settings.h"
#include "html/report_style.h"
#include "logs/line_counts.h"

namespace {

// Levels 3 (site key) and 4 (account item) come from the configuration file.
bool FromConfigFile(int level) { return level == LEVEL_SITE || level == LEVEL_ACCOUNT; }

// Levels 3 and 4 are the two that pass raw; a level outside them falls to the escaping branch, so
// a level added later is escaped until FromConfigFile names it.
void WriteExtraText(const char* text, int level) {
    if (FromConfigFile(level)) {
        fputs(text, Out());
    } else {
        WriteEscaped(text);
    }
}

// Day, month and four-digit year of an "MMDDYYYY" text; missing characters
// of a short text stay out rather than being read past its end.
struct DateParts {
    std::string_view month, day, year;
};

// "03152024" splits into 03, 15 and 2024. A shorter "0315" gives month and day and an empty year,
// and "031" gives the day as the single digit 1.
DateParts SplitDate(const char* text) {
    std::string_view all(text);
    auto part = [&](size_t from, size_t len) {
        // substr throws when its start lies past the end, hence the test first; a length running
        // past the end is simply cut to what is there.
        return from < all.size() ? all.substr(from, len) : std::string_view();
    };
    return {part(0, 2), part(2, 2), part(4, 4)};
}

// The order number picks which part comes first, second and third. For "03152024", 1 writes
// 15/03/2024, 2 writes 15/2024/03, 5 writes 2024/15/03 and 6 writes 2024/03/15; order 3 falls to
// the default, 03/15/2024. Both slashes are written even when parts are empty, so an empty text
// comes out as "//".
void WriteDate(const char* text, int order) {
    DateParts d = SplitDate(text);
    std::string_view first, second, third;
    switch (order) {
        case 1:
            first = d.day, second = d.month, third = d.year;
            break;
        case 2:
            first = d.day, second = d.year, third = d.month;
            break;
        case 4:
            first = d.month, second = d.year, third = d.day;
            break;
        case 5:
            first = d.year, second = d.day, third = d.month;
            break;
        case 6:
            first = d.year, second = d.month, third = d.day;
            break;
        default:
            first = d.month, second = d.day, third = d.year;
            break;
    }
    WriteEscaped(first);
    fputs("/", Out());
    WriteEscaped(second);
    fputs("/", Out());
    WriteEscaped(third);
}

// A row of the inner table with a label and an outside text.
void WriteTextRow(const char* label, const char* value, bool lineEnd) {
    fprintf(Out(), "<tr>\n");
    fprintf(Out(), "<td width=\"50%%\"><b>%s</b></td><td width=\"50%%\">", label);
    WriteEscaped(value);
    fprintf(Out(), "</td>");
    if (lineEnd) fprintf(Out(), "\n");
    fprintf(Out(), "</tr>\n");
}

void WriteBytesRow(const char* label, const SuperLong& bytes) {
    char digits[COMMAS_BUF_SIZE];
    // An n of 0 makes the formatter take the high and low pair. With high 2 and low 500,000,000
    // the row reads 2,500,000,000 (2.3 GB).
    FormatWithCommas(digits, 0, bytes.high, bytes.low);
    fprintf(Out(), "<tr>\n");
    fprintf(Out(), "<td width=\"50%%\"><b>%s</b></td><td width=\"50%%\">%s", label, digits);
    PrintMbGbSuffix(bytes.high, bytes.low);
    fprintf(Out(), "</td>\n</tr>\n");
}

// A count with thousands separators.
void FormatCount(char* out, uint64_t n) {
    // Split into the base of a billion that the pair form expects: 1,234,567,890,123 becomes high
    // 1234 and low 567,890,123. Passing the count as n instead would cut it to 32 bits.
    FormatWithCommas(out, 0, static_cast<uint32_t>(n / 1000000000ULL),
                     static_cast<uint32_t>(n % 1000000000ULL));
    if (n == 0) out[0] = '0', out[1] = '\0';
}

// The lines read and those not understood (written only when some were not).
void WriteLineCountsRow(const LineCounts& counts) {
    char read[COMMAS_BUF_SIZE], bad[COMMAS_BUF_SIZE];
    FormatCount(read, counts.linesRead);
    FormatCount(bad, counts.linesNotUnderstood);
    fprintf(Out(), "<tr>\n");
    fprintf(Out(),
            "<td width=\"50%%\"><b>Log Lines Read:</b></td><td width=\"50%%\">%s (%s not "
            "understood)</td>\n",
            read, bad);
    fprintf(Out(), "</tr>\n");
}

// The account's files hold no line that could be read: which they are.
void WriteUnreadableLogsRow(const AnalysisTallies& t) {
    const int count = t.UnreadableLogCount;
    fprintf(Out(),
            "<tr>\n<td colspan=2><hr><font color=red><b>No line of the log file%s could be "
            "read: the layout of ",
            count == 1 ? "" : "s");
    for (size_t i = 0; i < t.UnreadableLogNames.size(); ++i) {
        if (i > 0) fprintf(Out(), ", ");
        WriteEscaped(t.UnreadableLogNames[i]);
    }
    if (count > UNREADABLE_NAMES_KEPT)
        fprintf(Out(), " and %d more", count - UNREADABLE_NAMES_KEPT);
    fprintf(Out(), " was not recognised.</b></font>\n</td>\n</tr>\n");
}

// The exact value of a SuperLong. A low word of exactly 1,000,000,000 (a sum
// that the adder leaves in low) is part of the value like any other.
uint64_t SuperLongValue(uint32_t high, uint32_t low) {
    // high is widened before the multiplication, since a 32-bit product would already wrap at high
    // 5: 5,000,000,000 is above 4,294,967,295.
    return static_cast<uint64_t>(high) * 1000000000ULL + low;
}

}  // namespace

// Opens html and body and leaves the body open; PrintFooter writes the closing tags, so the two
// belong together on a page.
void PrintHead(const ReportSettings& settings, const CgiEnvironment&) {
    fprintf(Out(), "<html>\n");
    fprintf(Out(), "<head>\n");
    fputs(PAGE_HEAD_DECLARATIONS, Out());
    fputs(REPORT_PHONE_STYLE, Out());
    fprintf(Out(), "<title>");
    WriteEscaped(settings.Title);
    fprintf(Out(), "</title>\n");
    fprintf(Out(), "</head>\n\n\n\n\n");
    fprintf(Out(), "<body bgcolor=\"#FFFFFF\" text=\"#000000\"");
    fprintf(Out(), ">\n");
    if (settings.RemoteDebugEnabled != 0 && settings.Mode != MODE_REMOTE_DEBUG) {
        fprintf(Out(), "<b><blink>Warning!  Remote debugging is enabled!</blink></b><br>");
        fprintf(Out(),
                "Please remember to edit the Tallyweave configuration file to disable remote "
                "debugging when it is no longer needed.<p>");
    }
    // Pushes the head out before the analysis pass starts, so the reader is not left without
    // output while the logs are read.
    if (settings.FlushToServer != 0) fflush(Out());
}

// Builds one outer table: a banner row, then a cell holding an inner table of label and value
// rows. The rows on what was asked for come first; after them comes either a message that no log
// data could be used or the traffic figures.
void DisplayHeader(const ReportSettings& settings, const AnalysisTallies& t) {
    // A negative count would turn into a figure near four billion in the unsigned type, so it is
    // shown as 0.
    const uint32_t hits = t.Hits > 0 ? static_cast<uint32_t>(t.Hits) : 0;
    const int order = ZidarIre_GetDateFormat();

    char reportDate[128] = "";
    time_t started = t.StartTime;
    struct tm local {};
    // If the conversion fails, reportDate keeps its empty start value and the row is written
    // blank.
    if (localtime_r(&started, &local)) {
        // Order 3 writes "March 05, 2024 at 02:07 PM"; the other orders write "05 March 2024 at
        // 14:07 (02:07 PM)". The range dates below follow the order number itself, through
        // WriteDate.
        if (order == 3) {
            strftime(reportDate, sizeof reportDate, "%B %d, %Y at %I:%M %p", &local);
        } else {
            strftime(reportDate, sizeof reportDate, "%d %B %Y at %H:%M (%I:%M %p)", &local);
        }
    }

    if (settings.ExtraHeader) {
        fprintf(Out(), "<!-- Begin extra header -->\n");
        WriteExtraText(settings.ExtraHeader, log_GetExtraHeaderLevel());
        fprintf(Out(), "\n<!-- End extra header -->\n");
    }

    fprintf(Out(), "\n\n<center><table border=1 cellspacing=0 cellpadding=4>\n");
    fprintf(Out(),
            "<tr>\n<td width=\"50%%\" bgcolor=\"#CCCCCC\" align=\"center\" valign=\"center\">");
    fprintf(Out(), "<img src=\"");
    WriteEscaped(settings.TallyweavePath);
    fprintf(Out(), "/tw14-reg.gif\" width=\"278\" height=\"75\" border=0 alt=\"%s\">",
            "Tallyweave Logo");
    fprintf(Out(),
            "</td>\n<td width=\"50%%\" bgcolor=\"#CCCCCC\"><center><font color=\"#000000\" "
            "size=\"+2\"><i>%s</i></font>\n",
            "Quorvane Software Tallyweave");
    fprintf(Out(), "<br>\n<font color=\"#000000\" size=\"+2\">");
    WriteEscaped(settings.Title);
    fprintf(Out(), "</font><br>\n");
    fprintf(Out(), "<font color=\"#000000\" size=\"+1\">");
    WriteEscaped(settings.HomeURL);
    fprintf(Out(), "</font></td>\n");
    fprintf(Out(), "</tr>\n");

    fprintf(Out(), "<tr>\n");
    fprintf(Out(), "<td colspan=2>\n");
    fprintf(Out(), "<table width=\"100%%\" border=0>\n");

    WriteTextRow("URL Analyzed:", settings.Find, true);

    fprintf(Out(), "<tr>\n");
    fprintf(Out(), "<td width=\"50%%\"><b>Date Range Analyzed:</b></td><td width=\"50%%\">");
    WriteDate(settings.DateStart, order);
    fprintf(Out(), " - ");
    WriteDate(settings.DateEnd, order);
    fprintf(Out(), "</td>\n");
    fprintf(Out(), "</tr>\n");

    // These four rows appear when their setting is not empty. Just the first character is tested,
    // so an unset one must be an empty text, not a null pointer.
    if (settings.AuthRealm[0]) WriteTextRow("For Authenticated Realm:", settings.AuthRealm, false);
    if (settings.AuthUser[0]) WriteTextRow("For Authenticated User:", settings.AuthUser, false);
    if (settings.FilterDomains[0]) {
        WriteTextRow("Ignore Requests from Domains:", settings.FilterDomains, false);
    }
    if (settings.FilterFileTypes[0]) {
        WriteTextRow("Omit Requests for Files with Extensions:", settings.FilterFileTypes, false);
    }
    WriteTextRow("Date of Report:", reportDate, true);

    // This case has to be tested before the plain one: both have LogsInRange 0, and the general
    // message would send the reader to another date range when the trouble is the log layout.
    if (t.LogsInRange == 0 && t.NoLogReadable) {
        WriteUnreadableLogsRow(t);
    } else if (t.LogsInRange == 0) {
        fprintf(Out(),
                "<tr>\n<td colspan=2><hr><font color=red><b>No log files found containing date "
                "range specified. Please go back to the Report Request Form and try a different "
                "date range.</b></font>\n</td>\n</tr>\n");
    } else {
        char digits[COMMAS_BUF_SIZE];
        FormatWithCommas(digits, hits, 0, 0);
        fprintf(Out(), "<tr>\n");
        fprintf(Out(), "<td width=\"50%%\"><b>HTTP Requests:</b></td><td width=\"50%%\">%s</td>\n",
                digits);
        fprintf(Out(), "</tr>\n");
        WriteBytesRow("HTTP Bytes Served:", t.Bytes);
        WriteBytesRow("Log Bytes Read:", t.LogBytesRead);
        if (t.Lines.linesNotUnderstood > 0) WriteLineCountsRow(t.Lines);

        if (settings.SmartMemoryEnabled != 0 && !t.Memory.ReclaimedLists.empty()) {
            fprintf(Out(), "<tr><td colspan=2><hr></td></tr>");
            fprintf(Out(), "<tr>\n");
            fprintf(
                Out(),
                "<td width=\"50%%\" valign=\"top\"><font color=red><b>Warning:</b></font> "
                "Processing this report required more memory than was available. The results "
                "for the following reports may not be accurate after the top few results.</td>\n");
            fprintf(Out(), "<td width=\"50%%\">");
            for (const char* title : t.Memory.ReclaimedLists) {
                WriteEscaped(title);
                fprintf(Out(), "<br>\n");
            }
            fprintf(Out(), "</td>\n</tr>\n");
        }
    }

    fprintf(Out(), "</table>\n");
    fprintf(Out(), "</td>\n</tr>\n");
    fprintf(Out(), "</table>\n</center><p>\n");
    if (settings.FlushToServer != 0) fflush(Out());
}

void OutputJumpBar(const ReportSettings& settings) {
    struct Link {
        bool on;
        const char* html;
    };
    // The array order is the order of the links on the page. A new section needs its own entry
    // here, and the name after # must equal the anchor that section writes or the link leads
    // nowhere.
    const Link links[] = {
        {settings.Requests.Enabled != 0, "<a href=\"#urls\">URLs</a> "},
        {settings.Referrals.Enabled != 0, "<a href=\"#referrers\">Referrers</a>\n"},
        {settings.Search.Enabled != 0, "<a href=\"#search\">Search Phrases</a>\n"},
        {settings.Browser.Enabled != 0, "<a href=\"#browsers\">Browsers</a>\n"},
        {settings.BadURLs.Enabled != 0, "<a href=\"#badurls\">Bad URLs</a>\n"},
        {settings.BadReferrers.Enabled != 0, "<a href=\"#badreferrers\">Bad Referrers</a>\n"},
        {settings.Domain.Enabled != 0, "<a href=\"#domains\">Domains</a>\n"},
        {settings.Network.Enabled != 0, "<a href=\"#networks\">Domain Types</a>\n"},
        {settings.Yday != 0, "<a href=\"#daily\">Daily Totals</a>\n"},
        {settings.Weekday != 0, "<a href=\"#weekly\">Hits Per Day of Week</a>\n"},
        {settings.Timing != 0, "<a href=\"#hourly\">Hits Per Hour</a>\n"},
        {settings.StatusCodes != 0, "<a href=\"#status\">Status Codes</a>\n"},
        {settings.Visitors != 0, "<a href=\"#visitors\">Visitors</a>\n"},
        {settings.BandwidthUrls.Enabled != 0, "<a href=\"#bandwidth\">Bandwidth per URL</a>\n"},
        {settings.Methods != 0, "<a href=\"#methods\">Methods and Protocols</a>\n"},
        {settings.Robots.Enabled != 0, "<a href=\"#robots\">Robots</a>\n"},
    };
    // Counting first serves two ends: a bar with a single link is not started at all, and the loop
    // below knows which link is the last. With three on, bullets follow the first and second, not
    // the third.
    int on = 0;
    for (const Link& link : links) on += link.on ? 1 : 0;
    if (on < 2) return;

    fprintf(Out(), "<center>\n<font face=\"Arial,Helv\" size=\"-1\"><b>");
    int written = 0;
    for (const Link& link : links) {
        if (!link.on) continue;
        fputs(link.html, Out());
        // A bullet (U+2022, in UTF-8) between two links.
        if (++written < on) fputs(" \xE2\x80\xA2 ", Out());
    }
    fprintf(Out(), "</b></font></center><p>");
}

void PrintFooter(const ReportSettings& settings, long seconds) {
    fprintf(Out(), "\n\n<p><hr noshade><p>\n\n");
    fprintf(Out(), "<font size=\"-1\">");
    // The run time read as a time of day on the UTC clock gives minutes and
    // seconds (modulo one hour).
    time_t elapsed = static_cast<time_t>(seconds);
    struct tm utc {};
    char runTime[128] = "";
    // 125 seconds prints as 02:05, and so does 3725. Should the conversion fail, runTime stays
    // empty and no line is written.
    if (gmtime_r(&elapsed, &utc)) {
        strftime(runTime, sizeof runTime,
                 "Time required to generate report = %M:%S (minutes:seconds).<br>\n", &utc);
    }
    fputs(runTime, Out());
    fprintf(Out(), "Quorvane Software Tallyweave %s for %s<br>\n", "1.4.3", "UNIX");
    fprintf(Out(), "<p>\n</font>\n");
    if (settings.ExtraFooter) {
        fprintf(Out(), "<!-- Begin extra footer -->\n");
        WriteExtraText(settings.ExtraFooter, log_GetExtraFooterLevel());
        fprintf(Out(), "\n<!-- End extra footer -->\n");
    }
    fprintf(Out(), "\n</body>\n\n");
    fprintf(Out(), "</html>\n");
}

// Writes the digits first and then copies them with commas. The largest pair, 4,294,967,295 twice,
// has 19 digits, which with 6 commas and the terminator is 26 bytes, so both buffers of
// COMMAS_BUF_SIZE hold it.
void FormatWithCommas(char* out, uint32_t n, uint32_t high, uint32_t low) {
    char digits[COMMAS_BUF_SIZE];
    const unsigned long long value =
        n != 0 ? static_cast<unsigned long long>(n) : SuperLongValue(high, low);
    snprintf(digits, sizeof digits, "%llu", value);

    int len = 0;
    while (digits[len]) ++len;
    int o = 0;
    for (int i = 0; i < len; ++i) {
        out[o++] = digits[i];
        // A comma follows a digit when the digits still to come are a positive multiple of three.
        // In 1234567 that is after the 1 (6 to come) and after the 4 (3 to come); after the 7
        // there is none, so no comma trails.
        const int toCome = len - i - 1;
        if (toCome > 0 && toCome % 3 == 0) out[o++] = ',';
    }
    out[o] = '\0';
}

void PrintMbGbSuffix(uint32_t high, uint32_t low) {
    const uint64_t v = SuperLongValue(high, low);
    // 524,288 is half of 1,048,576, the least that is written, as 0.5 MB; below it the plain byte
    // count stands alone.
    if (v < 524288ULL) return;
    // The unit changes at 1024 * 1024 * 1024. One byte less still prints in MB, as 1024.0 MB, and
    // the limit itself prints as 1.0 GB.
    if (v < 1073741824ULL) {
        const float mb = static_cast<float>(static_cast<double>(v) / 1048576.0);
        fprintf(Out(), " (%0.1f MB)", static_cast<double>(mb));
    } else {
        const float gb = static_cast<float>(static_cast<double>(v) / 1073741824.0);
        fprintf(Out(), " (%0.1f GB)", static_cast<double>(gb));
    }
}
