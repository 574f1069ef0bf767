// Request filters of the analysis pass and the Internet Explorer agent test.
//
// The site's domain and file-type filters are comma-separated lists in the
// settings record. Each list is parsed into entries the first time its test
// runs and kept until the end of the pass, so the settings must be final
// before the first record is tested. Both tests are deliberately loose: a
// domain entry filters every text that merely contains it, and an empty
// domain entry (a stray comma) therefore filters every request.
#pragma once

struct ReportSettings;

/// 1 when host (a host name, address or referrer; may be null) passes the
/// domain filter, 0 when some entry occurs in it ignoring case.
int NotFilteredDomain(const ReportSettings& settings, const char* host);
/// 1 when ext (an extension as TruncateFileType makes it; may be null)
/// passes the file-type filter, 0 when it equals an entry ignoring case.
int NotFilteredFileType(const ReportSettings& settings, const char* ext);
/// Releases the parsed domain entries; the next test parses the list again.
void FreeDomainsNow();
/// Releases the parsed file-type entries; the next test parses the list again.
void FreeFileTypesNow();

/// 1 when agent holds "MSIE" (case-sensitive; a broken partial match does not
/// restart on the character that broke it), else 0. Null or empty gives 0.
int MSIE(const char* agent);
