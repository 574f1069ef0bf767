#include "net/hashtable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Published values of the lookup2 hash with a start value of 0; the lengths
// cover a tail only, a tail of 11 and several full 12-byte blocks.
TEST(Hash, MatchesPublishedLookup2Values) {
    struct Case {
        const char* key;
        uint32_t want;
    } cases[] = {
        {"foobar", 0x9D3FFA02u},
        {"hello world", 0x1AA919E6u},
        {"           ", 0xF55976FAu},
        {"1234567890abcdefghijklmnopqstuvwxyz", 0x49EAEE3Eu},
        {"This is the time for all good men to come to the aid of their country", 0xCF874E3Du},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hash(c.key, static_cast<uint32_t>(strlen(c.key)), 0), c.want) << c.key;
}

TEST(Hash, StartValueLengthAndEveryByteCount) {
    const char* key = "10.1.2.3";
    uint32_t base = hash(key, 8, 0);
    EXPECT_NE(hash(key, 8, 1), base);
    EXPECT_NE(hash(key, 7, 0), base);
    // Bytes beyond the length are never read.
    EXPECT_EQ(hash("10.1.2.3XYZ", 8, 0), base);
    // Every tail position (bytes 0 to 11 after the blocks) changes the hash.
    std::string text(24, 'a');
    uint32_t whole = hash(text.data(), 24, 0);
    for (size_t i = 0; i < text.size(); ++i) {
        std::string changed = text;
        changed[i] = 'b';
        EXPECT_NE(hash(changed.data(), 24, 0), whole) << i;
    }
    for (uint32_t len = 13; len <= 23; ++len) {
        std::string changed = text.substr(0, len);
        changed[len - 1] = 'b';
        EXPECT_NE(hash(changed.data(), len, 0), hash(text.data(), len, 0)) << len;
    }
}

}  // namespace
