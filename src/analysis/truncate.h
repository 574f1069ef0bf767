// Shortening of URLs and host names into the keys the report counts them by.
//
// Every routine works on a NUL-terminated text in place (TruncateLSD only
// returns a pointer into its argument) and never makes a text longer, except
// checkIP, which writes the 7-letter word "UNKNOWN" and therefore needs to
// know the room it has: a host field inside the log line may be shorter than
// that, so it is called on an array (or with its capacity).
#pragma once

#include <cstddef>

/// Cuts url at its first '?' or double quote. Null is ignored.
void TruncateCGI(char* url);
/// Replaces url by its extension (from the last '.' after the last '/', query
/// removed), or empties it when it has none. Null is ignored.
void TruncateFileType(char* url);
/// Writes to type[0..cap-1] what TruncateFileType leaves of a copy of url
/// cut to cap-1 characters; url itself is not changed. Null gives "".
void CopyFileTypeN(char* type, size_t cap, const char* url);
template <size_t N>
inline void CopyFileType(char (&type)[N], const char* url) {
    CopyFileTypeN(type, N, url);
}
/// Keeps the last `levels` dot-separated labels of host; fewer dots leave it
/// unchanged. The text "(null)" becomes empty. Null is ignored.
void TruncateDomain(char* host, int levels);
/// Room the network of a numeric address may need, terminator included: the
/// longest is an IPv6 /48 such as "ffff:ffff:ffff".
constexpr size_t IP_NETWORK_SIZE = 15;
/// The network a numeric client is counted under. A dotted address is cut at
/// its third '.' ("192.168.10.25" gives "192.168.10"; fewer dots leave it
/// whole). An IPv6 address gives its /48: the first three groups in
/// lower-case hexadecimal without leading zeros ("2001:0DB8::1" gives
/// "2001:db8:0"); one that carries an IPv4 address (::ffff:a.b.c.d) gives the
/// first three parts of that. A text that looks like IPv6 but does not parse
/// is cut after its third ':'.
/// The network is written over address when it fits in address's own length
/// (or address is work), else into work[0..workCap-1]; returns the text that
/// holds it, address or work. address is work itself or lies outside it.
/// Null gives null.
char* TruncateIPN(char* address, char* work, size_t workCap);
template <size_t N>
inline char* TruncateIP(char* address, char (&work)[N]) {
    static_assert(N >= IP_NETWORK_SIZE, "TruncateIP needs room for an IPv6 network");
    return TruncateIPN(address, work, N);
}
/// A pointer into host past its first label when host holds at least two
/// dots, else host itself. Valid as long as host is.
char* TruncateLSD(char* host);
/// The domain type of host, as TruncateDomain(copy, 1) and checkIP(copy) make
/// it of a copy: a pointer to host's last label (valid as long as host is),
/// or to the constant "UNKNOWN". Null gives null.
const char* DomainTypeOf(const char* host);
/// The two keys a client host is counted under, with their lengths.
struct HostKeys {
    const char* domain;  // null when not asked for
    size_t domainLen;
    const char* type;
    size_t typeLen;
};
/// The keys the Domains and Domain Types sections count host under (host a
/// terminated text of len characters, shorter than workCap, workCap at least
/// IP_NETWORK_SIZE): with domain set,
/// the domain as TruncateIP (numeric host, IPaddress) or TruncateLSD makes
/// it, and the type DomainTypeOf gives that; without, the type of host
/// itself. A dotted host without ':' is worked out by one look at its dots,
/// in place and unchanged; any other goes through those functions (which may
/// cut host or write the network into work).
HostKeys HostKeysOf(char* host, size_t len, char* work, size_t workCap, bool domain);
/// Replaces a label that holds no letter (the empty one included) or an IPv6
/// address or network by "UNKNOWN" when label's capacity (bytes, terminator
/// included) holds it; with less room the label stays unchanged. Null is
/// ignored.
void checkIPN(char* label, size_t capacity);
template <size_t N>
inline void checkIP(char (&label)[N]) {
    static_assert(N >= 8, "checkIP needs room for \"UNKNOWN\"");
    checkIPN(label, N);
}
