// Fuzz target: the passwords file.
//
// The input is written to a scratch file named by UserPasswords; when it
// holds a NUL byte, the text before it is the user name (else "sample") and
// the typed password is "secret". VerifyPassword reads the file.
//
// Stored crypt settings choose their own cost ("$2b$31$" asks for 2^31
// rounds), which the administrator who writes the file may do; the target
// therefore passes only the fixed-cost methods to crypt and leaves out
// inputs that name another method or a "rounds=" count.
#include <cstring>
#include <string>

#include "base/text.h"
#include "config/vrfypwd.h"
#include "fuzz_support.h"

namespace {

bool CostIsBounded(std::string_view file) {
    if (file.find("rounds=") != std::string_view::npos) return false;
    for (size_t i = file.find('$'); i != std::string_view::npos; i = file.find('$', i + 1)) {
        char next = i + 1 < file.size() ? file[i + 1] : '\0';
        if (next != '1' && next != '5' && next != '6' && next != '$' && next != '\n' &&
            next != ':' && next != '\0')
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ReportSettings settings;
    CgiEnvironment env;
    tw_fuzz::ResetRun(settings, env);

    std::string user;
    std::string_view file;
    tw_fuzz::SplitAtNul(data, size, user, file, TEXT_SMALL - 1);
    if (!CostIsBounded(file)) return 0;
    CopyText(settings.Username, user.empty() ? std::string_view("sample") : user);
    CopyText(settings.Password, "secret");
    CopyText(settings.UserPasswords, tw_fuzz::WriteScratch("passwords", file));
    try {
        int accepted = VerifyPassword(settings, env);
        if (accepted != 0 && accepted != 1) __builtin_trap();
    } catch (const tw_fuzz::FuzzServerError&) {
    }
    tw_fuzz::EndRun(settings);
    return 0;
}
