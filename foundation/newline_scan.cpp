/*
 * Lists the positions of the newlines in a buffer in ascending order, as 32-bit offsets, and
 * returns the end of the list. The vector loops turn 64 bytes at a time into a mask with one bit
 * per newline, which takeNewlines turns into positions; tailNewlines does the same for the
 * remaining bytes. findAllNewlines chooses between the scanners by what the processor supports.
 * The output needs room for four positions more than are found, even for an empty buffer, because
 * takeNewlines stores ahead of its count.
 */
#include "foundation/newline_scan.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace {

// Appends to `out` the positions of the newlines of the 64 bytes at `base` marked in `mask`.
// Four positions are stored unconditionally: most blocks hold fewer newlines.
inline uint32_t* takeNewlines(uint64_t mask, uint32_t base, uint32_t* out) {
    // With base 64 and bits 2 and 5 set, the four stores are 66, 69, 127 and 127, and taken is 2,
    // so the next block overwrites the two fillers.
    size_t taken = 0;
    for (int k = 0; k < 4; ++k) {
        // __builtin_ctzll is undefined for zero, so bit 63 is added; it cannot change the lowest
        // set bit of a mask that is not empty.
        out[k] = base + uint32_t(__builtin_ctzll(mask | (uint64_t(1) << 63)));
        taken += mask != 0;
        mask &= mask - 1;
    }
    // Bits are left only when the block holds more than four newlines, and taken is then 4.
    for (out += taken; mask; mask &= mask - 1)
        *out++ = base + uint32_t(__builtin_ctzll(mask));
    return out;
}

// The bytes after the last whole 64-byte block.
inline uint32_t* tailNewlines(const char* bytes, size_t block, size_t size, uint32_t* out) {
    uint64_t tail = 0;
    for (size_t i = block; i < size; ++i)
        if (bytes[i] == '\n') tail |= uint64_t(1) << (i - block);
    return takeNewlines(tail, uint32_t(block), out);
}

} // namespace

uint32_t* findAllNewlinesBaseline(const char* bytes, size_t size, uint32_t* out) {
    size_t block = 0;
#ifdef __SSE2__
    const __m128i newline = _mm_set1_epi8('\n');
    for (; block + 64 <= size; block += 64) {
        const char* p = bytes + block;
        auto part = [&](int at) {
            __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
            return uint64_t(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, newline))));
        };
        // Each part fills its own 16 bits, so a newline at byte 35 is bit 3 of part(32) and bit 35
        // of the mask.
        out = takeNewlines(part(0) | part(16) << 16 | part(32) << 32 | part(48) << 48,
                           uint32_t(block), out);
    }
#endif
    return tailNewlines(bytes, block, size, out);
}

#if defined(__x86_64__) && defined(__GNUC__)
namespace {

// Compiled for AVX2 and BMI whatever the rest of the program targets, so it may be called only
// after the processor check in wideNewlineFinder.
__attribute__((target("avx2,bmi"))) uint32_t* findAllNewlinesWide(const char* bytes, size_t size,
                                                                  uint32_t* out) {
    size_t block = 0;
    const __m256i newline = _mm256_set1_epi8('\n');
    for (; block + 64 <= size; block += 64) {
        const __m256i* p = reinterpret_cast<const __m256i*>(bytes + block);
        // The mask comes back as an int; without the cast to unsigned, a newline at byte 31 would
        // make it negative and set all the upper 32 bits.
        uint64_t low =
            unsigned(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_loadu_si256(p), newline)));
        uint64_t high =
            unsigned(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_loadu_si256(p + 1), newline)));
        out = takeNewlines(low | high << 32, uint32_t(block), out);
    }
    return tailNewlines(bytes, block, size, out);
}
} // namespace
#endif

// Null means that this build or this processor has no wide scanner.
NewlineFinder wideNewlineFinder() {
#if defined(__x86_64__) && defined(__GNUC__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi")) return findAllNewlinesWide;
#endif
    return nullptr;
}

uint32_t* findAllNewlines(const char* bytes, size_t size, uint32_t* out) {
    // The choice is made on the first call and kept for later ones.
    static const NewlineFinder wide = wideNewlineFinder();
    static const NewlineFinder finder = wide ? wide : findAllNewlinesBaseline;
    return finder(bytes, size, out);
}
