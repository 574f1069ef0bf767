// Program entry and dispatch.
//
// The order of the steps matters: the form's pairs are applied before the
// configuration file, so the chosen account's items replace them; the
// information pages are written after the file was read (they show its
// state) but need no account; a report run then passes the access check and
// the validation before anything of the report is written.
#include "intake/entry.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "analysis/agent_family.h"
#include "analysis/logs.h"
#include "analysis/robots.h"
#include "analysis/workers.h"
#include "base/content_type.h"
#include "base/error_page.h"
#include "base/html_out.h"
#include "base/levelled.h"
#include "base/settings.h"
#include "base/text.h"
#include "config/password.h"
#include "config/vrfypwd.h"
#include "html/info_pages.h"
#include "html/page_frame.h"
#include "html/report_data.h"
#include "html/report_page.h"
#include "intake/cgi_lib.h"
#include "intake/progress_line.h"
#include "intake/report_slots.h"
#include "intake/run_state.h"
#include "params/param.h"

namespace {

// A joined pair holds the longest name and value a pair record can carry.
constexpr size_t JOINED_PAIR_SIZE = sizeof(PairRecord::name) + sizeof(PairRecord::value) + 1;

RunMode ModeOfWord(const char* word) {
    if (EqualsNoCase(word, "about")) return MODE_ABOUT;
    if (EqualsNoCase(word, "credits")) return MODE_CREDITS;
    if (EqualsNoCase(word, "remotedebug")) return MODE_REMOTE_DEBUG;
    return MODE_REPORT;
}

// Reads the form body and applies its pairs in order. Pairs are split one at
// a time, so memory never depends on how many "&" a client sends.
void ApplyFormBody(int64_t claimed, ReportSettings& settings, const CgiEnvironment& env) {
    size_t length = 0;
    char* body = ReadFormBody(stdin, claimed, &length);
    // Each piece handed to parse_entries holds no "&", so it fills the first
    // record only; the second is there because the compiler cannot see that.
    PairRecord* record = static_cast<PairRecord*>(std::calloc(2, sizeof(PairRecord)));
    char* joined = static_cast<char*>(std::malloc(JOINED_PAIR_SIZE));
    if (!body || !record || !joined) std::exit(1);
    size_t start = 0;
    for (;;) {
        const void* amp = std::memchr(body + start, '&', length - start);
        size_t end = amp ? static_cast<size_t>(static_cast<const char*>(amp) - body) : length;
        parse_entries(record, body + start, end - start);
        decode(record->name);
        decode(record->value);
        snprintf(joined, JOINED_PAIR_SIZE, "%s=%s", record->name, record->value);
        CompareParam(joined, settings, env, PARAM_FROM_FORM, LEVEL_FORM);
        if (!amp) break;
        start = end + 1;
    }
    std::free(joined);
    std::free(record);
    std::free(body);
}

}  // namespace

void MakeNice(const ReportSettings& settings) {
    if (settings.Priority >= 1 && settings.Priority <= 19) {
        if (nice(settings.Priority) == -1) {
            // A priority that cannot be lowered leaves the run as it is.
        }
    }
}

int TallyweaveMain(int argc, char** argv) {
    ReportSettings settings;
    CgiEnvironment env;
    ResetRun(settings, env);
    // Robots are told apart by the browser-family patterns.
    SetRobotClassifier(ClassifyAgent);
    GetEnv(env);

    const char* invokedAs = (argc > 0 && argv[0]) ? argv[0] : "tallyweave";
    if (!env.QUERY_STRING[0] && !env.REQUEST_METHOD[0]) {
        env.CommandLine = 1;
        if (argc <= 1) {
            CopyText(env.SCRIPT_NAME, invokedAs);
            CommandLineHelp();
            EndTallyweaveCleanup(settings);
            std::fflush(Out());
            std::exit(0);
        }
        if (argc == 2) {
            CopyText(env.SCRIPT_NAME, invokedAs);
            settings.Mode = ModeOfWord(argv[1]);
        }
    }

    if (env.CommandLine != 1) {
        DeferContentType();
        settings.Mode = ModeOfWord(env.QUERY_STRING);
    }

    if (settings.Mode == MODE_REPORT && EqualsNoCase(env.REQUEST_METHOD, "GET"))
        ServerError(ERR_NO_FORM_DATA, env, settings);

    // A negative or unreadable CONTENT_LENGTH is no body at all.
    const int64_t claimed = ParseLong(env.CONTENT_LENGTH);
    if (claimed > 0) {
        // A body of any other type is what a page of another site can post
        // through a visitor's browser without asking: it is not read.
        if (!IsFormContentType(env.CONTENT_TYPE)) ServerError(ERR_NO_FORM_DATA, env, settings);
        ApplyFormBody(claimed, settings, env);
    } else {
        for (int i = 1; i < argc; ++i)
            if (argv[i]) CompareParam(argv[i], settings, env, PARAM_FROM_FORM, LEVEL_FORM);
    }

    const int accountFound = ParseConfigFile(settings, env);
    WriteContentType(settings);

    if (settings.Mode != MODE_REPORT) {
        if (settings.Mode == MODE_REMOTE_DEBUG) RemoteDebug(settings, env);
        if (settings.Mode == MODE_ABOUT) AboutPage(settings, env);
        if (settings.Mode == MODE_CREDITS) CreditsPage(settings, env);
        EndTallyweaveCleanup(settings);
        std::fflush(Out());
        std::exit(0);
    }

    if (!accountFound) {
        EndTallyweaveCleanup(settings);
        ServerError(ERR_BAD_ACCOUNT, env, settings);
    }

    ValidateSession(settings, env);  // returns only when access is granted

    CheckParams(env, settings);
    if (!TakeReportSlot(settings)) ServerError(ERR_BUSY, env, settings);
    MakeNice(settings);
    const int output = OutputOf(settings);
    if (output == OUTPUT_HTML) PrintHead(settings, env);
    // The head goes out now, so the web server has its headers however long
    // the report takes.
    std::fflush(Out());
    // Kept for the whole run (see the end of the report below), so that
    // what it holds stays reachable until the process ends.
    static AnalysisTallies tallies{};
    PassObserver observer{};
    // Blanks ahead of a CSV table would become part of its first field.
    if (settings.FlushToServer != 0 && output != OUTPUT_CSV) observer = KeepAliveObserver();
    if (ProgressLineWanted(env)) AttachProgressLine(observer);
    const bool observed = observer.records_read != nullptr || observer.progress != nullptr;
    AnalyzeLogs(settings, env, tallies, observed ? &observer : nullptr);
    // The page may go to the same terminal: the line goes before it does.
    ClearProgressLine();
    if (output == OUTPUT_JSON) {
        WriteReportJson(settings, tallies);
    } else if (output == OUTPUT_CSV) {
        WriteReportCsv(settings, tallies);
    } else {
        WriteReportPage(settings, tallies);
    }
    // The report is the run's last act: the end of the process gives the
    // lists back to the system at once, where freeing them entry by entry
    // would walk every entry again (a large part of a busy report's end).
    EndTallyweaveCleanup(settings);
    std::fflush(Out());
    // The processes that counted and merged the report end on their own
    // while the page is written; they are reaped once it is out.
    ReapEndedWorkers();
    return 0;
}
