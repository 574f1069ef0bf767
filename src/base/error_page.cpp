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
#include "base/settings.h"

namespace {

const char* const ERROR_IMAGE_PREFIX = "https://tallyweave.example/images/error";
const char* const ERROR_HELP_URL = "https://tallyweave.example/help/errors.html";
const char* const LOGS_DOC_URL = "https://tallyweave.example/docs/chapter4.html#logs";

// Control characters from outside (a decoded %0A in a user name, a CR in a
// host name or a file name) would start a forged line in the error log; each
// is written as a \xNN escape, so one error is always one line. An escape is
// never cut: what does not fit in out is left off whole.
void EscapeControlCharacters(const char* text, char* out, size_t cap) {
    size_t n = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        if (*p < 0x20 || *p == 0x7f) {
            if (n + 4 >= cap) break;
            snprintf(out + n, cap - n, "\\x%02x", *p);
            n += 4;
        } else {
            if (n + 1 >= cap) break;
            out[n++] = static_cast<char>(*p);
        }
    }
    out[n] = '\0';
}

void Solution() { fprintf(Out(), "<b>Solution: </b>"); }

void WriteOwnPart(int number, const CgiEnvironment& env, ReportSettings& s) {
    FILE* out = Out();
    char message[600];
    switch (number) {
        case 1:
            LogError(s, "No form data posted.");
            fprintf(out, "No form data posted</h2>\n\n");
            fprintf(out, "<b>Description: </b>");
            fprintf(out, "No form data was provided. (Data must be POSTed via a form.)<p>\n\n");
            Solution();
            fprintf(out,
                    "You generate reports by filling out the Report Request Form"
                    " (often located <a href=\"/Tallyweave/\">here</a>).<p>\n\n");
            break;
        case 2:
            snprintf(message, sizeof message, "Unauthorized access from '%s' with username='%s'",
                     env.REMOTE_HOST, s.Username);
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
        case 4:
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
        case 5:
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
        case 7:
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
        case 9:
            snprintf(message, sizeof message, "Could not open configuration file %s", s.ConfigFile);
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
        case 10:
            snprintf(message, sizeof message, "Could not open passwords file %s", s.UserPasswords);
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
        case 11:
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
    // A message of 1024 characters fits even when each becomes an escape.
    char line[4 * 1024 + 1];
    EscapeControlCharacters(message, line, sizeof line);
    FILE* log = std::fopen(settings.ErrorLog, "a");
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
            "<html>\n<head>\n<title>Tallyweave: Error #%d</title>\n</head>\n\n\n\n\n"
            "<body bgcolor=\"#FFFFFF\">\n",
            number);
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
