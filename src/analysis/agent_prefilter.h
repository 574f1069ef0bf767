// What an agent must hold for a user-agent pattern to match it.
//
// Most of the parser's patterns cannot match a given agent, and most of
// them say so in their own text: "(Chrome)/(\d+)" needs "Chrome" and "/".
// The needs are worked out once from each pattern's text, as clauses of
// texts: every clause must be met, and a clause is met when the agent holds
// one of its texts. An agent that misses a clause is not matched by the
// pattern, so the pattern need not be compiled or run for it; the answer
// is the same as running it.
//
// The reading of the pattern is cautious: it knows the plain part of the
// PCRE2 syntax (texts, escapes of symbols, classes, groups, alternatives,
// quantifiers) and leaves out whatever it cannot be sure of. A construct it
// does not know makes the pattern need nothing, so it is always run. Texts
// of a case-blind pattern are kept in ASCII lower case and looked for in the
// agent's lower case, as PCRE2's own tables fold only ASCII letters.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

/// One text a clause accepts: bytes [at, at + length) of NeedSet::text.
struct NeededText {
    uint32_t at;
    uint32_t length;
    bool caseless;  // looked for in the agent's lower case
};

/// One clause: texts [first, first + count) of NeedSet::texts.
struct NeedClause {
    uint32_t first;
    uint32_t count;
};

/// The needs of a list of patterns, in three growing arrays.
struct NeedSet {
    std::string text;
    std::vector<NeededText> texts;
    std::vector<NeedClause> clauses;
};

/// Works out what every match of pattern (a PCRE2 pattern compiled with
/// PCRE2_CASELESS when caseless, and no other option) holds, and appends
/// it to set as clauses; returns the index of the first and sets count to
/// how many (0: nothing is known, the pattern is always run).
uint32_t AddPatternNeeds(std::string_view pattern, bool caseless, NeedSet& set, uint32_t& count);

/// An agent made ready for the clause tests: its bytes and their lower
/// case, and which bytes and byte pairs each holds. Reuses its buffers.
struct PreparedAgent {
    std::string exact;
    std::string folded;
    uint64_t exactPairs[1024];  // one bit a byte pair
    uint64_t foldedPairs[1024];
    uint64_t exactBytes[4];
    uint64_t foldedBytes[4];
};

/// Makes prepared hold agent (any bytes), forgetting the one before.
/// prepared must start zeroed (a static one is).
void PrepareAgent(PreparedAgent& prepared, std::string_view agent);

/// True when prepared meets clauses [first, first + count) of set, so the
/// pattern they came from may match it.
bool MeetsNeeds(const NeedSet& set, uint32_t first, uint32_t count, const PreparedAgent& prepared);
