/*
 * Hashes byte strings under a 128-bit key and supplies one such key per process. keyedHash spreads
 * the key over four state words, absorbs the input eight bytes at a time, then scrambles the state
 * and folds it into one word. processHashKey draws its key on the first call and keeps it, so
 * hashes made with it should not be stored for a later run.
 */
#include "foundation/keyed_hash.h"

#include <sys/random.h>

#include <chrono>
#include <cstring>

namespace {

// b must lie between 1 and 63, since a shift by 64 is undefined.
inline uint64_t rotate(uint64_t x, int b) {
    return (x << b) | (x >> (64 - b));
}

struct SipState {
    uint64_t v0, v1, v2, v3;
    void round() {
        v0 += v1;
        v1 = rotate(v1, 13);
        v1 ^= v0;
        v0 = rotate(v0, 32);
        v2 += v3;
        v3 = rotate(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = rotate(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = rotate(v1, 17);
        v1 ^= v2;
        v2 = rotate(v2, 32);
    }
    // The word enters v3 before the two rounds and v0 after them, as SipHash-2-4 prescribes.
    void absorb(uint64_t m) {
        v3 ^= m;
        round();
        round();
        v0 ^= m;
    }
};

HashKey randomKey() {
    HashKey key;
    unsigned char bytes[16];
    size_t got = 0;
    // getrandom may deliver fewer bytes than asked, so each turn continues behind those already
    // filled.
    while (got < sizeof bytes) {
        ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n <= 0) break;
        got += size_t(n);
    }
    if (got < sizeof bytes) {
        // No random source: still a key that differs from run to run.
        uint64_t now = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
        std::memcpy(bytes, &now, 8);
        now ^= uint64_t(reinterpret_cast<uintptr_t>(&key));
        std::memcpy(bytes + 8, &now, 8);
    }
    std::memcpy(&key.k0, bytes, 8);
    std::memcpy(&key.k1, bytes + 8, 8);
    return key;
}

} // namespace

uint64_t keyedHash(const HashKey& key, const void* data, size_t length) {
    auto bytes = static_cast<const unsigned char*>(data);
    SipState s{key.k0 ^ 0x736f6d6570736575ull, key.k1 ^ 0x646f72616e646f6dull,
               key.k0 ^ 0x6c7967656e657261ull, key.k1 ^ 0x7465646279746573ull};
    size_t whole = length & ~size_t(7);
    for (size_t i = 0; i < whole; i += 8) {
        uint64_t m;
        std::memcpy(&m, bytes + i, 8); // little-endian hosts only read the words this way
        s.absorb(m);
    }
    // The length in the top byte tells apart inputs that differ only in trailing zero bytes. For
    // 13 bytes, one whole word is absorbed, then the last five bytes in bits 0 to 39 with 13 in
    // bits 56 to 63.
    uint64_t last = uint64_t(length) << 56;
    for (size_t i = 0; i < (length & 7); ++i)
        last |= uint64_t(bytes[whole + i]) << (8 * i);
    s.absorb(last);
    s.v2 ^= 0xff;
    for (int i = 0; i < 4; ++i)
        s.round();
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

const HashKey& processHashKey() {
    // A function-local static is initialised once even when several threads make the first call
    // together.
    static const HashKey key = randomKey();
    return key;
}
