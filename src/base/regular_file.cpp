// Non-blocking open, then a check of what was opened; see regular_file.h.
#include "base/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

FILE* OpenRegularFile(const char* name, const char* mode) {
    if (name == nullptr || name[0] == '\0' || mode == nullptr) return nullptr;
    int flags = 0;
    if (std::strcmp(mode, "r") == 0)
        flags = O_RDONLY;
    else if (std::strcmp(mode, "a") == 0)
        flags = O_WRONLY | O_APPEND | O_CREAT;
    else
        return nullptr;
    int fd = open(name, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return nullptr;
    }
    // Reads and writes of a regular file never block anyway; the flag goes so
    // that the stream behaves as a plain one.
    int now = fcntl(fd, F_GETFL);
    if (now != -1) fcntl(fd, F_SETFL, now & ~O_NONBLOCK);
    FILE* f = fdopen(fd, mode);
    if (f == nullptr) close(fd);
    return f;
}
