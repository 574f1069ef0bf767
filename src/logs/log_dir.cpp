// Pattern expansion through glob and stat; see log_dir.h.
#include "logs/log_dir.h"

#include <glob.h>
#include <sys/stat.h>

#include <cstring>

#include "base/text.h"

namespace {

glob_t mGlob;
bool mGlobActive = false;
size_t mMatchIndex = 0;

// The size recorded for a file. A log of 4 GB or more keeps the low 32 bits,
// which still changes as the file grows; a non-empty file never gets 0, so it
// is not mistaken for an empty one.
uint32_t RecordedSize(off_t size) {
    uint32_t low = static_cast<uint32_t>(static_cast<uint64_t>(size));
    if (low == 0 && size > 0) return UINT32_MAX;
    return low;
}

}  // namespace

int _findfirst(const char* pattern, FindData& data) {
    if (pattern == nullptr || pattern[0] == '\0') return -1;
    _findclose(0);
    if (glob(pattern, 0, nullptr, &mGlob) != 0) {
        globfree(&mGlob);
        return -1;
    }
    mGlobActive = true;
    mMatchIndex = 0;
    if (_findnext(0, data) != 0) {
        _findclose(0);
        return -1;
    }
    return 0;
}

int _findnext(int, FindData& data) {
    if (!mGlobActive) return -1;
    while (mMatchIndex < mGlob.gl_pathc) {
        const char* path = mGlob.gl_pathv[mMatchIndex++];
        struct stat st;
        // stat follows symbolic links; whatever is not a regular file (or
        // has vanished since the expansion) is no log.
        if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) continue;
        const char* slash = std::strrchr(path, '/');
        CopyText(data.name, slash ? slash + 1 : path);
        data.size = RecordedSize(st.st_size);
        data.dev = static_cast<uint64_t>(st.st_dev);
        data.ino = static_cast<uint64_t>(st.st_ino);
        return 0;
    }
    return -1;
}

int _findclose(int) {
    if (mGlobActive) globfree(&mGlob);
    mGlobActive = false;
    mMatchIndex = 0;
    return 0;
}

void MakeDirWithSlash(char (&dest)[TEXT_PATH], const char* pattern) {
    dest[0] = '\0';
    if (pattern == nullptr) return;
    const char* slash = std::strrchr(pattern, '/');
    if (slash == nullptr) return;
    CopyText(dest, std::string_view(pattern, static_cast<size_t>(slash - pattern) + 1));
}
