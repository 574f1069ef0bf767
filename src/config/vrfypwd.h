// The access check of a report request.
//
// After the account line has been applied, the visitor may see the report
// when the client is internal (InternalIp), when the account needs no
// password ("*"), when the typed password matches the account's password
// item, or, for an account without one, when the passwords file accepts it.
// A stored password that begins with "$" is a crypt(3) hash and is checked
// only through crypt; anything else is compared as plain text, ignoring case.
#pragma once

struct ReportSettings;
struct CgiEnvironment;

/// Returns only when access is granted; otherwise raises error 2 through
/// ServerError (which logs the client host and the account name).
void ValidateSession(ReportSettings& settings, const CgiEnvironment& env);
/// 1 when the client (remoteHost, remoteAddr; either may be empty or null)
/// matches an InternalIp entry, else 0.
int LocalIP(const ReportSettings& settings, const char* remoteHost, const char* remoteAddr);
/// 1 when no passwords file is configured or it accepts the typed password
/// for Username, else 0. Raises error 10 when the file cannot be opened.
int VerifyPassword(ReportSettings& settings, const CgiEnvironment& env);
