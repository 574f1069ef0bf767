// Fuzz target: the networks file of domain-type descriptions.
//
// The input is written to a scratch file; the text before its first NUL
// byte (else "COM") is the domain-type code looked up. The code is resolved
// in arrays of several sizes, down to one that holds only "UNKNOWN", and the
// numeric-address tests run over the code as well.
#include <cstring>
#include <string>

#include "analysis/truncate.h"
#include "base/text.h"
#include "fuzz_support.h"
#include "net/network.h"

namespace {

template <size_t N>
void Resolve(const std::string& code, const char* path) {
    char item[N];
    CopyText(item, code);
    ResolveItem(item, path);
    if (std::memchr(item, '\0', N) == nullptr) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tw_fuzz::ResetRunState();
    std::string code;
    std::string_view file;
    tw_fuzz::SplitAtNul(data, size, code, file, 300);
    if (code.empty()) code = "COM";
    const char* path = tw_fuzz::WriteScratch("networks", file);
    Resolve<8>(code, path);
    Resolve<20>(code, path);
    Resolve<TEXT_KEY>(code, path);

    IsIpAddr(code.c_str());
    IsIp6Addr(code.c_str());
    IPaddress(code.c_str());
    char label[TEXT_KEY];
    CopyText(label, code);
    checkIP(label);
    char work[IP_NETWORK_SIZE];
    TruncateIP(label, work);
    return 0;
}
