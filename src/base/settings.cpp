/*
 * Sets up and releases the settings record of a run, and counts the usable cores.
 */
#include "base/settings.h"

#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "base/cgi_env.h"
#include "base/text.h"

void initialize(ReportSettings& settings, CgiEnvironment& env) {
    // Overwrites the owned pointers without freeing them, so a record still holding texts must go
    // through EndTallyweaveCleanup first.
    std::memset(&settings, 0, sizeof settings);
    std::memset(&env, 0, sizeof env);
    CopyText(settings.ConfigFile, "tallyweave.conf");
    settings.SY4 = 1900;
    settings.EY4 = 1900;
    settings.SmartMemoryEnabled = 1;
    settings.SmartMemoryKeepEntries = 100;
    settings.SmartMemoryReclaimSize = 1000;
    settings.DNSLookupTimeout = 2;
    settings.DNSLookupTimeLimit = 20;
    // Zero is a real answer for these fields, so clearing alone could not mark them as not given.
    settings.RequestDNSLookup = REQUEST_NOT_GIVEN;
    settings.RequestSmartMemoryDisabled = REQUEST_NOT_GIVEN;
    settings.RequestPriority = REQUEST_NOT_GIVEN;
    settings.RequestReportThreads = REQUEST_NOT_GIVEN;
}

void EndTallyweaveCleanup(ReportSettings& settings) {
    std::free(settings.ExtraFooter);
    settings.ExtraFooter = nullptr;
    std::free(settings.ExtraHeader);
    settings.ExtraHeader = nullptr;
}

int MachineCores() {
    cpu_set_t set;
    // The affinity mask can allow fewer cores than are online, so it is asked first.
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return n;
    }
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<int>(n) : 1;
}
