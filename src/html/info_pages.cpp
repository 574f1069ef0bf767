// The information pages.
//
// The about page shows the fixed product facts and, when uname answers, the
// system's; the credits page lists the developers and acknowledgements. The
// remote-debugging page shows the configuration file line by line: every
// line is HTML-escaped, and in account lines the value of each password item
// is replaced by a mask, so the page never carries a secret.
#include "html/info_pages.h"

#include <sys/utsname.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "base/cgi_env.h"
#include "base/html_out.h"
#include "base/settings.h"
#include "base/text.h"
#include "config/password.h"

namespace {

// The page titles take the name from here, but some headings and the help syntax spell it out in
// their own strings, so a rename must change both.
const char* const PRODUCT = "Tallyweave";
const char* const VERSION = "1.4.3";
const int BUILD = 43;
const char* const PLATFORM = "UNIX";
const char* const SUPPORT_ADDRESS = "support@tallyweave.example";
const char* const PRODUCT_SITE = "https://tallyweave.example/";
// The mask has a fixed length, so it does not show how long the hidden value is.
const char* const PASSWORD_MASK = "********";

// Both layouts of the credits loop over this array and the next, so a new entry needs no other
// edit. Entries reach the HTML page unescaped and must therefore hold no markup characters.
const char* const kDevelopers[] = {"Ansel Varrow", "Brigit Tamsen", "Corwin Haldane",
                                   "Delphine Okoro-Vale"};
const char* const kThanks[] = {"Edmund Rask", "Fenna Olberg", "Grayledge Software Ltd."};

// The name of an item, without the comment marks and blanks a commented-out
// account line may carry in front of it.
std::string_view ItemName(std::string_view item) {
    // An item without an equals sign counts as a name from end to end.
    size_t eq = item.find('=');
    std::string_view name = item.substr(0, eq == std::string_view::npos ? item.size() : eq);
    // Only the front is stripped: "# password=x" loses the mark and the blank and gives
    // "password".
    while (!name.empty() && (name[0] == '#' || name[0] == ';' || name[0] == ' ' || name[0] == '\t'))
        name.remove_prefix(1);
    return name;
}

// Writes one line of the configuration file, escaped, with the value of every
// "password" item written as the mask (in comments too: an old account line
// left commented out still holds a secret).
void WriteMaskedLine(const std::string& line) {
    // The line is split at the same semicolons as in ParseUserData, and everything but the masked
    // values is written back. "user=ann;password=x;find=/" comes out as
    // "user=ann;password=********;find=/".
    size_t start = 0;
    for (;;) {
        size_t end = line.find(';', start);
        // The view points into line without copying, so line must not change while the loop runs.
        std::string_view item(line.data() + start,
                              (end == std::string::npos ? line.size() : end) - start);
        size_t eq = item.find('=');
        // The whole name must match, in any letter case. The site key UserPasswords, whose value
        // is a file name, is therefore shown as it stands.
        if (eq != std::string_view::npos && EqualsNoCase(ItemName(item), "password")) {
            WriteEscaped(item.substr(0, eq + 1));
            fprintf(Out(), "%s", PASSWORD_MASK);
        } else {
            WriteEscaped(item);
        }
        // Leaving before the semicolon is written means that one appears only where the line had
        // it.
        if (end == std::string::npos) break;
        fprintf(Out(), ";");
        start = end + 1;
    }
}

}  // namespace

// A CommandLine of 1 selects the plain text layout and any other value the HTML page. Both draw on
// the same constants and the same uname result, so a fact added to one layout has to be added to
// the other by hand.
void AboutPage(const ReportSettings&, const CgiEnvironment& env) {
    FILE* out = Out();
    struct utsname sys;
    // sys is filled in only when uname succeeds, so every use of it below must stay behind this
    // flag.
    const bool haveSystem = uname(&sys) == 0;
    if (env.CommandLine != 1) {
        fprintf(out,
                "<html>\n<head>\n%s<title>About %s Version %s</title>\n</head>\n\n\n\n\n"
                "<body>\n",
                PAGE_HEAD_DECLARATIONS, PRODUCT, VERSION);
        fprintf(out, "<h2>Tallyweave %s build %i</h2>\n", VERSION, BUILD);
        fprintf(out, "<b>Platform:</b> %s<br>\n", PLATFORM);
        if (haveSystem) {
            fprintf(out, "<b>Operating system:</b> ");
            // The system's own strings are escaped for HTML, unlike the fixed constants; the plain
            // text layout prints them as they are.
            WriteEscaped(sys.sysname);
            fprintf(out, "<br>\n<b>Release:</b> ");
            WriteEscaped(sys.release);
            fprintf(out, "<br>\n<b>Processor:</b> ");
            WriteEscaped(sys.machine);
            fprintf(out, "<br>\n<b>Version:</b> ");
            WriteEscaped(sys.version);
            fprintf(out, "<br>\n<b>Node:</b> ");
            WriteEscaped(sys.nodename);
            fprintf(out, "<br>\n");
        }
        fprintf(out,
                "<p>Technical support: <a href=\"mailto:%s\">%s</a>; web site: "
                "<a href=\"%s\">%s</a><p>\n",
                SUPPORT_ADDRESS, SUPPORT_ADDRESS, PRODUCT_SITE, PRODUCT_SITE);
        fprintf(out, "<a href=\"");
        // SCRIPT_NAME comes from the environment, so it is escaped between the two fixed halves of
        // the link.
        WriteEscaped(env.SCRIPT_NAME);
        fprintf(out, "?credits\">View program credits</a>\n\n");
        fprintf(out, "\n</body>\n\n</html>\n");
        // Without this return the plain text layout would follow the HTML page.
        return;
    }
    fprintf(out, "\nTallyweave %s build %i\n", VERSION, BUILD);
    fprintf(out, "    Platform:        \t%s\n", PLATFORM);
    if (haveSystem) {
        fprintf(out, "    Operating system:\t%s\n", sys.sysname);
        fprintf(out, "    Release:         \t%s\n", sys.release);
        fprintf(out, "    Processor:       \t%s\n", sys.machine);
        fprintf(out, "    Version:         \t%s\n", sys.version);
        fprintf(out, "    Node:            \t%s\n", sys.nodename);
    }
    fprintf(out, "\n    Technical support:\t%s\n    Web site:        \t%s\n", SUPPORT_ADDRESS,
            PRODUCT_SITE);
    fprintf(out, "\nTo view program credits type:  %s credits\n", env.SCRIPT_NAME);
}

// The layouts are chosen as in AboutPage, and the two pages point to each other: by a query link
// in HTML, by a command word in plain text.
void CreditsPage(const ReportSettings&, const CgiEnvironment& env) {
    FILE* out = Out();
    if (env.CommandLine != 1) {
        fprintf(out, "<html>\n\n<head>\n%s<title>%s: Credits</title>\n</head>\n\n\n\n\n<body>\n\n",
                PAGE_HEAD_DECLARATIONS, PRODUCT);
        fprintf(out, "<h2>Tallyweave %s Credits</h2>\n", VERSION);
        fprintf(out, "<b>Developers</b><br>\n<ul>\n");
        for (const char* name : kDevelopers) fprintf(out, "%s<br>\n", name);
        fprintf(out, "</ul><p>\n");
        fprintf(out, "<b>Special thanks to</b><br>\n<ul>\n");
        for (const char* name : kThanks) fprintf(out, "%s<br>\n", name);
        fprintf(out, "</ul><p>\n");
        fprintf(out, "<a href=\"");
        WriteEscaped(env.SCRIPT_NAME);
        fprintf(out, "?about\">Version information</a>\n\n");
        fprintf(out, "</body>\n</html>\n");
        return;
    }
    fprintf(out, "\n%s %s: Credits\n", PRODUCT, VERSION);
    fprintf(out, "  Developers\n");
    for (const char* name : kDevelopers) fprintf(out, "    - %s\n", name);
    fprintf(out, "  Special thanks to\n");
    for (const char* name : kThanks) fprintf(out, "    - %s\n", name);
    fprintf(out, "\n");
    fprintf(out, "To see version information type: %s about\n\n", env.SCRIPT_NAME);
}

void RemoteDebug(const ReportSettings& settings, const CgiEnvironment&) {
    FILE* out = Out();
    fprintf(out,
            "<html>\n<head>\n%s<title>%s %s: Remote Debugging</title>\n</head>\n\n\n\n\n"
            "<body>\n",
            PAGE_HEAD_DECLARATIONS, PRODUCT, VERSION);
    // The switch is itself a site key, set while ParseConfigFile runs, so this page depends on
    // that having happened first. ParseInt reads the value, so "RemoteDebugEnabled=yes" gives 0
    // and leaves the page off, while 1 turns it on.
    if (settings.RemoteDebugEnabled == 0) {
        fprintf(out, "Remote debugging not enabled.<p>\n");
        return;
    }
    fprintf(out, "Configuration filename=");
    WriteEscaped(settings.ConfigFile);
    fprintf(out, "<p>\n");
    // ParseConfigFile has closed its own stream by the time it returns, so the file is opened
    // afresh. Going through OpenConfigFile applies the same refusal of pipes and directories here.
    FILE* f = OpenConfigFile(settings.ConfigFile);
    if (!f) {
        fprintf(out, "Error! Could not open the configuration file!<p>\n");
        return;
    }
    fprintf(out, "File opened successfully; data follows immediately:<p>\n\n");
    // Lines are gathered whole (however long) so a password item is masked
    // even where it would straddle a read piece; each keeps its own line end.
    std::string line;
    // An int keeps EOF distinct from the byte 0xFF, which a char could confuse with it.
    int c;
    while ((c = std::getc(f)) != EOF) {
        // Either byte ends a line. For CR LF the CR writes out the text, and the LF then finds
        // line empty and adds only itself. Blank lines stay in the listing, though the
        // configuration reader skips them.
        if (c == '\r' || c == '\n') {
            WriteMaskedLine(line);
            fputc(c, out);
            line.clear();
        } else if (c != '\0') {
            // NUL bytes are dropped before the line is examined, so one placed inside the word
            // "password" does not keep the name from matching.
            line.push_back(static_cast<char>(c));
        }
    }
    // A last line without a line end is still waiting here and would otherwise be missing from the
    // page.
    if (!line.empty()) WriteMaskedLine(line);
    std::fclose(f);
    fprintf(out, "\nEnd of file.\n</body>\n</html>\n");
}

// The text is typed by hand and not built from a parameter table, so a new or renamed parameter
// must be entered here too. Most strings serve directly as the fprintf format, so a literal
// percent sign has to be doubled.
void CommandLineHelp() {
    FILE* out = Out();
    fprintf(out, "%s %s\n\n", PRODUCT, VERSION);
    fprintf(out, "Syntax: tallyweave param1=val1[,val2] param2=val1[,val2] ...\n\n");
    fprintf(out, "  Required Parameters:\t\t\n\n");
    fprintf(out, "   username=\"user\"\t\n");
    fprintf(out, "   find=path\t\t\t\t\n");
    fprintf(out, "   date=MMDDYYY,MMDDYYYY\n\n");
    fprintf(out, "  Reports:\t\t\n\n");
    // Brackets mark values that may be left off from the right: requests=1,10 in the example below
    // gives #top as 10 and omits #greater.
    fprintf(out, "   requests=1[,#top[,#greater]] [showquery=1] referrers=1[,#top[,#greater]]\n");
    fprintf(out, "   search=1[,#top[,#greater]]                 browsers=1[,#top[,#greater]]\n");
    fprintf(out,
            "   badurls=1[,#top[,#greater]]                badreferrers=1[,#top[,#greater]]\n");
    fprintf(out, "   domains=1[,#top[,#greater]]                domaintypes=1[,#top[,#greater]]\n");
    fprintf(out, "   hitsperdayofweek=1                         hitsperhour=1\n");
    fprintf(out, "   dailytotals=1\t\n\n");
    fprintf(out, "  Optional Parameters:\t\t\n\n");
    fprintf(out, "   password=\"pwd\"\t\t\n");
    fprintf(out, "   filter_domains=domain[,domain[,...]]    filter_filetypes=type[,type[,...]]\n");
    fprintf(out, "   find_pattern=1                          find_casesensitive=1 \n");
    fprintf(out, "   subdirs=1                               DNSLookupEnabled=1  \n");
    fprintf(out, "   AuthRealm=realm                         AuthUser=user\t\t\n");
    fprintf(out, "   search_casesensitive=1                  AuthUser=user\t\t\n");
    fprintf(out, "\n");
    fprintf(out, "Example: \n\n");
    fprintf(out, "   tallyweave username=sample find=/ subdirs=1 date=01011998,12311998 \n");
    fprintf(out, "              requests=1,10 referrers=1,10, search=1,10 > report.htm \n");
    fprintf(out, "\n");
}
