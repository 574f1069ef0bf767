// The byte-string hash that places reverse-DNS cache entries in buckets.
//
// It is the well-known lookup2 hash (1996): every bit of the key affects
// every bit of the result, so the low bits alone make a good bucket index.
#pragma once

#include <cstdint>

/// The lookup2 hash of the length bytes at key, started from initval.
uint32_t hash(const void* key, uint32_t length, uint32_t initval);
