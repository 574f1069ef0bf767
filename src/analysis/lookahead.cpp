// Read-ahead for batched lookups.
//
// The texts of a record live in the reader's line buffer only until the next
// line is read, so every record read ahead is copied into a slot: the fields
// and a text area that holds the whole line and the joined URL, so no text
// is ever cut. Only records inside the range have their addresses looked up.
#include "analysis/lookahead.h"

#include <cstring>

#include "logs/line_reader.h"
#include "logs/log_set.h"
#include "net/dnslook.h"

namespace {

// Room for the texts of one record: a whole line and the longest URL.
constexpr size_t SLOT_TEXT_SIZE = 2 * LINE_BUF_SIZE + 512;

struct Slot {
    LogRecord record;
    char text[SLOT_TEXT_SIZE];
};

Slot mSlots[LOOKAHEAD_RECORDS];
const char* mpHosts[LOOKAHEAD_RECORDS];
int mCount = 0;
int mNext = 0;
bool mFileEnded = false;
bool mOn = false;
time_t mRangeStart = 0;
time_t mRangeEnd = 0;

// Copies text into the slot's area at *used; null stays null.
char* Keep(Slot& slot, size_t& used, const char* text) {
    if (!text) return nullptr;
    const size_t room = SLOT_TEXT_SIZE - used;
    size_t n = strnlen(text, room);
    if (n == room) n = room - 1;  // cannot happen with the reader's sizes
    char* copy = slot.text + used;
    std::memcpy(copy, text, n);
    copy[n] = '\0';
    used += n + 1;
    return copy;
}

void Fill() {
    mCount = 0;
    mNext = 0;
    int hosts = 0;
    LogRecord read{};
    while (mCount < LOOKAHEAD_RECORDS && !mFileEnded) {
        if (!ZidarIre_ParseNextLine(read)) {
            mFileEnded = true;
            break;
        }
        Slot& slot = mSlots[mCount++];
        slot.record = read;
        size_t used = 0;
        slot.record.host = Keep(slot, used, read.host);
        slot.record.url = Keep(slot, used, read.url);
        slot.record.referrer = Keep(slot, used, read.referrer);
        slot.record.agent = Keep(slot, used, read.agent);
        slot.record.realm = Keep(slot, used, read.realm);
        slot.record.user = Keep(slot, used, read.user);
        slot.record.vhost = Keep(slot, used, read.vhost);
        slot.record.method = Keep(slot, used, read.method);
        slot.record.protocol = Keep(slot, used, read.protocol);
        // Records past the range are read on (they may be out of order) but
        // not looked up.
        if (read.time > mRangeEnd) continue;
        if (read.time >= mRangeStart && slot.record.host) mpHosts[hosts++] = slot.record.host;
    }
    ResolveHostsAhead(mpHosts, hosts);
}

}  // namespace

void Lookahead_Begin(bool lookups, time_t rangeStart, time_t rangeEnd) {
    mOn = lookups;
    mRangeStart = rangeStart;
    mRangeEnd = rangeEnd;
    mCount = 0;
    mNext = 0;
    mFileEnded = false;
}

int Lookahead_NextRecord(LogRecord& record) {
    if (!mOn) return ZidarIre_ParseNextLine(record);
    if (mNext == mCount) {
        if (mFileEnded) return 0;
        Fill();
        if (mCount == 0) return 0;
    }
    record = mSlots[mNext++].record;
    return 1;
}

int Lookahead_NextLogFile() {
    mCount = 0;
    mNext = 0;
    mFileEnded = false;
    return ZidarIre_NextLogFile();
}
