// Fuzz target: reading a user-agent pattern file.
//
// The input is the file. The quick reader of the plain form and the YAML
// event reader must read the same patterns from it (or find none alike),
// and the quick one may take only what the event reader reads as well.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "analysis/agent_family.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::string path;
    if (path.empty()) {
        char name[] = "/tmp/tw_pattern_file_fuzz_XXXXXX";
        const int fd = mkstemp(name);
        if (fd < 0) return 0;
        close(fd);
        path = name;
    }
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return 0;
    if (size > 0 && fwrite(data, 1, size, f) != size) {
        fclose(f);
        return 0;
    }
    fclose(f);
    const bool byEvents = LoadAgentPatternsByEvents(path.c_str());
    const std::string expected = AgentPatternListing();
    const bool quickly = LoadAgentPatterns(path.c_str());
    if (quickly != byEvents) __builtin_trap();
    if (AgentPatternListing() != expected) __builtin_trap();
    return 0;
}
