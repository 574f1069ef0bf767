// Name and URL shortening for the tally keys.
//
// A numeric client is counted under its network: the first three parts of a
// dotted address, the /48 of an IPv6 one. Its domain type is then "UNKNOWN"
// by the ordinary rule, as its last label holds no letter. An empty last
// label counts as numeric too: "(null)" and a host written with a trailing
// dot ("host.") leave nothing after their last dot, and an empty key would
// read as an empty list in the report.
#include "analysis/truncate.h"

#include <arpa/inet.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "base/text.h"
#include "net/network.h"

namespace {

bool IsAsciiLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool HasLetter(const char* text) {
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
        if ((*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z')) return true;
    return false;
}

// Shifts the tail that begins at from to the start of text.
void KeepFrom(char* text, const char* from) { memmove(text, from, strlen(from) + 1); }

// Cuts text at the count-th occurrence of sep, keeping the separator when
// keep is set; fewer leave it whole.
void CutAtNth(char* text, char sep, int count, bool keep) {
    int seen = 0;
    for (char* p = text; *p; ++p) {
        if (*p == sep && ++seen == count) {
            p[keep ? 1 : 0] = '\0';
            return;
        }
    }
}

// Writes the network of an IPv6 address to net; false when the text does not
// parse as one.
bool Ip6Network(const char* address, char (&net)[IP_NETWORK_SIZE]) {
    in6_addr a;
    if (inet_pton(AF_INET6, address, &a) != 1) return false;
    const unsigned char* b = a.s6_addr;
    if (IN6_IS_ADDR_V4MAPPED(&a)) {
        snprintf(net, sizeof net, "%u.%u.%u", unsigned{b[12]}, unsigned{b[13]}, unsigned{b[14]});
    } else {
        const auto group = [b](size_t i) {
            return unsigned{b[2 * i]} << 8 | unsigned{b[2 * i + 1]};
        };
        snprintf(net, sizeof net, "%x:%x:%x", group(0), group(1), group(2));
    }
    return true;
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

#if defined(__SSE2__) && defined(__x86_64__)
// Where a host of up to HOST_MARKS_MAX characters has its dots, colons and
// ASCII letters: bit i of each mask stands for host[i]. Only bytes of the
// host are read (two loads that may overlap).
constexpr size_t HOST_MARKS_MAX = 32;

struct HostMarks {
    uint64_t dots;
    uint64_t colons;
    uint64_t letters;
};

[[gnu::always_inline]] inline void AddMarks(HostMarks& marks, __m128i bytes, unsigned keep,
                                            size_t at) {
    const __m128i lower =
        _mm_sub_epi8(_mm_or_si128(bytes, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
    const __m128i letter = _mm_cmpeq_epi8(_mm_min_epu8(lower, _mm_set1_epi8(25)), lower);
    const auto bits = [keep, at](__m128i eq) {
        return uint64_t{static_cast<unsigned>(_mm_movemask_epi8(eq)) & keep} << at;
    };
    marks.dots |= bits(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('.')));
    marks.colons |= bits(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(':')));
    marks.letters |= bits(letter);
}

HostMarks MarkHost(const char* host, size_t len) {
    HostMarks marks{0, 0, 0};
    if (len >= 16) {
        AddMarks(marks, _mm_loadu_si128(reinterpret_cast<const __m128i*>(host)), 0xFFFF, 0);
        AddMarks(marks, _mm_loadu_si128(reinterpret_cast<const __m128i*>(host + len - 16)), 0xFFFF,
                 len - 16);
    } else if (len >= 8) {
        AddMarks(marks, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(host)), 0xFF, 0);
        AddMarks(marks, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(host + len - 8)), 0xFF,
                 len - 8);
    } else {
        uint64_t word = 0;
        memcpy(&word, host, len);
        AddMarks(marks, _mm_cvtsi64_si128(static_cast<long long>(word)), (1U << len) - 1, 0);
    }
    return marks;
}
#endif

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

char* TruncateIPN(char* address, char* work, size_t workCap) {
    if (!address) return address;
    if (!IsIp6Addr(address)) {
        CutAtNth(address, '.', 3, false);
        return address;
    }
    char net[IP_NETWORK_SIZE];
    if (!Ip6Network(address, net)) {
        CutAtNth(address, ':', 3, true);
        return address;
    }
    // A short address ("fe80::1", "::1") has a longer network than itself.
    const size_t room = address == work ? workCap : strlen(address) + 1;
    if (strlen(net) < room) {
        CopyTextN(address, room, net);
        return address;
    }
    CopyTextN(work, workCap, net);
    return work;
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

HostKeys HostKeysOf(char* host, size_t len, char* work, size_t workCap, bool domain) {
    // Without a ':' neither host nor any label of it is an IPv6 address, and
    // a host that does not begin with '(' is not "(null)", so the tests of
    // the general functions come down to the dots and the letters of one
    // label.
    static const char kUnknown[] = "UNKNOWN";
#if defined(__SSE2__) && defined(__x86_64__)
    if (len != 0 && len <= HOST_MARKS_MAX && host[0] != '(') {
        // The same answers from the host's marks, in one look at its bytes.
        const HostMarks marks = MarkHost(host, len);
        if (marks.colons == 0) {  // else the general path below
            const uint64_t dots = marks.dots;
            const size_t label = dots != 0 ? 64 - static_cast<size_t>(__builtin_clzll(dots)) : 0;
            HostKeys keys{nullptr, 0, kUnknown, sizeof kUnknown - 1};
            if ((marks.letters >> label) != 0) {
                keys.type = host + label;
                keys.typeLen = len - label;
                if (domain) {
                    // Two dots or more: the first label is dropped.
                    const size_t from = (dots & (dots - 1)) != 0
                                            ? static_cast<size_t>(__builtin_ctzll(dots)) + 1
                                            : 0;
                    keys.domain = host + from;
                    keys.domainLen = len - from;
                }
                return keys;
            }
            if (!domain) return keys;
            keys.domain = host;
            keys.domainLen = len;
            const uint64_t rest = dots & (dots - 1);   // the dots after the first
            const uint64_t after = rest & (rest - 1);  // after the second
            if (after != 0) {
                const size_t second = static_cast<size_t>(__builtin_ctzll(rest));
                const size_t third = static_cast<size_t>(__builtin_ctzll(after));
                keys.domainLen = third;
                const uint64_t typeLetters = marks.letters & ((uint64_t{1} << third) - 1);
                if ((typeLetters >> (second + 1)) != 0) {
                    keys.type = host + second + 1;
                    keys.typeLen = third - second - 1;
                }
            }
            return keys;
        }
    }
#endif
    if (len == 0 || host[0] == '(' || memchr(host, ':', len) != nullptr) {
        char* key = host;
        if (domain) key = IPaddress(host) ? TruncateIPN(host, work, workCap) : TruncateLSD(host);
        const char* type = DomainTypeOf(key);
        return HostKeys{domain ? key : nullptr, domain ? strlen(key) : 0, type, strlen(type)};
    }
    const char* end = host + len;
    const auto* first = static_cast<const char*>(memchr(host, '.', len));
    const auto* last = static_cast<const char*>(memrchr(host, '.', len));
    const char* label = last != nullptr ? last + 1 : host;
    const auto labelHasLetter = [](const char* from, const char* to) {
        for (; from < to; ++from)
            if (IsAsciiLetter(static_cast<unsigned char>(*from))) return true;
        return false;
    };
    HostKeys keys{nullptr, 0, kUnknown, sizeof kUnknown - 1};
    if (labelHasLetter(label, end)) {
        // A name: its type is its last label, and the domain drops the first
        // label when two dots are left after it; the last label stays.
        keys.type = label;
        keys.typeLen = static_cast<size_t>(end - label);
        if (domain) {
            keys.domain = first != last ? first + 1 : host;
            keys.domainLen = static_cast<size_t>(end - keys.domain);
        }
        return keys;
    }
    if (!domain) return keys;
    // Numeric: the network ends at the third dot, and the type is the last
    // label of the network.
    const char* cut = end;
    const char* typeLabel = label;
    if (first != nullptr && first != last) {
        const auto* second = static_cast<const char*>(memchr(first + 1, '.', end - first - 1));
        if (second != last) {
            const auto* third = static_cast<const char*>(memchr(second + 1, '.', end - second - 1));
            cut = third;
            typeLabel = second + 1;
        }
    }
    keys.domain = host;
    keys.domainLen = static_cast<size_t>(cut - host);
    if (labelHasLetter(typeLabel, cut)) {
        keys.type = typeLabel;
        keys.typeLen = static_cast<size_t>(cut - typeLabel);
    }
    return keys;
}

void checkIPN(char* label, size_t capacity) {
    static const char kUnknown[] = "UNKNOWN";
    if (!label || capacity < sizeof kUnknown) return;
    if (!HasLetter(label) || IsIp6Addr(label)) memcpy(label, kUnknown, sizeof kUnknown);
}
