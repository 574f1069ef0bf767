// Fuzz target: the configuration file with its site keys and account lines.
//
// The input is written to a scratch file that ParseConfigFile reads as the
// configuration. When the input holds a NUL byte, the text before it is the
// visitor's user name and the rest is the file; otherwise the user name is
// "sample". An input that reaches an error page (none should: the file
// always opens) ends through the fuzz build's ServerError.
#include <string>

#include "base/text.h"
#include "config/password.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ReportSettings settings;
    CgiEnvironment env;
    tw_fuzz::ResetRun(settings, env);

    std::string user;
    std::string_view file;
    tw_fuzz::SplitAtNul(data, size, user, file, TEXT_SMALL - 1);
    CopyText(settings.Username, user.empty() ? std::string_view("sample") : user);
    CopyText(settings.ConfigFile, tw_fuzz::WriteScratch("conf", file));
    try {
        ParseConfigFile(settings, env);
    } catch (const tw_fuzz::FuzzServerError&) {
    }
    tw_fuzz::EndRun(settings);
    return 0;
}
