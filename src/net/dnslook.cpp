// Reverse-DNS cache.
//
// Each entry sits in two doubly linked chains: its hash bucket (for lookups)
// and the order of creation (for eviction). A hit does not refresh an entry,
// so eviction goes strictly by age. An address whose entry cannot be
// allocated is answered all the same, just not remembered.
#include "net/dnslook.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>
#include <cstring>

#include "base/text.h"
#include "net/hashtable.h"
#include "tally/smart_memory.h"

namespace {

constexpr int HASH_BITS = 10;
constexpr uint32_t HASH_SIZE = 1u << HASH_BITS;

struct CacheEntry {
    char* address;
    char* name;
    CacheEntry* bucketNext;
    CacheEntry* bucketPrev;
    CacheEntry* newer;
    CacheEntry* older;
    CacheEntry** bucket;
};

CacheEntry* mHash_table[HASH_SIZE];
int mCachelimit = 1024;
int mCacheCount = 0;
CacheEntry* mOldest_entry = nullptr;
CacheEntry* mNewest_entry = nullptr;

const char* SystemReverseLookup(uint32_t address) {
    struct hostent* host = gethostbyaddr(&address, sizeof(address), AF_INET);
    return host ? host->h_name : nullptr;
}

int SystemForwardLookup(const char* name, uint32_t address) {
    struct addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    struct addrinfo* found = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &found) != 0) return 0;
    int match = 0;
    for (struct addrinfo* ai = found; ai && !match; ai = ai->ai_next) {
        if (ai->ai_family != AF_INET || !ai->ai_addr) continue;
        struct sockaddr_in in;
        memcpy(&in, ai->ai_addr, sizeof in);
        match = in.sin_addr.s_addr == address;
    }
    freeaddrinfo(found);
    return match;
}

ReverseLookupFn mpReverseLookup = SystemReverseLookup;
ForwardLookupFn mpForwardLookup = SystemForwardLookup;

CacheEntry** BucketOf(const char* address) {
    uint32_t h = hash(address, static_cast<uint32_t>(strlen(address)), 0);
    return &mHash_table[h & (HASH_SIZE - 1)];
}

char* Resolve(const char* address) {
    in_addr_t numeric = inet_addr(address);
    if (numeric == INADDR_NONE) return nullptr;
    const char* name = mpReverseLookup(static_cast<uint32_t>(numeric));
    return name ? smart_strdup(name) : nullptr;
}

void ReleaseEntry(CacheEntry* entry) {
    free(entry->address);
    free(entry->name);
    free(entry);
}

void EvictOldest() {
    CacheEntry* old = mOldest_entry;
    if (old->bucketPrev) {
        old->bucketPrev->bucketNext = old->bucketNext;
    } else {
        *old->bucket = old->bucketNext;
    }
    if (old->bucketNext) old->bucketNext->bucketPrev = old->bucketPrev;
    mOldest_entry = old->newer;
    if (mOldest_entry) mOldest_entry->older = nullptr;
    ReleaseEntry(old);
    --mCacheCount;
}

// Links a new entry at the end of its bucket and as the newest; false when
// it cannot be allocated (then nothing is kept).
bool Remember(CacheEntry** bucket, const char* address, char* name) {
    CacheEntry* entry = static_cast<CacheEntry*>(calloc(1, sizeof(CacheEntry)));
    char* key = strdup(address);
    if (!entry || !key) {
        free(entry);
        free(key);
        return false;
    }
    entry->address = key;
    entry->name = name;
    entry->bucket = bucket;
    CacheEntry* last = *bucket;
    while (last && last->bucketNext) last = last->bucketNext;
    if (last) {
        last->bucketNext = entry;
        entry->bucketPrev = last;
    } else {
        *bucket = entry;
    }
    entry->older = mNewest_entry;
    if (mNewest_entry) mNewest_entry->newer = entry;
    mNewest_entry = entry;
    if (!mOldest_entry) mOldest_entry = entry;
    ++mCacheCount;
    if (mCacheCount > mCachelimit && mOldest_entry != mNewest_entry) EvictOldest();
    return true;
}

}  // namespace

void SetReverseLookup(ReverseLookupFn lookup) {
    mpReverseLookup = lookup ? lookup : SystemReverseLookup;
}

void SetForwardLookup(ForwardLookupFn lookup) {
    mpForwardLookup = lookup ? lookup : SystemForwardLookup;
}

void DNSLookup_Init() {}

int NameHasAddress(const char* name, const char* address) {
    if (!name || !*name || !address) return 0;
    in_addr_t numeric = inet_addr(address);
    if (numeric == INADDR_NONE) return 0;
    return mpForwardLookup(name, static_cast<uint32_t>(numeric)) ? 1 : 0;
}

char* GetHostFromIP(const char* address) {
    if (!address) return nullptr;
    CacheEntry** bucket = BucketOf(address);
    for (CacheEntry* entry = *bucket; entry; entry = entry->bucketNext)
        if (strcmp(entry->address, address) == 0) return smart_strdup(entry->name);
    char* name = Resolve(address);
    if (!Remember(bucket, address, name)) return name;
    return smart_strdup(name);
}

int IpAddrsOnly(const char* text) {
    if (!text) return 1;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
        if (!IsDigitChar(*p) && *p != '.' && *p != ',' && *p != ';') return 0;
    return 1;
}

void DestroyDNSCache() {
    CacheEntry* entry = mOldest_entry;
    while (entry) {
        CacheEntry* newer = entry->newer;
        ReleaseEntry(entry);
        entry = newer;
    }
    for (CacheEntry*& slot : mHash_table) slot = nullptr;
    mOldest_entry = nullptr;
    mNewest_entry = nullptr;
    mCacheCount = 0;
}
