// The access check: internal clients, account passwords, the passwords file.
//
// InternalIp is a comma-separated list of address beginnings ("10.1.") and
// host-name endings ("intra.example.com"). An address must begin with an
// entry: a plain substring test would let 110.1.2.3 in under "10.1.". A
// host name must end with an entry at a label boundary, so that
// "intra.example.com.evil.net" is not taken for an internal machine. A host
// name counts only when it resolves back to the client's address, whether
// this module looked it up or the web server handed it over in REMOTE_HOST:
// anyone who controls the reverse zone of an address can make it answer
// with any name, and a web server takes that answer as it comes. Empty entries (a stray comma) name
// nobody and are skipped, so a typo cannot open the site to every client.
//
// Passwords may be kept in the clear (compared ignoring case, as they always
// were) or as crypt(3) hashes such as "$6$..." or "$y$..."; a hash is only
// ever checked through crypt, so typing the stored hash itself is refused.
#include "config/vrfypwd.h"

#include <crypt.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "base/cgi_env.h"
#include "base/error_page.h"
#include "base/regular_file.h"
#include "base/settings.h"
#include "base/text.h"
#include "net/dnslook.h"
#include "net/network.h"

namespace {

constexpr size_t PASSWORD_LINE_MAX = 243;

bool IsNumericAddress(const char* text) { return IsIpAddr(text) || IsIp6Addr(text); }

// How a name or address is tested against one entry: an address by its
// beginning, a name by its end (the entry a whole label suffix).
bool EntryMatches(std::string_view entry, const char* text) {
    if (!text || !*text) return false;
    std::string_view value(text);
    if (IsNumericAddress(text)) return value.substr(0, entry.size()) == entry;
    if (value.size() < entry.size() || value.substr(value.size() - entry.size()) != entry)
        return false;
    size_t start = value.size() - entry.size();
    return start == 0 || entry.front() == '.' || value[start - 1] == '.';
}

bool IsCryptHash(const char* stored) { return stored[0] == '$'; }

// True when crypt(typed, stored) reproduces stored exactly. crypt signals an
// unusable setting with null or a text beginning with "*".
bool CryptMatches(const char* typed, const char* stored) {
    if (!stored[0]) return false;
    const char* hashed = crypt(typed, stored);
    if (!hashed || hashed[0] == '*') return false;
    return strcmp(hashed, stored) == 0;
}

// The account's password item: a hash goes through crypt only, a plain text
// is compared ignoring case.
bool AccountAccepts(const char* stored, const char* typed) {
    if (IsCryptHash(stored)) return CryptMatches(typed, stored);
    return EqualsNoCase(typed, stored);
}

// A passwords-file entry: "*" accepts anything, a "$" hash goes through crypt
// only, any other text is compared ignoring case and also tried as an old
// two-letter-salt crypt hash.
bool FileEntryAccepts(const char* stored, const char* typed) {
    if (strcmp(stored, "*") == 0) return true;
    if (IsCryptHash(stored)) return CryptMatches(typed, stored);
    return EqualsNoCase(typed, stored) || CryptMatches(typed, stored);
}

// Reads one line into line (cut to PASSWORD_LINE_MAX characters, the rest of
// a longer line discarded, so no piece of it is taken for a line of its own).
bool ReadPasswordLine(FILE* file, char (&line)[PASSWORD_LINE_MAX + 1]) {
    int c = getc(file);
    if (c == EOF) return false;
    size_t len = 0;
    while (c != EOF && c != '\n') {
        if (len < PASSWORD_LINE_MAX) line[len++] = static_cast<char>(c);
        c = getc(file);
    }
    line[len] = '\0';
    return true;
}

}  // namespace

int LocalIP(const ReportSettings& settings, const char* remoteHost, const char* remoteAddr) {
    const char* list = settings.InternalIp;
    if (!*list) return 0;
    // Three things may be tested: the client's address, a numeric
    // REMOTE_HOST (both handed over by the web server as addresses), and a
    // host name. The name is REMOTE_HOST itself, or the name a numeric
    // REMOTE_HOST resolves to when the list names hosts; it counts only once
    // it resolves back to its address, asked the first time an entry fits.
    const char* numericHost = nullptr;
    const char* name = nullptr;
    const char* nameAddress = remoteAddr;
    char* resolved = nullptr;
    if (remoteHost && *remoteHost) {
        if (IsNumericAddress(remoteHost)) {
            numericHost = remoteHost;
            if (IsIpAddr(remoteHost) && !IpAddrsOnly(list)) {
                resolved = GetHostFromIP(remoteHost);
                name = resolved;
                nameAddress = remoteHost;
            }
        } else {
            name = remoteHost;
        }
    }
    int confirmed = -1;  // not asked yet
    int internal = 0;
    std::string_view rest(list);
    while (!internal) {
        size_t comma = rest.find(',');
        std::string_view entry = rest.substr(0, comma);
        if (entry.size() > TEXT_KEY - 1) entry = entry.substr(0, TEXT_KEY - 1);
        if (!entry.empty()) {
            if (EntryMatches(entry, remoteAddr) || EntryMatches(entry, numericHost)) {
                internal = 1;
            } else if (EntryMatches(entry, name)) {
                if (confirmed < 0) confirmed = NameHasAddress(name, nameAddress);
                internal = confirmed;
            }
        }
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    free(resolved);
    return internal;
}

int VerifyPassword(ReportSettings& settings, const CgiEnvironment& env) {
    if (!settings.UserPasswords[0]) return 1;
    // Only a regular file: a FIFO in its place would hang every run.
    FILE* file = OpenRegularFile(settings.UserPasswords, "r");
    if (!file) ServerError(ERR_NO_PASSWORDS_FILE, env, settings);
    std::string_view user(settings.Username);
    char line[PASSWORD_LINE_MAX + 1];
    int accepted = 0;
    while (ReadPasswordLine(file, line)) {
        if (line[0] == '#' || line[0] == ';') continue;
        std::string_view text(line);
        if (text.size() <= user.size() || text[user.size()] != ':' || !StartsWithNoCase(text, user))
            continue;
        char* stored = line + user.size() + 1;
        stored[strcspn(stored, ":\r\n")] = '\0';
        accepted = FileEntryAccepts(stored, settings.Password) ? 1 : 0;
        break;
    }
    fclose(file);
    return accepted;
}

void ValidateSession(ReportSettings& settings, const CgiEnvironment& env) {
    if (LocalIP(settings, env.REMOTE_HOST, env.REMOTE_ADDR)) return;
    const char* account = settings.AccountPassword;
    if (strcmp(account, "*") == 0) return;
    if (*account) {
        if (AccountAccepts(account, settings.Password)) return;
        ServerError(ERR_BAD_ACCOUNT, env, settings);
    }
    if (VerifyPassword(settings, env)) return;
    ServerError(ERR_BAD_ACCOUNT, env, settings);
}
