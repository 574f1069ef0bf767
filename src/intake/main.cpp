#include <unistd.h>

#include <cstdlib>

#include "intake/entry.h"

int main(int argc, char** argv) {
    // With TZ unset the C library checks the default zone file's status again
    // on every time conversion (hundreds of stat calls per log). Naming that
    // same file once gives the same zone and lets the library trust what it
    // has read.
    if (std::getenv("TZ") == nullptr && access("/etc/localtime", R_OK) == 0) {
        setenv("TZ", ":/etc/localtime", 0);
    }
    return TallyweaveMain(argc, argv);
}
