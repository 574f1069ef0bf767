// Date helpers: the year rule of the sy and ey fields, the reader of the
// "MMDDYYYY" range texts and the sortable date text used to order them.
#include "params/date.h"

#include <cstdio>

#include "base/settings.h"
#include "base/text.h"

namespace {

// Month and day are the numbers of two-character slices; a text shorter than
// the slice reads as far as it goes (a missing part reads as 0).
void ReadOneDate(const char* text, int& month, int& day, int& year) {
    char part[3];
    size_t len = 0;
    while (len < 5 && text[len]) ++len;  // only the first five characters matter here
    CopyText(part, std::string_view(text, len < 2 ? len : 2));
    month = ParseInt(part);
    CopyText(part, len > 2 ? std::string_view(text + 2, len < 4 ? len - 2 : 2) : "");
    day = ParseInt(part);
    year = len > 4 ? ParseInt(text + 4) : 0;
}

}  // namespace

int StrToYear4(const char* text, int current) {
    if (!text || !*text) return current;
    int n = ParseInt(text);
    if (n < 0) return current;
    if (n <= 138) return 1900 + n;
    if (n >= 1900 && n <= YEAR_MAX) return n;
    return YEAR_NOT_A_YEAR;
}

void ParseDate(int& startMonth, int& startDay, int& startYear, int& endMonth, int& endDay,
               int& endYear, const ReportSettings& settings) {
    ReadOneDate(settings.DateStart, startMonth, startDay, startYear);
    ReadOneDate(settings.DateEnd, endMonth, endDay, endYear);
}

void MakeMaxNameN(char* dst, size_t cap, int month, int day, int year) {
    if (cap == 0) return;
    char part[16];
    snprintf(part, sizeof part, "%d", year);
    CopyTextN(dst, cap, part);
    if (month <= 9) {
        snprintf(part, sizeof part, "0%d", month);
    } else {
        snprintf(part, sizeof part, "%d", month);
    }
    AppendTextN(dst, cap, part);
    if (day <= 9) {
        snprintf(part, sizeof part, "0%d", day);
    } else {
        snprintf(part, sizeof part, "%d", day);
    }
    AppendTextN(dst, cap, part);
}
