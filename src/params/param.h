// The parameter table and the validation of a report request.
//
// Every report parameter, from the form, the command line or an item of the
// chosen account's line, passes through CompareParam, which recognises its
// keyword (without regard to case) and stores the value into the settings
// record or hands it to the levelled setters. Some keywords are taken only
// from the form (PARAM_FROM_FORM) and some only from an account (PARAM_FROM_ACCOUNT).
// CheckParams then completes the record and refuses a request that cannot
// produce a report.
#pragma once

#include <string_view>

#include "base/levelled.h"
#include "base/settings.h"

struct CgiEnvironment;

/// Where a pair comes from: the request, an account line or a site key of
/// the configuration file. One keyword table serves all three, each keyword
/// with the sources it is taken from and its own rule for each.
enum ParamSource { PARAM_FROM_FORM, PARAM_FROM_ACCOUNT, PARAM_FROM_SITE };

/// Applies one "name=value" pair from source at the given source level.
/// Unknown names, and names whose source rule does not hold, change nothing.
/// Names and values are cut to 243 characters.
void CompareParam(const char* pair, ReportSettings& settings, const CgiEnvironment& env,
                  ParamSource source, SourceLevel level);

/// Applies a site key (name and value of a line of the configuration file,
/// outside any account line) by the same table. False when no keyword takes
/// it.
bool ApplySiteKey(std::string_view key, const char* value, ReportSettings& settings);

/// Writes field n (from 1) of the comma-separated src into dst, cut to 243
/// characters; empty when src is null/empty or n is out of range.
void ReturnValue(char (&dst)[TEXT_KEY], const char* src, int n);

/// Puts the request's values for limits it may only tighten (reverse
/// lookups, the memory accounting, the priority) into force over the site's and the
/// account's; called once the configuration file has been read.
void ApplyRequestLimits(ReportSettings& settings);

/// Completes dates, title and find pattern and checks the request; returns
/// only when it can produce a report, otherwise raises error 4, 5 or 7.
void CheckParams(const CgiEnvironment& env, ReportSettings& settings);

/// The output named by value ("html", "json" or "csv", in any case);
/// current for anything else.
int OutputKindOf(const char* value, int current);
