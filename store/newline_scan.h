#pragma once
#include <cstddef>
#include <cstdint>

// Writes the positions of all newline bytes of bytes[0, size) to `out`, which has room for
// size + 64 positions, and gives the end of what it wrote. Sizes must fit 32 bits.
uint32_t* findAllNewlines(const char* bytes, size_t size, uint32_t* out);

using NewlineFinder = uint32_t* (*)(const char* bytes, size_t size, uint32_t* out);
// The finder for every x86-64 processor, and the faster one for those that have AVX2 (null
// elsewhere); findAllNewlines uses the best there is.
uint32_t* findAllNewlinesBaseline(const char* bytes, size_t size, uint32_t* out);
NewlineFinder wideNewlineFinder();
