// The time stamp of a line for the span scan of a log file, in every layout
// the reader knows: JSON lines and ISO 8601 load-balancer stamps are read
// here, every other line by GuessDateTimeFromLine.
#pragma once

#include <ctime>

/// Time value of the current line of the line reader (before GMT
/// correction): 0 when it holds no date, -1 when the date cannot be
/// converted. May cut the line in place.
time_t GuessLineTime();
