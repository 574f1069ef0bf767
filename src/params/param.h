// The parameter table and the validation of a report request.
//
// Every report parameter, from the form, the command line or an item of the
// chosen account's line, passes through CompareParam, which recognises its
// keyword (without regard to case) and stores the value into the settings
// record or hands it to the levelled setters. Some keywords are taken only
// from the form ("form" source) and some only from an account ("ini").
// CheckParams then completes the record and refuses a request that cannot
// produce a report.
#pragma once

#include "base/settings.h"

struct CgiEnvironment;

/// Applies one "name=value" pair from source "form" or "ini" at the given
/// source level. Unknown names, and names whose source rule does not hold,
/// change nothing. Names and values are cut to 243 characters.
void CompareParam(const char* pair, ReportSettings& settings, const CgiEnvironment& env,
                  const char* source, int level);

/// Writes field n (from 1) of the comma-separated src into dst, cut to 243
/// characters; empty when src is null/empty or n is out of range.
void ReturnValue(char (&dst)[TEXT_KEY], const char* src, int n);

/// Completes dates, title and find pattern and checks the request; returns
/// only when it can produce a report, otherwise raises error 4, 5 or 7.
void CheckParams(const CgiEnvironment& env, ReportSettings& settings);

/// The output named by value ("html", "json" or "csv", in any case);
/// current for anything else.
int OutputKindOf(const char* value, int current);
