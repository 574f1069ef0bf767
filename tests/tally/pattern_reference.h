// The memoised recursive wildcard matcher the compiled one replaced, kept as
// the reference for tests and benchmarks. Same results and conventions as
// tally/pattern.h; slow (polynomial) on hostile patterns.
#pragma once

namespace reference {

/// 1 match, 0 no match, -1 abort, as DoMatch of tally/pattern.h.
int DoMatch(const char* text, const char* pattern);
/// The same ignoring letter case (ASCII).
int DoMatchFolded(const char* text, const char* pattern);
/// 0 for a match, 1 otherwise, as super_wildmat / super_wildmati.
int super_wildmat(const char* pattern, const char* text);
int super_wildmati(const char* pattern, const char* text);

}  // namespace reference
