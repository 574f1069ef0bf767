// The memory accounting as a report starts it with the site's default
// figures (accounting on, no maximum), over an empty list registry.
#pragma once

#include "base/settings.h"
#include "tally/list.h"
#include "tally/smart_memory.h"

inline void StartCountedMemory() {
    ReportSettings settings{};
    settings.SmartMemoryEnabled = 1;
    settings.SmartMemoryKeepEntries = 100;
    settings.SmartMemoryReclaimSize = 1000;
    gListInfo = {nullptr, nullptr};
    smart_memory_init(settings);
}
