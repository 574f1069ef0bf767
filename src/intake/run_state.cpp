#include "intake/run_state.h"

#include "analysis/agents.h"
#include "analysis/filter.h"
#include "analysis/lookahead.h"
#include "analysis/workers.h"
#include "base/cgi_env.h"
#include "base/html_out.h"
#include "base/levelled.h"
#include "base/settings.h"
#include "config/password.h"
#include "logs/datetime.h"
#include "logs/line_counts.h"
#include "logs/line_reader.h"
#include "logs/log_format.h"
#include "logs/log_set.h"
#include "net/dnslook.h"
#include "tally/list.h"
#include "tally/pattern.h"
#include "tally/smart_memory.h"

void ResetRun(ReportSettings& settings, CgiEnvironment& env) {
    // From the bottom layer up.
    SetOut(nullptr);
    ResetLevelledSettings();
    initialize(settings, env);
    smart_memory_refuse(0);
    smart_memory_init(settings);
    gListInfo = ListRegistry{};
    ResetPatternMatcher();
    ZidarIre_Uninit();
    ResetLineReader();
    ResetLineCounts();
    ResetLogFormatState();
    ResetDates();
    DestroyDNSCache();
    ResetConfigReader();
    FreeDomainsNow();
    FreeFileTypesNow();
    Lookahead_Begin(false, 0, 0);
    ResetWorkers();
    ResetAgentBrands();
}
