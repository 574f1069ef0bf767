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
// of a case-blind pattern, and runs with a class of one letter in both cases
// ("[Ss]pider"), are kept in ASCII lower case and looked for in the agent's
// lower case, as PCRE2's own tables fold only ASCII letters.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

/// One text a clause accepts: bytes [at, at + length) of NeedSet::text.
struct NeededText {
    uint32_t at;
    uint32_t length;
    uint32_t clause;  // the clause it belongs to
    bool caseless;    // looked for in the agent's lower case
};

/// One clause: texts [first, first + count) of NeedSet::texts.
struct NeedClause {
    uint32_t first;
    uint32_t count;
};

/// One distinct text of the set (the same text may be in many clauses):
/// bytes [at, at + length) of NeedSet::text, in the clauses
/// [clausesBegin, clausesEnd) of NeedSet::clausesOf.
struct DistinctText {
    uint32_t key;  // its lead, as the index knows it
    uint32_t at;
    uint32_t length;
    uint32_t clausesBegin;
    uint32_t clausesEnd;
};

/// Where the distinct texts that begin with one byte, or one byte pair,
/// are: [begin, end) of NeedSet::distinct. key 0 marks a free slot.
struct LeadSlot {
    uint32_t key;
    uint32_t begin;
    uint32_t end;
};

/// The needs of a list of patterns, in growing arrays, and an index of
/// their texts by how they begin (made by IndexNeeds).
struct NeedSet {
    std::string text;
    std::vector<NeededText> texts;
    std::vector<NeedClause> clauses;
    std::vector<DistinctText> distinct;  // grouped by lead
    std::vector<uint32_t> clausesOf;
    std::vector<LeadSlot> leads;  // open addressing, a power of two long
};

/// Works out what every match of pattern (a PCRE2 pattern compiled with
/// PCRE2_CASELESS when caseless, and no other option) holds, and appends
/// it to set as clauses; returns the index of the first and sets count to
/// how many (0: nothing is known, the pattern is always run).
uint32_t AddPatternNeeds(std::string_view pattern, bool caseless, NeedSet& set, uint32_t& count);

/// Indexes the texts of set, once every pattern is added.
void IndexNeeds(NeedSet& set);

/// An agent made ready for the clause tests: which clauses of a set it
/// meets. Reuses its buffers.
struct PreparedAgent {
    std::string folded;         // the agent's ASCII lower case
    std::vector<uint64_t> met;  // one bit a clause
};

/// Makes prepared hold which clauses of set (indexed) agent (any bytes)
/// meets, forgetting the agent before.
void PrepareAgent(PreparedAgent& prepared, const NeedSet& set, std::string_view agent);

/// True when the agent prepared meets clauses [first, first + count) of the
/// set it was prepared with, so the pattern they came from may match it.
bool MeetsNeeds(uint32_t first, uint32_t count, const PreparedAgent& prepared);
