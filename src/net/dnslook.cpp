// Reverse-DNS cache.
//
// Each entry sits in two doubly linked chains: its hash bucket (for lookups)
// and the order of creation (for eviction). A hit does not refresh an entry,
// so eviction goes strictly by age. An address whose entry cannot be
// allocated is answered all the same, just not remembered. The lookups
// themselves go through the time-limited resolver: an address whose answer
// does not come in time has no name (and is shown as its number).
#include "net/dnslook.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdlib>
#include <cstring>

#include "base/settings.h"
#include "base/text.h"
#include "net/hashtable.h"
#include "net/resolver.h"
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

// The replaceable lookups; null means the resolver.
ReverseLookupFn mpReverseLookup = nullptr;
ForwardLookupFn mpForwardLookup = nullptr;

CacheEntry** BucketOf(const char* address) {
    uint32_t h = hash(address, static_cast<uint32_t>(strlen(address)), 0);
    return &mHash_table[h & (HASH_SIZE - 1)];
}

// The names of n numeric addresses (null for none), accounted copies.
void ResolveMany(const uint32_t* numeric, int n, char** names) {
    if (mpReverseLookup) {
        for (int i = 0; i < n; ++i) {
            const char* name = mpReverseLookup(numeric[i]);
            names[i] = name ? smart_strdup(name) : nullptr;
        }
        return;
    }
    Resolver_ReverseMany(numeric, n, names);
    for (int i = 0; i < n; ++i) {
        char* plain = names[i];
        names[i] = smart_strdup(plain);
        free(plain);
    }
}

CacheEntry* Find(CacheEntry** bucket, const char* address) {
    for (CacheEntry* entry = *bucket; entry; entry = entry->bucketNext)
        if (strcmp(entry->address, address) == 0) return entry;
    return nullptr;
}

char* Resolve(const char* address) {
    in_addr_t numeric = inet_addr(address);
    if (numeric == INADDR_NONE) return nullptr;
    uint32_t one = static_cast<uint32_t>(numeric);
    char* name = nullptr;
    ResolveMany(&one, 1, &name);
    return name;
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

void SetReverseLookup(ReverseLookupFn lookup) { mpReverseLookup = lookup; }

void SetForwardLookup(ForwardLookupFn lookup) { mpForwardLookup = lookup; }

void DNSLookup_Configure(const ReportSettings& settings) {
    // Seconds from the configuration, kept within an hour so the
    // milliseconds cannot overflow; 0 or less keeps the defaults.
    auto ms = [](int32_t seconds) {
        if (seconds <= 0) return 0;
        return seconds > 3600 ? 3600 * 1000 : seconds * 1000;
    };
    Resolver_Configure(ms(settings.DNSLookupTimeout), ms(settings.DNSLookupTimeLimit),
                       settings.DNSServers);
}

void DNSLookup_Init() {}

int NameHasAddress(const char* name, const char* address) {
    if (!name || !*name || !address) return 0;
    unsigned char six[16];
    if (inet_pton(AF_INET6, address, six) == 1) {
        // The replaceable lookup knows IPv4 only: with it in place an IPv6
        // client is never confirmed.
        return mpForwardLookup ? 0 : Resolver_ForwardHas6(name, six);
    }
    in_addr_t numeric = inet_addr(address);
    if (numeric == INADDR_NONE) return 0;
    const uint32_t want = static_cast<uint32_t>(numeric);
    if (mpForwardLookup) return mpForwardLookup(name, want) ? 1 : 0;
    return Resolver_ForwardHas(name, want);
}

char* GetHostFromIP(const char* address) {
    if (!address) return nullptr;
    CacheEntry** bucket = BucketOf(address);
    if (CacheEntry* entry = Find(bucket, address)) return smart_strdup(entry->name);
    char* name = Resolve(address);
    if (!Remember(bucket, address, name)) return name;
    return smart_strdup(name);
}

void ResolveHostsAhead(const char* const* addresses, int n) {
    constexpr int BATCH = 64;
    uint32_t numeric[BATCH];
    const char* texts[BATCH];
    char* names[BATCH];
    int i = 0;
    while (i < n) {
        int count = 0;
        for (; i < n && count < BATCH; ++i) {
            const char* address = addresses[i];
            if (!address || Find(BucketOf(address), address)) continue;
            in_addr_t value = inet_addr(address);
            if (value == INADDR_NONE) continue;  // GetHostFromIP answers these at once
            bool twice = false;
            for (int k = 0; k < count && !twice; ++k) twice = strcmp(texts[k], address) == 0;
            if (twice) continue;
            texts[count] = address;
            numeric[count] = static_cast<uint32_t>(value);
            ++count;
        }
        ResolveMany(numeric, count, names);
        for (int k = 0; k < count; ++k)
            if (!Remember(BucketOf(texts[k]), texts[k], names[k])) free(names[k]);
    }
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
    Resolver_Shutdown();
}
