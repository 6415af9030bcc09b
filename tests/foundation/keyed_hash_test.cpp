/*
 * Compares keyedHash with fixed expected results for one key and five message lengths, then checks
 * the key that processHashKey supplies.
 */
#include "foundation/keyed_hash.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// The published vectors: key 00..0f, message 00..(length-1).
TEST(KeyedHash, MatchesTheReferenceVectors) {
    // Each half is little-endian: key byte 00 is the lowest of k0, byte 08 the lowest of k1.
    HashKey key{0x0706050403020100ull, 0x0f0e0d0c0b0a0908ull};
    struct Case {
        size_t length;
        uint64_t expected;
    };
    const Case cases[] = {
        {0, 0x726fdb47dd0e0e31ull},
        {1, 0x74f839c593dc67fdull},
        {7, 0xab0200f58b01d137ull},
        {8, 0x93f5f5799a932462ull},
        {15, 0xa129ca6149be45e5ull},
    };
    std::vector<unsigned char> message(64);
    for (size_t i = 0; i < message.size(); ++i)
        message[i] = static_cast<unsigned char>(i);
    for (const Case& c : cases)
        EXPECT_EQ(keyedHash(key, message.data(), c.length), c.expected) << c.length;
}

TEST(KeyedHash, TheProcessKeyIsDrawnOnceAndIsNotZero) {
    const HashKey& key = processHashKey();
    // Comparing addresses shows that both calls return the same object, not just equal keys.
    EXPECT_EQ(&key, &processHashKey());
    EXPECT_FALSE(key.k0 == 0 && key.k1 == 0);
}

} // namespace
