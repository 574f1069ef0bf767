// lookup2: three 32-bit words absorb the key 12 bytes at a time (as
// little-endian words, whatever the machine), each block followed by a
// reversible mix; the tail and the length go in before a last mix, and the
// third word is the hash. All arithmetic wraps modulo 2^32.
#include "net/hashtable.h"

namespace {

constexpr uint32_t GOLDEN_RATIO = 0x9e3779b9;

void Mix(uint32_t& a, uint32_t& b, uint32_t& c) {
    a -= b;
    a -= c;
    a ^= (c >> 13);
    b -= c;
    b -= a;
    b ^= (a << 8);
    c -= a;
    c -= b;
    c ^= (b >> 13);
    a -= b;
    a -= c;
    a ^= (c >> 12);
    b -= c;
    b -= a;
    b ^= (a << 16);
    c -= a;
    c -= b;
    c ^= (b >> 5);
    a -= b;
    a -= c;
    a ^= (c >> 3);
    b -= c;
    b -= a;
    b ^= (a << 10);
    c -= a;
    c -= b;
    c ^= (b >> 15);
}

uint32_t Word(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

uint32_t hash(const void* key, uint32_t length, uint32_t initval) {
    const unsigned char* k = static_cast<const unsigned char*>(key);
    uint32_t a = GOLDEN_RATIO;
    uint32_t b = GOLDEN_RATIO;
    uint32_t c = initval;
    uint32_t left = length;
    while (left >= 12) {
        a += Word(k);
        b += Word(k + 4);
        c += Word(k + 8);
        Mix(a, b, c);
        k += 12;
        left -= 12;
    }
    c += length;
    // The lowest byte of c carries the length, so the tail's bytes 8 to 10
    // start at bit 8.
    for (uint32_t i = 0; i < left; ++i) {
        uint32_t byte = k[i];
        if (i < 4) {
            a += byte << (8 * i);
        } else if (i < 8) {
            b += byte << (8 * (i - 4));
        } else {
            c += byte << (8 * (i - 7));
        }
    }
    Mix(a, b, c);
    return c;
}
