// Wildcard matching of request URLs against the report's find pattern.
//
// The language is the shell-style one (* ? [set] [^set] \x) extended by
// alternation groups (a|b|...), which nest and may hold empty alternatives;
// the pattern must match the whole text. A ) or | outside any open group
// aborts the match. The pattern comes from the request form, so it is
// compiled into an automaton that reads each text once, one step per
// character, whatever the pattern: a match costs time linear in the text's
// length. The automaton of the last pattern is kept for the next call.
#pragma once

#include <cstddef>
#include <cstdint>

/// Returns 1 when text matches pattern, 0 when it does not, -1 for an abort
/// (no match, and no later start of an enclosing * can match either).
/// Null texts count as empty.
int DoMatch(const char* text, const char* pattern);
/// Returns 0 when text matches pattern, 1 when it does not.
int super_wildmat(const char* pattern, const char* text);
/// The same ignoring letter case (ASCII): 0 for a match, 1 otherwise.
int super_wildmati(const char* pattern, const char* text);

/// The matcher's steps during the last DoMatch/super_wildmat/super_wildmati
/// call (each text character read, and each pattern position and group
/// alternative worked out for a new automaton state), so tests can check
/// that the work stays bounded.
uint64_t pattern_last_steps();
/// Bounds the memory of the kept automaton's states (16 MiB; 0 restores
/// that): past it the automaton drops its states and builds them again as
/// they are met. For tests of that path.
void pattern_set_state_memory_limit(size_t bytes);

/// Forgets the compiled patterns and the test settings (start of a run).
void ResetPatternMatcher();
