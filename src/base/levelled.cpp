/*
 * Keeps settings that several sources may supply and lets the highest level win. Each setter
 * compares the caller's level with the one stored for that setting and, on accepting a value,
 * records the new level with it; an equal level replaces the earlier value. The descriptor, date
 * order and GMT switch are static state here, while header and footer texts belong to the caller's
 * settings and only their levels are kept here.
 */
#include "base/levelled.h"

#include <cstdlib>
#include <cstring>

#include "base/settings.h"
#include "base/text.h"

namespace {

char mSpecialLogFormatBuf[TEXT_KEY];
int mLogFormatSource = 0;
int mDateFormat = 3;
// Level 1 marks a built-in default, below every SourceLevel, so any source can replace it.
int mDateFormatSource = 1;
int mFixGmt = 0;
int mFixGmtSource = 1;
int mExtraHeaderSource = 0;
int mExtraFooterSource = 0;

// The old text is freed before the copy is made, so text must not point into field. Null text, or
// a failed allocation, leaves field null.
void ReplaceOwnedText(char*& field, const char* text) {
    std::free(field);
    field = nullptr;
    if (!text) return;
    size_t n = std::strlen(text);
    char* copy = static_cast<char*>(std::malloc(n + 1));
    if (!copy) return;  // no extra text is written then
    std::memcpy(copy, text, n + 1);
    field = copy;
}

}  // namespace

void TrimLogFormat(char* descriptor) {
    if (!descriptor) return;
    size_t n = std::strlen(descriptor);
    while (n > 0 && (descriptor[n - 1] == ' ' || descriptor[n - 1] == '?')) descriptor[--n] = '\0';
}

void ZidarIre_SetLogFormat(const char* value, int level) {
    if (level < mLogFormatSource || !value) return;
    size_t n = std::strlen(value);
    if (n == 0 || n > TEXT_KEY - 1) return;
    if (value[0] != 'S' && value[0] != 'T' && value[0] != 'C') return;
    CopyText(mSpecialLogFormatBuf, value);
    TrimLogFormat(mSpecialLogFormatBuf);
    mLogFormatSource = level;
}

void ZidarIre_SetDateFormat(const char* value, int level) {
    if (level < mDateFormatSource || !value) return;
    static const char* const kOrders[] = {"DMY", "DYM", "MDY", "MYD", "YDM", "YMD"};
    for (int i = 0; i < 6; ++i) {
        if (EqualsNoCase(value, kOrders[i])) {
            // "ymd" matches index 5 and gives 6; an unknown order leaves the loop with nothing
            // changed.
            mDateFormat = i + 1;
            mDateFormatSource = level;
            return;
        }
    }
}

void ZidarIre_SetFixGmt(const char* value, int level) {
    if (level < mFixGmtSource || !value) return;
    mFixGmt = ParseInt(value) != 0 ? 1 : 0;
    mFixGmtSource = level;
}

// A null text that passes the level check clears the header and still raises the level, so lower
// sources stay shut out.
void log_SetExtraHeader(const char* text, int level, ReportSettings& settings) {
    if (level < mExtraHeaderSource) return;
    ReplaceOwnedText(settings.ExtraHeader, text);
    mExtraHeaderSource = level;
}

void log_SetExtraFooter(const char* text, int level, ReportSettings& settings) {
    if (level < mExtraFooterSource) return;
    ReplaceOwnedText(settings.ExtraFooter, text);
    mExtraFooterSource = level;
}

int ZidarIre_GetDateFormat() { return mDateFormat; }
int ZidarIre_GetFixGmt() { return mFixGmt; }
const char* ZidarIre_GetSpecialLogFormat() { return mSpecialLogFormatBuf; }
int log_GetExtraHeaderLevel() { return mExtraHeaderSource; }
int log_GetExtraFooterLevel() { return mExtraFooterSource; }

int32_t TightenAllowance(int32_t granted, int32_t requested) {
    if (requested == REQUEST_NOT_GIVEN) return granted;
    return granted != 0 && requested != 0 ? granted : 0;
}

// With a bound of 8, a request for 4 gives 4, while 16 or 0 gives 8; with no bound, a request for
// 4 gives 4.
int32_t TightenBound(int32_t bound, int32_t requested) {
    if (requested == REQUEST_NOT_GIVEN || requested <= 0) return bound > 0 ? bound : 0;
    if (bound <= 0) return requested;
    return requested < bound ? requested : bound;
}

// These values must match the initialisers above. The header and footer texts are not freed here.
void ResetLevelledSettings() {
    mSpecialLogFormatBuf[0] = '\0';
    mLogFormatSource = 0;
    mDateFormat = 3;
    mDateFormatSource = 1;
    mFixGmt = 0;
    mFixGmtSource = 1;
    mExtraHeaderSource = 0;
    mExtraFooterSource = 0;
}
