// Numbered error pages and the error log.
//
// Every fatal condition a visitor or administrator can put right ends the run
// here: a complete HTML page after whatever was already written, one line in
// the site's error log when one is configured, the settings' owned texts
// released, and exit status 0 so the web server delivers the page.
#pragma once

struct ReportSettings;
struct CgiEnvironment;

/// Error numbers shared by the whole program (3, 6, 8 and 12 are unused).
enum ErrorNumber {
    ERR_NO_FORM_DATA = 1,
    ERR_BAD_ACCOUNT = 2,
    ERR_NO_URL = 4,
    ERR_NO_LOGS = 5,
    ERR_BAD_DATE_RANGE = 7,
    ERR_NO_CONFIG = 9,
    ERR_NO_PASSWORDS_FILE = 10,
    ERR_NO_LOG_FILES = 11,
    ERR_BUSY = 13,  // every report slot of the site is taken
};

/// The version of the JSON report's schema (docs/json-schema.md).
constexpr int REPORT_SCHEMA_VERSION = 1;

/// The heading of error `number`, the text a JSON or CSV error carries.
const char* ErrorTitle(int number);

/// Writes error page `number`, logs it, cleans up and exits with status 0.
/// For a report asked for as JSON or CSV the error is a JSON object
/// {"schema", "version", "error": {"number", "text"}} or a CSV table.
[[noreturn]] void ServerError(int number, const CgiEnvironment& env, ReportSettings& settings);

/// Appends "[time] message" to settings.ErrorLog when it is set.
void LogError(const ReportSettings& settings, const char* message);
