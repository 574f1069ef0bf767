// The list of the account's log files; see log_list.h.
#include "logs/log_list.h"

#include <cstdlib>
#include <cstring>

#include "logs/log_identity.h"

namespace {

LogSummaryItem* mpLogsRoot = nullptr;

// Adds a copy of item. The entry of the same name is looked for first, in
// the whole list: a file scanned again (it grew) updates its own entry even
// when another entry has become the same log since.
void Append(const LogSummaryItem& added, bool keepOutSameLog) {
    LogSummaryItem** link = &mpLogsRoot;
    for (LogSummaryItem* item = mpLogsRoot; item; item = item->next) {
        if (std::strcmp(item->name, added.name) == 0) {
            LogSummaryItem* next = item->next;
            *item = added;
            item->next = next;
            return;
        }
        link = &item->next;
    }
    if (keepOutSameLog) {
        LogSummaryItem candidate = added;
        for (LogSummaryItem* item = mpLogsRoot; item; item = item->next)
            if (IsSameLog(*item, candidate)) return;
    }
    auto* copy = static_cast<LogSummaryItem*>(std::malloc(sizeof(LogSummaryItem)));
    if (copy == nullptr) return;
    *copy = added;
    copy->next = nullptr;
    *link = copy;
}

}  // namespace

LogSummaryItem* LogsListHead() { return mpLogsRoot; }

LogSummaryItem* LogsListFind(const char* name) {
    for (LogSummaryItem* item = mpLogsRoot; item; item = item->next)
        if (std::strcmp(item->name, name) == 0) return item;
    return nullptr;
}

void LogsListAppend(const LogSummaryItem& item) { Append(item, true); }

void LogsListAppendRecord(const LogSummaryItem& item) { Append(item, false); }

bool LogsListRemoveState(int state) {
    bool changed = false;
    LogSummaryItem** link = &mpLogsRoot;
    while (*link) {
        LogSummaryItem* item = *link;
        if (item->state == state) {
            *link = item->next;
            std::free(item);
            changed = true;
        } else {
            link = &item->next;
        }
    }
    return changed;
}

void FreeLogsList() {
    LogSummaryItem* item = mpLogsRoot;
    while (item) {
        LogSummaryItem* next = item->next;
        std::free(item);
        item = next;
    }
    mpLogsRoot = nullptr;
}
