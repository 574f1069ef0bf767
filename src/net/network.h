// Numeric-address tests and the domain-type descriptions of the networks file.
//
// The networks file gives each domain-type code (a top-level domain in
// capitals) a description for the Domain Types report, one entry per line:
// the code, white space, the description to the end of the line.
#pragma once

#include <cstddef>

/// 1 when text (after leading blanks) is a dotted IPv4 address of four groups
/// of at most 255, possibly followed by a blank and anything; else 0.
/// Groups may be empty ("..." counts). Null gives 0.
int IsIpAddr(const char* text);
/// 1 when text looks like an IPv6 address, or the first groups of one: only
/// hexadecimal digits, ':' and '.', with at least two ':'. Null gives 0.
int IsIp6Addr(const char* text);
/// 1 when host is a numeric address: an IPv6 address, or a host whose last
/// dot-separated label holds no letter (an empty label counts). Null or empty
/// gives 0.
int IPaddress(const char* host);
/// Turns item to capitals in place, then replaces it by the description the
/// networks file at path gives for that code, if any, cut to fit capacity
/// (bytes, terminator included). A tally entry's name has no spare room, so
/// the caller resolves a copy of it in an array.
void ResolveItemN(char* item, size_t capacity, const char* path);
template <size_t N>
inline void ResolveItem(char (&item)[N], const char* path) {
    ResolveItemN(item, N, path);
}
