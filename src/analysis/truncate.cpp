// Name and URL shortening for the tally keys.
//
// A numeric client address keeps its trailing dot after TruncateIP, so the
// Domains report shows "192.168.10." for a whole network. Keeping only the
// last label of such a text leaves nothing, and checkIP counts that empty
// rest as a numeric address too, so numeric clients land under "UNKNOWN" in
// the Domain Types report whether or not the Domains report shortened them.
#include "analysis/truncate.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "base/text.h"
#include "net/network.h"

namespace {

bool HasLetter(const char* text) {
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
        if ((*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z')) return true;
    return false;
}

// Shifts the tail that begins at from to the start of text.
void KeepFrom(char* text, const char* from) { memmove(text, from, strlen(from) + 1); }

// Cuts text just after the count-th occurrence of sep; fewer leave it whole.
void CutAfterNth(char* text, char sep, int count) {
    int seen = 0;
    for (char* p = text; *p; ++p) {
        if (*p == sep && ++seen == count) {
            p[1] = '\0';
            return;
        }
    }
}

// One pass over at most limit characters, up to the query: the last '.'
// that no '/' follows starts the extension. Returns the scanned length;
// dot receives the extension's offset, or -1.
size_t ScanFileType(const char* url, size_t limit, ptrdiff_t& dot) {
    dot = -1;
    size_t i = 0;
    for (; i < limit && url[i] && url[i] != '?'; ++i) {
        if (url[i] == '.') {
            dot = static_cast<ptrdiff_t>(i);
        } else if (url[i] == '/') {
            dot = -1;
        }
    }
    return i;
}

}  // namespace

void TruncateCGI(char* url) {
    if (!url) return;
    url[strcspn(url, "?\"")] = '\0';
}

void TruncateFileType(char* url) {
    if (!url) return;
    ptrdiff_t dot = -1;
    const size_t end = ScanFileType(url, SIZE_MAX, dot);
    if (dot < 0) {
        url[0] = '\0';
        return;
    }
    const size_t len = end - static_cast<size_t>(dot);
    memmove(url, url + dot, len);
    url[len] = '\0';
}

void CopyFileTypeN(char* type, size_t cap, const char* url) {
    if (cap == 0) return;
    type[0] = '\0';
    if (!url) return;
    ptrdiff_t dot = -1;
    const size_t end = ScanFileType(url, cap - 1, dot);
    if (dot >= 0) CopyTextN(type, cap, std::string_view(url + dot, end - static_cast<size_t>(dot)));
}

void TruncateDomain(char* host, int levels) {
    if (!host || !*host) return;
    if (host[0] == '(' && strcmp(host, "(null)") == 0) {  // the first byte rules most out
        host[0] = '\0';
        return;
    }
    if (levels < 1) return;
    int dots = 0;
    for (char* p = host + strlen(host); p > host;) {
        --p;
        if (*p == '.' && ++dots == levels) {
            KeepFrom(host, p + 1);
            return;
        }
    }
}

void TruncateIP(char* address) {
    if (!address) return;
    if (IsIp6Addr(address)) {
        CutAfterNth(address, ':', 3);
    } else {
        CutAfterNth(address, '.', 3);
    }
}

char* TruncateLSD(char* host) {
    if (!host || !*host) return host;
    char* first = strchr(host, '.');
    if (first && strchr(first + 1, '.')) return first + 1;
    return host;
}

const char* DomainTypeOf(const char* host) {
    static const char kUnknown[] = "UNKNOWN";
    if (!host) return host;
    if (host[0] == '(' && strcmp(host, "(null)") == 0) return kUnknown;  // emptied: no letter
    const char* dot = strrchr(host, '.');
    const char* label = dot ? dot + 1 : host;
    if (!HasLetter(label) || IsIp6Addr(label)) return kUnknown;
    return label;
}

void checkIPN(char* label, size_t capacity) {
    static const char kUnknown[] = "UNKNOWN";
    if (!label || capacity < sizeof kUnknown) return;
    if (!HasLetter(label) || IsIp6Addr(label)) memcpy(label, kUnknown, sizeof kUnknown);
}
