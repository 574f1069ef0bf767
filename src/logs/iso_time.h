// ISO 8601 time stamps ("2026-12-02T10:15:30", with optional fraction and
// zone), as load balancers and JSON access logs write them.
#pragma once

#include <ctime>

/// Reads "YYYY-MM-DD" followed by 'T' or a blank and "hh:mm:ss" at the start
/// of text into year, month, day, hour, minute and second of tm; a fraction
/// and a zone ("Z", "+01:00") may follow and are ignored, as the zone of a
/// CLF time is: the time written is the time counted. Returns false, leaving
/// tm unchanged, for any other text.
bool ParseIsoDateTime(const char* text, struct tm& tm);
/// True when text begins with "YYYY-MM-DDT" followed by a digit.
bool StartsWithIsoDateTime(const char* text);
