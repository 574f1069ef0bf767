// Telling well-formed UTF-8 apart from other bytes, for the writers that
// pass the one through and replace the other (the page, JSON and CSV).
#pragma once

#include <cstddef>
#include <string_view>

/// The length of the well-formed UTF-8 sequence at text[i]: 1 for a byte
/// below 0x80, 2 to 4 for a whole character, 0 when the bytes there form
/// none. Overlong forms, surrogates, code points past U+10FFFF and sequences
/// cut by the end of text are ill-formed. On 0, *bad (when given) is the
/// length of the maximal ill-formed part there, which one U+FFFD replaces
/// (at least 1).
size_t Utf8SequenceAt(std::string_view text, size_t i, size_t* bad = nullptr);
