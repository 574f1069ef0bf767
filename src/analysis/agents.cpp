// Browser brand tests and the family tally.
#include "analysis/agents.h"

#include <cstring>
#include <string_view>

#include "analysis/filter.h"
#include "base/text.h"
#include "tally/list.h"

namespace {

// The memo of BrandsOfAgent: MEMO_SLOTS slots, at most MEMO_ENTRIES of them
// used, their texts packed in mMemoText. When either is full the memo is
// emptied and filled again, so its memory is fixed.
constexpr size_t MEMO_SLOTS = 4096;
constexpr size_t MEMO_ENTRIES = MEMO_SLOTS / 2;
constexpr size_t MEMO_TEXT = size_t{256} * 1024;

struct MemoSlot {
    uint32_t hash;
    uint32_t offset;  // of the text in mMemoText
    uint16_t length;  // 0: a free slot
    AgentBrands brands;
};

MemoSlot mMemo[MEMO_SLOTS];
char mMemoText[MEMO_TEXT];
size_t mMemoEntries = 0;
size_t mMemoTextUsed = 0;

// Out of line, so that the memo's answer costs no more than its look.
[[gnu::noinline]] AgentBrands WorkOutBrands(const char* agent, size_t len) {
    return AgentBrands{IsExplorerAgent(agent), IsNavigatorAgent(agent),
                       ClassifyAgent(std::string_view(agent, len))};
}

// Works out the brands of an agent the memo lacks and keeps them in the free
// slot at, or in a slot of the emptied memo when it is full.
[[gnu::noinline]] AgentBrands LearnBrands(const char* agent, size_t len, uint32_t hash, size_t at) {
    const AgentBrands brands = WorkOutBrands(agent, len);
    if (mMemoEntries >= MEMO_ENTRIES || MEMO_TEXT - mMemoTextUsed < len) {
        ResetAgentBrands();
        at = hash & (MEMO_SLOTS - 1);
    }
    std::memcpy(mMemoText + mMemoTextUsed, agent, len);
    mMemo[at] =
        MemoSlot{hash, static_cast<uint32_t>(mMemoTextUsed), static_cast<uint16_t>(len), brands};
    mMemoTextUsed += len;
    ++mMemoEntries;
    return brands;
}

}  // namespace

bool IsNavigatorAgent(const char* agent) {
    if (!agent) return false;
    // Netscape 6 and later call themselves Mozilla/5.0 like every browser
    // since, so only their own name tells them: "Netscape" (6 to 8) or
    // "Navigator/" (9). Both begin with the rare "N", so one scan finds them.
    for (const char* n = agent; (n = std::strchr(n, 'N')) != nullptr; ++n) {
        if (std::strncmp(n, "Netscape", 8) == 0 || std::strncmp(n, "Navigator/", 10) == 0)
            return true;
    }
    if (std::strncmp(agent, "Mozilla/", 8) != 0 || std::strstr(agent, "ompatible")) return false;
    // The major version: digits right after the slash. Versions 1 to 4 were
    // Navigator's own; "Mozilla/5.0" is written by today's browsers and robots.
    const char* digits = agent + 8;
    if (!IsDigitChar(static_cast<unsigned char>(*digits))) return false;
    int major = 0;
    while (IsDigitChar(static_cast<unsigned char>(*digits)) && major <= 4) {
        major = major * 10 + (*digits - '0');
        ++digits;
    }
    return major <= 4;
}

bool IsExplorerAgent(const char* agent) {
    if (!agent) return false;
    return MSIE(agent) != 0 || std::strstr(agent, "Trident/") != nullptr;
}

void CountBrowserFamily(BrowserFamilyCounts& counts, const char* agent) {
    if (!agent) return;
    CountBrowserFamily(counts, ClassifyAgent(agent));
}

void CountBrowserFamily(BrowserFamilyCounts& counts, BrowserFamily family) {
    counts.requests[static_cast<int>(family)] += 1;
    counts.total += 1;
}

AgentBrands BrandsOfAgent(const char* agent, size_t len, uint32_t hash) {
    if (len == 0 || len > LIST_KEY_MAX) return WorkOutBrands(agent, len);
    for (size_t at = hash & (MEMO_SLOTS - 1);; at = (at + 1) & (MEMO_SLOTS - 1)) {
        const MemoSlot& slot = mMemo[at];
        if (slot.length == 0) return LearnBrands(agent, len, hash, at);
        if (slot.hash == hash && slot.length == len &&
            std::memcmp(mMemoText + slot.offset, agent, len) == 0)
            return slot.brands;
    }
}

void ResetAgentBrands() {
    if (mMemoEntries == 0) return;
    std::memset(mMemo, 0, sizeof mMemo);
    mMemoEntries = 0;
    mMemoTextUsed = 0;
}
