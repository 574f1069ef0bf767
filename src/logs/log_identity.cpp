// File identity and content comparison of log list entries; see
// log_identity.h.
#include "logs/log_identity.h"

#include <sys/stat.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>

#include "base/regular_file.h"

namespace {

constexpr size_t COMPARE_CHUNK = 65536;

bool IdentityKnown(const LogSummaryItem& item) { return item.dev != 0 || item.ino != 0; }

// The checksum of the whole file, kept in the item; false when the file
// cannot be read.
bool Checksum(LogSummaryItem& item) {
    if (item.checksumState == LOG_CHECKSUM_FAILED) return false;
    if (item.checksumState == LOG_CHECKSUM_KNOWN) return true;
    item.checksumState = LOG_CHECKSUM_FAILED;
    FILE* f = OpenRegularFile(item.name, "r");
    if (f == nullptr) return false;
    static unsigned char buf[COMPARE_CHUNK];
    uLong crc = crc32(0L, Z_NULL, 0);
    uint64_t length = 0;
    size_t n = 0;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) {
        crc = crc32(crc, buf, static_cast<uInt>(n));
        length += n;
    }
    const bool ok = !ferror(f);
    fclose(f);
    if (!ok) return false;
    item.checksum = (length << 32) ^ crc;
    item.checksumState = LOG_CHECKSUM_KNOWN;
    return true;
}

bool SameBytes(const char* nameA, const char* nameB) {
    FILE* a = OpenRegularFile(nameA, "r");
    if (a == nullptr) return false;
    FILE* b = OpenRegularFile(nameB, "r");
    if (b == nullptr) {
        fclose(a);
        return false;
    }
    static unsigned char bufA[COMPARE_CHUNK];
    static unsigned char bufB[COMPARE_CHUNK];
    bool same = true;
    for (;;) {
        size_t na = fread(bufA, 1, sizeof bufA, a);
        size_t nb = fread(bufB, 1, sizeof bufB, b);
        if (na != nb || std::memcmp(bufA, bufB, na) != 0) {
            same = false;
            break;
        }
        if (na == 0) break;
    }
    if (ferror(a) || ferror(b)) same = false;
    fclose(a);
    fclose(b);
    return same;
}

}  // namespace

void LearnLogIdentity(LogSummaryItem& item) {
    struct stat st;
    item.dev = 0;
    item.ino = 0;
    if (stat(item.name, &st) != 0) return;
    item.dev = static_cast<uint64_t>(st.st_dev);
    item.ino = static_cast<uint64_t>(st.st_ino);
}

bool IsSameLog(LogSummaryItem& a, LogSummaryItem& b) {
    if (IdentityKnown(a) && IdentityKnown(b) && a.dev == b.dev && a.ino == b.ino) return true;
    if (a.size != b.size || a.first != b.first || a.last != b.last) return false;
    if (!Checksum(a) || !Checksum(b) || a.checksum != b.checksum) return false;
    return SameBytes(a.name, b.name);
}
