// Fuzz target: browser families of user-agent texts, and the escaping writer
// they are shown through.
//
// The input is an agent of any bytes (cut at 1,535 as a log line is). Its
// family must be one of the families and the same when asked again (the
// second answer comes from the cache); its browser and device names must be
// those of running every pattern (no pattern passed over for texts the agent
// lacks may match it); the escaped text must be well-formed UTF-8 with
// nothing special left unescaped.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "analysis/agent_family.h"
#include "base/html_out.h"
#include "base/utf8_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string agent(reinterpret_cast<const char*>(data), size < 1535 ? size : 1535);
    const BrowserFamily family = ClassifyAgent(agent);
    if (static_cast<int>(family) >= BROWSER_FAMILY_COUNT) __builtin_trap();
    if (ClassifyAgent(agent) != family) __builtin_trap();
    if (AgentBrowserName(agent) != AgentBrowserNameByEveryPattern(agent)) __builtin_trap();
    if (AgentDeviceName(agent) != AgentDeviceNameByEveryPattern(agent)) __builtin_trap();

    char* buf = nullptr;
    size_t len = 0;
    FILE* out = open_memstream(&buf, &len);
    if (!out) return 0;
    WriteEscapedTo(out, agent);
    fclose(out);
    const std::string written(buf, len);
    free(buf);
    if (!tw_test::IsWellFormedUtf8(written)) __builtin_trap();
    if (written.find_first_of("<>\"'") != std::string::npos) __builtin_trap();
    return 0;
}
