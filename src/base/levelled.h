// Settings kept with the level of their source.
//
// The log-format descriptor, the date order, the GMT correction switch and
// the extra header and footer may come from the request (level 2), a site key
// (level 3) or the chosen account (level 4). A value from a lower level never
// replaces one from a higher level, whatever order they arrive in; a value
// refused for its content leaves both value and level alone.
#pragma once

#include <cstdint>

#include "base/settings.h"

/// Where a value came from; a higher level wins over a lower one.
enum SourceLevel : int {
    LEVEL_FORM = 2,     // the request: form fields or shell arguments
    LEVEL_SITE = 3,     // a site key of the configuration file
    LEVEL_ACCOUNT = 4,  // an item of the chosen account's line
};

/// Takes a descriptor of at most 243 characters beginning with 'S', 'T' or
/// 'C'; trailing blanks and '?' are trimmed.
void ZidarIre_SetLogFormat(const char* value, int level);
/// "DMY", "DYM", "MDY", "MYD", "YDM", "YMD" (any case) give orders 1 to 6.
void ZidarIre_SetDateFormat(const char* value, int level);
/// The switch becomes 1 when the leading integer of value is non-zero.
void ZidarIre_SetFixGmt(const char* value, int level);
/// Replaces (frees) settings.ExtraHeader / ExtraFooter with a heap copy.
void log_SetExtraHeader(const char* text, int level, ReportSettings& settings);
void log_SetExtraFooter(const char* text, int level, ReportSettings& settings);

/// The date order in force, 1 to 6 (3, month-day-year, by default).
int ZidarIre_GetDateFormat();
/// The GMT correction switch in force (0 or 1).
int ZidarIre_GetFixGmt();
/// The site's descriptor in force; empty text when none was given.
/// The pointer stays valid for the whole run.
const char* ZidarIre_GetSpecialLogFormat();
/// Levels in force of the extra header and footer (0 when never set).
int log_GetExtraHeaderLevel();
int log_GetExtraFooterLevel();

/// Removes trailing blanks and '?' from a descriptor, in place.
void TrimLogFormat(char* descriptor);

/// An allowance the site or the account grants (reverse lookups, memory
/// without a bound): non-zero grants it. The request may withdraw it (give
/// 0) but never grant what was not granted; returns the allowance in force.
int32_t TightenAllowance(int32_t granted, int32_t requested);
/// A bound where 0 or less means "no bound" (a memory size, a thread
/// count): the request may lower it, never raise or lift it; returns the
/// bound in force (0 when neither side sets one).
int32_t TightenBound(int32_t bound, int32_t requested);

/// Back to the initial state (start of a run); used by tests.
void ResetLevelledSettings();
