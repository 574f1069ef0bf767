// Numeric-address tests and the networks-file lookup.
//
// The networks file is read line by line for every entry of the Domain Types
// report; it is short and the report has few entries. A line whose code is
// longer than 19 characters, or that holds a code and no description, is no
// entry. A description is cut to 98 characters. The last line counts even
// without a line end, and CR LF line ends are accepted.
#include "net/network.h"

#include <cstdio>
#include <cstring>

#include "base/regular_file.h"
#include "base/text.h"

namespace {

constexpr size_t CODE_MAX = 19;
constexpr size_t DESCRIPTION_MAX = 98;

bool IsLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsLineSpace(int c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

// Reads one entry; false at the end of the file. valid is false for a line
// that is no entry (over-long code, no description).
bool ReadEntry(FILE* file, char (&code)[CODE_MAX + 1], size_t& codeLen,
               char (&description)[DESCRIPTION_MAX + 1], bool& valid) {
    int c = getc(file);
    while (c != EOF && (IsLineSpace(c) || c == '\r' || c == '\n')) c = getc(file);
    if (c == EOF) return false;
    valid = true;
    codeLen = 0;
    while (c != EOF && !IsLineSpace(c) && c != '\r' && c != '\n') {
        if (codeLen < CODE_MAX) {
            code[codeLen] = static_cast<char>(c);
        } else {
            valid = false;
        }
        ++codeLen;
        c = getc(file);
    }
    if (codeLen > CODE_MAX) codeLen = CODE_MAX;
    code[codeLen] = '\0';
    while (IsLineSpace(c)) c = getc(file);
    size_t len = 0;
    while (c != EOF && c != '\n') {
        if (len < DESCRIPTION_MAX) description[len++] = static_cast<char>(c);
        c = getc(file);
    }
    if (len > 0 && description[len - 1] == '\r') --len;
    description[len] = '\0';
    if (len == 0) valid = false;
    return true;
}

}  // namespace

int IsIpAddr(const char* text) {
    if (!text) return 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (*p == ' ') ++p;
    if (!*p) return 0;
    int dots = 0;
    int group = 0;
    for (;; ++p) {
        if (IsDigitChar(*p)) {
            group = group * 10 + (*p - '0');
            if (group > 255) return 0;
        } else if (*p == '.') {
            if (++dots > 3) return 0;
            group = 0;
        } else if (*p == '\0' || *p == ' ') {
            return dots == 3 ? 1 : 0;
        } else {
            return 0;
        }
    }
}

namespace {

// What each byte is to an IPv6 address: part of one (a hex digit or '.'),
// a colon, its end (NUL), or anything else.
enum : unsigned char { NOT_IP6 = 0, IP6_PART = 1, IP6_COLON = 2, IP6_END = 3 };

constexpr auto IP6_CLASS = [] {
    struct Table {
        unsigned char of[256];
    } t{};
    for (int c = '0'; c <= '9'; ++c) t.of[c] = IP6_PART;
    for (int c = 'a'; c <= 'f'; ++c) t.of[c] = IP6_PART;
    for (int c = 'A'; c <= 'F'; ++c) t.of[c] = IP6_PART;
    t.of[static_cast<unsigned char>('.')] = IP6_PART;
    t.of[static_cast<unsigned char>(':')] = IP6_COLON;
    t.of[0] = IP6_END;
    return t;
}();

}  // namespace

// Out of line: the record loop asks it up to three times per host, and one
// copy of the loop serves every caller.
[[gnu::noinline]] int IsIp6Addr(const char* text) {
    if (!text || !*text) return 0;
    int colons = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text);; ++p) {
        const unsigned char k = IP6_CLASS.of[*p];
        if (k == IP6_PART) continue;
        if (k == IP6_COLON) {
            ++colons;
            continue;
        }
        return k == IP6_END && colons >= 2 ? 1 : 0;
    }
}

int IPaddress(const char* host) {
    if (!host || !*host) return 0;
    if (IsIp6Addr(host)) return 1;
    // The last label, as TruncateDomain(copy, 1) would leave it.
    if (strcmp(host, "(null)") == 0) return 1;
    const char* label = strrchr(host, '.');
    label = label ? label + 1 : host;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(label); *p; ++p)
        if (IsLetter(*p)) return 0;
    return 1;
}

void ResolveItemN(char* item, size_t capacity, const char* path) {
    if (!item || capacity == 0) return;
    for (char* p = item; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c >= 'a' && c <= 'z') *p = static_cast<char>(c - 'a' + 'A');
    }
    if (!path || !*path) return;
    // Only a regular file: a FIFO in its place would hang every run.
    FILE* file = OpenRegularFile(path, "r");
    if (!file) return;
    size_t itemLen = strlen(item);
    char code[CODE_MAX + 1];
    char description[DESCRIPTION_MAX + 1];
    size_t codeLen = 0;
    bool valid = false;
    while (ReadEntry(file, code, codeLen, description, valid)) {
        if (valid && codeLen == itemLen && memcmp(code, item, itemLen) == 0) {
            CopyTextN(item, capacity, description);
            break;
        }
    }
    fclose(file);
}
