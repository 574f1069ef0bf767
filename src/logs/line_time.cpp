// Time stamps of lines for the span scan.
#include "logs/line_time.h"

#include <cstring>

#include "logs/datetime.h"
#include "logs/iso_time.h"
#include "logs/json_record.h"
#include "logs/line_reader.h"

time_t GuessLineTime() {
    const char* line = LineBuf();
    const char* p = line;
    while (*p == ' ' || *p == '\t') ++p;
    if (*p == '{') {
        LogRecord scratch = {};
        struct tm tm = {};
        tm.tm_isdst = -1;
        bool dateSeen = false;
        if (ParseJsonRecord(line, std::strlen(line), scratch, tm, dateSeen) && dateSeen)
            return MakeLocalTime(tm);
    } else {
        // A load balancer's stamp opens the line or follows its first word.
        const char* stamp = p;
        if (!StartsWithIsoDateTime(stamp)) {
            const char* blank = std::strchr(p, ' ');
            stamp = blank ? blank + 1 : p;
        }
        struct tm tm = {};
        tm.tm_isdst = -1;
        if (StartsWithIsoDateTime(stamp) && ParseIsoDateTime(stamp, tm)) return MakeLocalTime(tm);
    }
    return GuessDateTimeFromLine();
}
