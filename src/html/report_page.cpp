// The report page after its head; see report_page.h.
#include "html/report_page.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <ctime>

#include "base/html_out.h"
#include "base/settings.h"
#include "html/page_frame.h"
#include "html/sections.h"
#include "html/traffic_sections.h"
#include "logs/log_format.h"

namespace {

// Passing a null stream to fflush flushes every open output stream, so this works whichever stream
// Out() returns. With FlushToServer at zero nothing is forced out here, and the text waits in the
// stdio buffer.
void FlushIfAsked(const ReportSettings& settings) {
    if (settings.FlushToServer != 0) fflush(nullptr);
}

// The library's fixed date text (ends in a newline); empty when the value
// cannot be shown.
const char* DateText(time_t t) {
    // ctime returns a pointer to one static buffer that the next call overwrites. Print each
    // result before asking for another: two DateText calls in a single fprintf would show the same
    // date twice. The trailing newline is harmless, since HTML treats it as white space.
    const char* text = ctime(&t);
    return text ? text : "";
}

// Writes one bold label with the account name behind it. The name goes through WriteEscaped, while
// label and tail are written as they stand, because tail carries markup such as "<br>"; pass only
// literals for these two. An id without an entry in the user database shows as "unknown".
void WriteUserName(const char* label, uid_t uid, const char* tail) {
    struct passwd* pw = getpwuid(uid);
    fprintf(Out(), "<b>%s:</b> ", label);
    WriteEscaped(pw && pw->pw_name ? pw->pw_name : "unknown");
    fprintf(Out(), "%s", tail);
}

void WriteGroupName(const char* label, gid_t gid, const char* tail) {
    struct group* gr = getgrgid(gid);
    fprintf(Out(), "<b>%s:</b> ", label);
    WriteEscaped(gr && gr->gr_name ? gr->gr_name : "unknown");
    fprintf(Out(), "%s", tail);
}

// Who the run is, the range, the patterns, and the head of the file table.
void WriteDebugHeaderRows(const ReportSettings& settings, const AnalysisTallies& t) {
    fprintf(Out(), "<tr><td colspan=6>");
    WriteUserName("User", getuid(), " / ");
    WriteGroupName("Group", getgid(), "<br>");
    // The effective names are written only when the effective user id differs from the real one,
    // as in a set-user-ID run; otherwise they would repeat the line above.
    if (geteuid() != getuid()) {
        WriteUserName("Effective User", geteuid(), " / ");
        WriteGroupName("Effective Group", getegid(), "<br>");
    }
    fprintf(Out(), "<b>Range start:</b> %s<br>", DateText(t.RangeStart));
    fprintf(Out(), "<b>Range end:</b>   %s<br>", DateText(t.RangeEnd));
    fprintf(Out(), "<b>Log File Pattern:</b> ");
    WriteEscaped(settings.LogsSpec);
    fprintf(Out(), "<br>");
    if (settings.AccessLog[0] != '\0') {
        fprintf(Out(), "<b>AccessLog File Pattern:</b> ");
        WriteEscaped(settings.AccessLog);
        fprintf(Out(), "<br>");
    }
    fprintf(Out(), "</td></tr>\n");
    // The six heads set the column count that the colspan=6 rows of this table rely on. With an
    // empty list a notice takes their place, and the caller's loop over the files then adds no
    // rows.
    if (!t.Files.empty()) {
        fprintf(Out(), "<tr><td colspan=6 align=center><b>Log Files Found</b></td></tr>\n");
        fprintf(Out(),
                "<tr><td align=center><b>Filename</b></td><td align=center><b>Size</b></td>");
        fprintf(Out(), "<td align=center><b>start</b></td>");
        fprintf(Out(), "<td align=center><b>end</b></td>");
        fprintf(Out(), "<td align=center><b>In Range</b></td>");
        fprintf(Out(), "<td align=center><b>Format</b></td></tr>\n");
    } else {
        fprintf(Out(), "<tr><td colspan=6 align=center><b>No Files Found!</b>");
    }
}

// One file of the list: its size, span, whether it met the range, and in its
// Format cell what the layout recognition said while it was read.
void WriteFileRow(const AnalysisTallies& t, const LogFileNote& file) {
    fprintf(Out(), "<tr><td>");
    WriteEscaped(file.name);
    fprintf(Out(), "</td><td align=right>%lu</td>", static_cast<unsigned long>(file.size));
    // Each branch ends by opening a table cell and leaving it open. The label loop below fills
    // that cell, and the closing tags after the loop end it, so a new verdict branch must do the
    // same.
    if (file.verdict == LOG_FILE_NOT_A_LOG) {
        fprintf(Out(),
                "<td colspan=2 align=center>invalid size or dates. probably not a log "
                "file</td><td>");
    } else {
        fprintf(Out(), "<td>%s</td>", DateText(file.first));
        fprintf(Out(), "<td>%s</td>", DateText(file.last));
        if (file.verdict == LOG_FILE_IN_RANGE) {
            fprintf(Out(), "<td align=center>YES</td><td>\n");
        } else {
            fprintf(Out(), "<td align=center>No</td><td>\n");
        }
    }
    // Labels are stored as runs: a run with repeat 3 prints its label three times, each followed
    // by a line break, and a repeat of 0 prints nothing.
    for (const FormatLabelRun& run : file.labels) {
        for (uint32_t i = 0; i < run.repeat; ++i) {
            if (run.label == FORMAT_LABEL_SPECIFIED) {
                // The descriptor may come from the request: escape it.
                fputs("Specified: ", Out());
                WriteEscaped(t.SpecifiedFormat);
            } else {
                fputs(FormatLabelName(run.label), Out());
            }
            fputs("<br>", Out());
        }
    }
    fprintf(Out(), "</td></tr>\n");
}

// A byte counter of the accounting, written through the two-word form.
void FormatBytes(char* out, int64_t value) {
    // A negative counter is shown as 0, since converting it to unsigned would give a huge number.
    // The value is then split at 10^9 into a high and a low part: 5250000123 becomes 5 and
    // 250000123. The buffer comes from the caller, which sizes it with COMMAS_BUF_SIZE.
    const uint64_t v = value > 0 ? static_cast<uint64_t>(value) : 0;
    FormatWithCommas(out, 0, static_cast<uint32_t>(v / 1000000000ULL),
                     static_cast<uint32_t>(v % 1000000000ULL));
}

void WriteMemoryRows(const ReportSettings& settings, const AnalysisTallies& t) {
    const MemoryState& m = t.Memory;
    // One buffer serves all four counters, so each figure must be printed before the next
    // FormatBytes call overwrites it.
    char digits[COMMAS_BUF_SIZE];
    fprintf(Out(),
            "<tr><td colspan=6>&nbsp;</td></tr>\n<tr><td colspan=2 align=center><b>Memory "
            "Usage</b></td></tr>\n");
    // The value can be a constant because WriteDebugTable calls this function only when
    // SmartMemoryEnabled is nonzero.
    fprintf(Out(), "<tr><td>Smart Memory: Enabled</td><td>%s<td></tr>\n", "True");
    fprintf(Out(), "<tr><td>Smart Memory: minimum list entries to keep</td><td>%d<td></tr>\n",
            settings.SmartMemoryKeepEntries);
    fprintf(Out(), "<tr><td>Smart Memory: size of memory to reclaim</td><td>%dK<td></tr>\n",
            settings.SmartMemoryReclaimSize);
    // A limit of zero or less leaves this row out.
    if (settings.SmartMemoryMaxMemoryToAllocate > 0) {
        fprintf(Out(), "<tr><td>Smart Memory: maximum memory to allocate</td><td>%dK<td></tr>\n",
                settings.SmartMemoryMaxMemoryToAllocate);
    }
    FormatBytes(digits, m.CurrentBytes);
    fprintf(Out(), "<tr><td>Current Bytes Allocated</td><td>%s</td></tr>\n", digits);
    FormatBytes(digits, m.TotalBytes);
    fprintf(Out(), "<tr><td>Total Bytes Allocated</td><td>%s</td></tr>\n", digits);
    FormatBytes(digits, m.MaximumBytes);
    fprintf(Out(), "<tr><td>Maximum Bytes Allocated</td><td>%s</td></tr>\n", digits);
    FormatBytes(digits, m.FreedBytes);
    fprintf(Out(), "<tr><td>Total Bytes Freed</td><td>%s</td></tr>\n", digits);
    // The share compares all bytes allocated over the run with the log bytes read: 50 million
    // allocated for 200 million read prints 25.00%. The inner test keeps a run that read nothing
    // from dividing by zero.
    if (m.TotalBytes > 0) {
        const double readBytes = SuperLongToDouble(t.LogBytesRead.high, t.LogBytesRead.low);
        if (readBytes > 0) {
            fprintf(Out(),
                    "<tr><td>Memory used to Log bytes read ratio:</td><td>%.2f%%</td></tr>\n",
                    100.0 * static_cast<double>(m.TotalBytes) / readBytes);
        }
    }
}

void WriteDebugTable(const ReportSettings& settings, const AnalysisTallies& t) {
    fprintf(Out(), "<center><table border=1 cellspacing=0>\n");
    fprintf(Out(),
            "<tr><td colspan=6 align=center><font size=\"+1\"><b>Debugging "
            "Information</b></font></td></tr>\n");
    WriteDebugHeaderRows(settings, t);
    for (const LogFileNote& file : t.Files) WriteFileRow(t, file);
    if (settings.SmartMemoryEnabled != 0) WriteMemoryRows(settings, t);
    fprintf(Out(), "</table></center><p>\n");
    FlushIfAsked(settings);
}

// The argument is ignored, so the observer needs no context. The flush is unconditional, because a
// blank left in the buffer would not reach the server and could not keep the connection open.
void SendBlank(void*) {
    fprintf(Out(), " ");
    fflush(nullptr);
}

}  // namespace

void WriteReportPage(const ReportSettings& settings, AnalysisTallies& t) {
    for (const std::string& name : t.UnopenableLogs) {
        // The file's own name: the directories above it are the server's
        // and tell a visitor nothing.
        const size_t slash = name.rfind('/');
        fprintf(Out(), "ERROR: couldn't open log file ");
        WriteEscaped(slash == std::string::npos ? name : name.substr(slash + 1));
        fprintf(Out(), ".<p>\n");
    }
    if (settings.Debug != 0) WriteDebugTable(settings, t);

    DisplayHeader(settings, t);
    // When no log met the range, the link bars and all sections are skipped, and the page goes
    // from the summary box straight to the footer.
    if (t.LogsInRange != 0) {
        OutputJumpBar(settings);
        // Closes a section with a link bar and the optional flush, so a reader can receive the
        // page section by section.
        auto after = [&]() {
            OutputJumpBar(settings);
            FlushIfAsked(settings);
        };
        // The comma operator puts both calls under the one if, so a section that is off leaves no
        // stray bar behind. With only Requests and Domain on, these lines add the URLs, a bar, the
        // domains and a bar. Keep the pattern when adding a section; a semicolon in place of the
        // comma would write the bar every time.
        if (settings.Requests.Enabled != 0) ShowTopUrls(settings, t), after();
        if (settings.Referrals.Enabled != 0) ShowTopReferrers(settings, t), after();
        if (settings.Search.Enabled != 0) ShowSearchPhrases(settings, t), after();
        if (settings.Browser.Enabled != 0) ShowBrowsers(settings, t), after();
        if (settings.BadURLs.Enabled != 0) ShowBadUrls(settings, t), after();
        if (settings.BadReferrers.Enabled != 0) ShowBadReferrers(settings, t), after();
        if (settings.Domain.Enabled != 0) ShowDomains(settings, t), after();
        if (settings.Network.Enabled != 0) ShowDomainTypes(settings, t), after();
        if (settings.Yday != 0) ShowDailyTotals(settings, t), after();
        if (settings.Weekday != 0) ShowWeekdayHits(settings, t), after();
        if (settings.Timing != 0) ShowHourlyHits(settings, t), after();
        // The traffic sections get their bar writer as a callback. It takes the settings from its
        // argument, captures nothing and, unlike after, does not flush.
        WriteTrafficSections(settings, t, [](const ReportSettings& s) { OutputJumpBar(s); });
    }

    // The run time is in whole seconds and is taken here, after the sections, so it includes the
    // time spent sorting and writing them.
    PrintFooter(settings, static_cast<long>(time(nullptr) - t.StartTime));
}

// The values are given by position, with SendBlank first and null for the other three, so they
// must stay in step with the declaration of PassObserver.
PassObserver KeepAliveObserver() { return PassObserver{SendBlank, nullptr, nullptr, nullptr}; }
