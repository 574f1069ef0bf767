// Numbered error pages and the error log.
//
// ServerError writes one whole <html> document after whatever is already on
// the page (the HTTP header, maybe the report's head), logs the error, frees
// the settings' owned texts and ends the process with status 0. Every value
// from the request or the configuration is written through the escaping
// writer; the fixed texts are written exactly as they stand.
#include "base/error_page.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "base/cgi_env.h"
#include "base/content_type.h"
#include "base/html_out.h"
#include "base/json_out.h"
#include "base/regular_file.h"
#include "base/settings.h"

namespace {

const char* const ERROR_IMAGE_PREFIX = "https://tallyweave.example/images/error";
const char* const ERROR_HELP_URL = "https://tallyweave.example/help/errors.html";
const char* const LOGS_DOC_URL = "https://tallyweave.example/docs/chapter4.html#logs";

// What goes into the error log from outside (a user name, a host name, a
// file name) must not forge a line or bend the one it is in. Written as a
// \xNN escape: C0 controls and DEL (a decoded %0A would start a new line),
// bytes 0x80-0x9F (C1 controls to a reader in Latin-1: NEL, CSI), and every
// byte of a UTF-8 character that holds such a byte, which covers U+0085
// (NEL) and the line and paragraph separators U+2028 and U+2029 and leaves
// no stray lead byte. In a value also the quote that delimits it and the
// backslash, so username=x' with username='admin stays inside its quotes and
// a literal "\x0a" in a value cannot pass for an escape. Other text is
// copied. An escape is never cut: what does not fit in out is left off whole.
size_t Utf8SequenceLength(const unsigned char* p) {
    size_t len = 0;
    if (p[0] >= 0xC2 && p[0] <= 0xDF)
        len = 2;
    else if (p[0] >= 0xE0 && p[0] <= 0xEF)
        len = 3;
    else if (p[0] >= 0xF0 && p[0] <= 0xF4)
        len = 4;
    for (size_t i = 1; i < len; ++i)
        if ((p[i] & 0xC0) != 0x80) return 0;  // also stops at the terminator
    return len;
}

bool IsC1Byte(unsigned char c) { return c >= 0x80 && c <= 0x9F; }

void EscapeForLog(const char* text, char* out, size_t cap, bool value) {
    size_t n = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p) {
        size_t len = 1;
        bool escape = false;
        if (*p < 0x80) {
            escape = *p < 0x20 || *p == 0x7f || (value && (*p == '\'' || *p == '\\'));
        } else if (size_t seq = Utf8SequenceLength(p); seq > 0) {
            len = seq;
            for (size_t i = 1; i < seq; ++i) escape = escape || IsC1Byte(p[i]);
        } else {
            escape = IsC1Byte(*p);
        }
        const size_t need = escape ? 4 * len : len;
        if (n + need >= cap) break;
        for (size_t i = 0; i < len; ++i) {
            if (escape) {
                snprintf(out + n, cap - n, "\\x%02x", p[i]);
                n += 4;
            } else {
                out[n++] = static_cast<char>(p[i]);
            }
        }
        p += len;
    }
    out[n] = '\0';
}

// A value for a log message, escaped as above (at most 4 * 99 + 1 bytes for
// the 99 characters of a CGI field or user name, more for a file name).
struct LogValue {
    char text[4 * 260 + 1];
    explicit LogValue(const char* raw) { EscapeForLog(raw ? raw : "", text, sizeof text, true); }
};

void Solution() { fprintf(Out(), "<b>Solution: </b>"); }

void WriteOwnPart(int number, const CgiEnvironment& env, ReportSettings& s) {
    FILE* out = Out();
    char message[4096];
    switch (number) {
        case ERR_NO_FORM_DATA:
            LogError(s, "No form data posted.");
            fprintf(out, "No form data posted</h2>\n\n");
            fprintf(out, "<b>Description: </b>");
            fprintf(out, "No form data was provided. (Data must be POSTed via a form.)<p>\n\n");
            Solution();
            fprintf(out,
                    "You generate reports by filling out the Report Request Form"
                    " (often located <a href=\"/Tallyweave/\">here</a>).<p>\n\n");
            break;
        case ERR_BAD_ACCOUNT:
            snprintf(message, sizeof message,
                     "Unauthorized access from '%s' at '%s' with username='%s'",
                     LogValue(env.REMOTE_HOST).text, LogValue(env.REMOTE_ADDR).text,
                     LogValue(s.Username).text);
            LogError(s, message);
            fprintf(out, "Invalid user account name and/or password</h2>\n\n");
            fprintf(out, "<b>Description: </b>");
            fprintf(out,
                    "You entered an invalid user account name and/or an invalid user account"
                    " password in the Report Request Form.<p>\n\n");
            Solution();
            fprintf(out,
                    "Press your browser's <b>Back</b> button and verify that you have entered"
                    " the correct user account name and password.<p>\n\n");
            break;
        case ERR_NO_URL:
            LogError(s, "User account is missing the URL parameter");
            fprintf(out, "User account is missing the 'URL' parameter</h2>\n\n");
            fprintf(out, "<b>Description: </b>");
            fprintf(out,
                    "The user account is missing the URL parameter.  The value of this"
                    " parameter is prefixed to every entry in the Top URLs Requested report"
                    " (in order to form clickable URLs).<p>\n\n");
            Solution();
            fprintf(out, "Edit the %sconfiguration file to include the URL parameter.<p>\n\n",
                    "Tallyweave ");
            break;
        case ERR_NO_LOGS:
            LogError(s, "User account is missing the Logs parameter");
            fprintf(out, "User account is missing the 'Logs' parameter</h2>\n\n");
            fprintf(out, "<b>Description: </b>");
            fprintf(out,
                    "The user account is missing the Logs parameter.  This parameter specifies"
                    " the location (full path) of old (i.e., rotated, archived) log files."
                    " (For example: <tt>Logs=/usr/apache/logs/*.log</tt>)"
                    "  If it specifies a pattern which also matches the current log file,"
                    " then the AccessLogs= parameter can be omitted.<p>\n\n");
            Solution();
            fprintf(out,
                    "Edit the %sconfiguration file to include the Logs parameter"
                    " for the user account.<p>\n\n",
                    "Tallyweave ");
            break;
        case ERR_BAD_DATE_RANGE:
            LogError(s, "Invalid date range or format");
            fprintf(out, "Invalid date range or format</h2>\n\n");
            fprintf(out, "<b>Description: </b>");
            fprintf(out, "An invalid date range for the report was specified.<p>\n\n");
            Solution();
            fprintf(out,
                    "Specify a valid date range.  Make sure that the end date does not come"
                    " before the start date.  (The date range is usually specified in the"
                    " %sReport Request Form, but can be specified in the %sconfiguration"
                    " file instead.)<p>\n\n",
                    "Tallyweave ", "Tallyweave ");
            break;
        case ERR_NO_CONFIG:
            snprintf(message, sizeof message, "Could not open configuration file %s",
                     LogValue(s.ConfigFile).text);
            LogError(s, message);
            fprintf(out, "Could not open configuration file</h2>\n\n");
            fprintf(out, "<b>Description: </b>");
            fprintf(out, "The configuration file (");
            WriteEscaped(s.ConfigFile);
            fprintf(out,
                    ") could not be opened.  This file is required for"
                    " proper operation of Tallyweave.<p>\n\n");
            Solution();
            fprintf(out,
                    "Make sure that the configuration file is in the same directory as the"
                    " Tallyweave program file. Also make sure that Tallyweave has read"
                    " access to the file.<p>\n\n");
            break;
        case ERR_NO_PASSWORDS_FILE:
            snprintf(message, sizeof message, "Could not open passwords file %s",
                     LogValue(s.UserPasswords).text);
            LogError(s, message);
            fprintf(out, "Could not open passwords file</h2>\n\n");
            fprintf(out, "<b>Description: </b>");
            fprintf(out, "The passwords file (");
            WriteEscaped(s.UserPasswords);
            fprintf(out, ") could not be opened.  This file is required for");
            fprintf(out, " validation of user \"");
            WriteEscaped(s.Username);
            fprintf(out, "\".<p>\n\n");
            Solution();
            fprintf(out,
                    "Make sure that the user account is defined properly, that the passwords"
                    " file is correctly specified (if it is used at all), and that Tallyweave"
                    " has read access to the passwords file.  Check the"
                    " <b>UserPasswords=</b> parameter in the Tallyweave configuration file (");
            WriteEscaped(s.ConfigFile);
            fprintf(out,
                    ").  The presence of an <b>UserPasswords=</b> parameter and lack of a"
                    " password specified in the user account definition indicate that the"
                    " password will be looked up in the specified passwords file (or system"
                    " database if <b>UserPasswords=system</b>).<p>\n\n");
            break;
        case ERR_NO_LOG_FILES:
            LogError(s, "No log files found");
            fprintf(out, "No log files found</h2>\n\n");
            fprintf(out, "<b>Description: </b>");
            fprintf(out, "The \"logs\" parameter (");
            WriteEscaped(s.LogsSpec);
            fprintf(out, ")\n");
            if (s.AccessLog[0]) {
                fprintf(out, "and the \"accesslog\" parameter (");
                WriteEscaped(s.AccessLog);
                fprintf(out, ")\n");
                fprintf(out,
                        "did not match any existing files. This can occur if these"
                        " parameters are\n");
            } else {
                fprintf(out,
                        "did not match any existing files. This can occur if this"
                        " parameter is\n");
            }
            fprintf(out,
                    "incorrectly specified or if the log files have been moved or"
                    " deleted.<p>\n\n");
            fprintf(out, "<b>Solution:</b>");
            fprintf(out,
                    "The Tallyweave administrator at this site should make sure that the\n"
                    "\"logs\" parameter for the user account \"<kbd><b>");
            WriteEscaped(s.Username);
            fprintf(out,
                    "</b></kbd>\" in the Tallyweave\n"
                    "configuration file specifies at least one existing log file.<p>\n\n"
                    "More information on the \"logs\" parameter can be found in Chapter 4"
                    " of the");
            fprintf(out, "\n<a href=\"%s\">", LOGS_DOC_URL);
            fprintf(out, "Tallyweave online documentation</a>.<p>\n\n");
            break;
        case ERR_BUSY:
            snprintf(message, sizeof message, "Server busy: no free report slot in %s",
                     s.ReportSlots);
            LogError(s, message);
            fprintf(out, "Server busy, try again</h2>\n\n");
            fprintf(out, "<b>Description: </b>");
            fprintf(out,
                    "The server is already running as many reports as it allows at one"
                    " time.<p>\n\n");
            Solution();
            fprintf(out,
                    "Wait a minute, then press your browser's <b>Back</b> button and send"
                    " the Report Request Form again.<p>\n\n");
            break;
        default:
            // Not a number of the table: the page still closes properly.
            fprintf(out, "Unexpected error</h2>\n\n");
            break;
    }
}

}  // namespace

void LogError(const ReportSettings& settings, const char* message) {
    if (!settings.ErrorLog[0] || !message) return;
    time_t now = time(nullptr);
    struct tm local;
    char stamp[100];
    if (!localtime_r(&now, &local) ||
        strftime(stamp, sizeof stamp, "%d/%b/%Y:%H:%M:%S", &local) == 0)
        stamp[0] = '\0';
    // The values in a message are escaped already; this pass keeps a line one
    // line whatever a message holds. 4096 characters fit even when each
    // becomes an escape.
    char line[4 * 4096 + 1];
    EscapeForLog(message, line, sizeof line, false);
    // A FIFO put in the log's place must not hang the run.
    FILE* log = OpenRegularFile(settings.ErrorLog, "a");
    if (!log) return;  // an unwritable log is skipped silently
    fprintf(log, "[%s] %s\n", stamp, line);
    std::fclose(log);
}

const char* ErrorTitle(int number) {
    switch (number) {
        case ERR_NO_FORM_DATA:
            return "No form data posted";
        case ERR_BAD_ACCOUNT:
            return "Invalid user account name and/or password";
        case ERR_NO_URL:
            return "User account is missing the 'URL' parameter";
        case ERR_NO_LOGS:
            return "User account is missing the 'Logs' parameter";
        case ERR_BAD_DATE_RANGE:
            return "Invalid date range or format";
        case ERR_NO_CONFIG:
            return "Could not open configuration file";
        case ERR_NO_PASSWORDS_FILE:
            return "Could not open passwords file";
        case ERR_NO_LOG_FILES:
            return "No log files found";
        default:
            return "Unexpected error";
    }
}

void ServerError(int number, const CgiEnvironment& env, ReportSettings& settings) {
    FILE* out = Out();
    WriteContentType(settings);
    const int output = OutputOf(settings);
    if (output != OUTPUT_HTML) {
        // The machine-readable outputs get the error as data of their own
        // kind; the error log gets its heading.
        LogError(settings, ErrorTitle(number));
        if (output == OUTPUT_JSON) {
            fprintf(out,
                    "{\"schema\":\"tallyweave-report\",\"version\":%d,\"error\":{\"number\":%d,"
                    "\"text\":%s}}\n",
                    REPORT_SCHEMA_VERSION, number, JsonQuoted(ErrorTitle(number)).c_str());
        } else {
            fprintf(out, "section,name,value\nerror,number,%d\nerror,text,%s\n", number,
                    CsvField(ErrorTitle(number)).c_str());
        }
        fflush(out);
        EndTallyweaveCleanup(settings);
        std::exit(0);
    }
    fprintf(out,
            "<html>\n<head>\n%s<title>Tallyweave: Error #%d</title>\n</head>\n\n\n\n\n"
            "<body bgcolor=\"#FFFFFF\">\n",
            PAGE_HEAD_DECLARATIONS, number);
    fprintf(out, "<img src=\"%s%d.gif\" width=283 height=84 alt=\"Tallyweave logo\"><p>\n",
            ERROR_IMAGE_PREFIX, number);
    fprintf(out, "\n<h2>Tallyweave Error #%d: ", number);
    WriteOwnPart(number, env, settings);
    fprintf(out, "For more help, you may want to contact the web server administrator");
    if (env.SERVER_ADMIN[0]) {
        fprintf(out, " (<a href=\"mailto:");
        WriteEscaped(env.SERVER_ADMIN);
        fprintf(out, "\">");
        WriteEscaped(env.SERVER_ADMIN);
        fprintf(out, "</a>)");
    }
    fprintf(out,
            " and inform them of the time the error occured and the steps you took before"
            " the error occurred.  You can also find more details at"
            " <a href=\"%s\" target=\"_blank\">%s</a>.<p>\n<hr><p>\n\n",
            ERROR_HELP_URL, ERROR_HELP_URL);
    fprintf(out, "<font size=\"-1\">Tallyweave %s for %s<p>\n</font>\n", "1.4.3", "UNIX");
    fprintf(out, "\n</body>\n</html>\n");
    fflush(out);
    EndTallyweaveCleanup(settings);
    std::exit(0);
}
