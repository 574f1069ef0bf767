// Domain and file-type filters, parsed once per run on first use.
//
// The entries are kept in one block of fixed 244-byte slots per list. The
// lists are short (the settings texts hold at most 243 characters), so a
// linear scan per record is cheaper than anything cleverer, and the host is
// compared case-blind in place instead of being copied and lowered.
#include "analysis/filter.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "base/settings.h"
#include "base/text.h"

namespace {

using Entry = char[TEXT_KEY];

Entry* mpDomains = nullptr;
int mDomainCount = 1;
size_t mFilterStrLen = 0;
bool mFilterStrAnalyzed = false;

Entry* mpFileTypes = nullptr;
int mFileTypeCount = 1;
size_t mFileTypeStrLen = 0;
bool mFileTypeStrAnalyzed = false;

bool IsBlankOrTab(unsigned char c) { return c == ' ' || c == '\t'; }

// One slot per comma-separated piece; a refused allocation ends the run.
Entry* AllocateEntries(const char* list, int& count) {
    count = 1;
    for (const char* p = list; *p; ++p)
        if (*p == ',') ++count;
    Entry* entries = static_cast<Entry*>(calloc(static_cast<size_t>(count), sizeof(Entry)));
    if (!entries) std::exit(1);
    return entries;
}

void ParseDomains(const char* list) {
    mpDomains = AllocateEntries(list, mDomainCount);
    int index = 0;
    size_t len = 0;
    for (const char* p = list;; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == ',' || c == '\0') {
            mpDomains[index][len] = '\0';
            if (c == '\0') break;
            ++index;
            len = 0;
        } else if (!IsBlankOrTab(c) && len < TEXT_KEY - 1) {
            mpDomains[index][len++] = static_cast<char>(LowerAscii(c));
        }
    }
    mFilterStrLen = strlen(list);
    mFilterStrAnalyzed = true;
}

// Each entry gets a leading dot; a dot written as the piece's very first
// character is dropped first, so "gif" and ".gif" agree. A blank before the
// dot keeps it, which makes an entry no extension can equal.
void ParseFileTypes(const char* list) {
    mpFileTypes = AllocateEntries(list, mFileTypeCount);
    int index = 0;
    size_t len = 0;
    bool pieceStart = true;
    mpFileTypes[0][len++] = '.';
    for (const char* p = list;; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == ',' || c == '\0') {
            mpFileTypes[index][len] = '\0';
            if (c == '\0') break;
            ++index;
            len = 0;
            mpFileTypes[index][len++] = '.';
            pieceStart = true;
            continue;
        }
        bool first = pieceStart;
        pieceStart = false;
        if (first && c == '.') continue;
        if (!IsBlankOrTab(c) && len < TEXT_KEY - 1)
            mpFileTypes[index][len++] = static_cast<char>(c);
    }
    mFileTypeStrLen = strlen(list);
    mFileTypeStrAnalyzed = true;
}

// Case-blind substring test; needle is already in lower case.
bool ContainsLowered(const char* text, const char* needle) {
    size_t n = strlen(needle);
    if (n == 0) return true;
    for (const char* t = text; *t; ++t) {
        size_t i = 0;
        while (i < n && t[i] &&
               LowerAscii(static_cast<unsigned char>(t[i])) ==
                   static_cast<unsigned char>(needle[i]))
            ++i;
        if (i == n) return true;
        if (!t[i]) return false;
    }
    return false;
}

}  // namespace

int NotFilteredDomain(const ReportSettings& settings, const char* host) {
    if (!host || !*host) return 1;
    if (!mFilterStrAnalyzed) ParseDomains(settings.FilterDomains);
    if (mFilterStrLen == 0) return 1;
    for (int i = 0; i < mDomainCount; ++i)
        if (ContainsLowered(host, mpDomains[i])) return 0;
    return 1;
}

int NotFilteredFileType(const ReportSettings& settings, const char* ext) {
    if (!mFileTypeStrAnalyzed) ParseFileTypes(settings.FilterFileTypes);
    if (mFileTypeStrLen == 0 || !ext || !*ext || mFileTypeCount < 1) return 1;
    for (int i = 0; i < mFileTypeCount; ++i)
        if (EqualsNoCase(ext, mpFileTypes[i])) return 0;
    return 1;
}

void FreeDomainsNow() {
    free(mpDomains);
    mpDomains = nullptr;
    mDomainCount = 1;
    mFilterStrLen = 0;
    mFilterStrAnalyzed = false;
}

void FreeFileTypesNow() {
    free(mpFileTypes);
    mpFileTypes = nullptr;
    mFileTypeCount = 1;
    mFileTypeStrLen = 0;
    mFileTypeStrAnalyzed = false;
}

int MSIE(const char* agent) {
    if (!agent) return 0;
    static const char kWord[] = "MSIE";
    // From each "M" (found by the library's strchr) the next three bytes are
    // matched; the byte that breaks a match is not tried as a new "M", so
    // the search goes on after it.
    for (const char* p = agent; (p = std::strchr(p, 'M')) != nullptr;) {
        int k = 1;
        while (k < 4 && p[k] == kWord[k]) ++k;
        if (k == 4) return 1;
        if (p[k] == '\0') return 0;
        p += k + 1;
    }
    return 0;
}
