#pragma once
#include <cstddef>
#include <cstdint>

// A 64-bit keyed hash (SipHash-2-4). With a key nobody outside the process knows, texts that
// come from outside cannot be made to collide on purpose.
struct HashKey {
    uint64_t k0 = 0, k1 = 0;
};

uint64_t keyedHash(const HashKey& key, const void* bytes, size_t length);

// A key drawn from the system's random source once per process.
const HashKey& processHashKey();
