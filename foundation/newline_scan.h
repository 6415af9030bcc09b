#pragma once
#include <cstddef>
#include <cstdint>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

// Writes the positions of all newline bytes of bytes[0, size) to `out`, which has room for
// size + 64 positions, and gives the end of what it wrote. Sizes must fit 32 bits.
uint32_t* findAllNewlines(const char* bytes, size_t size, uint32_t* out);

using NewlineFinder = uint32_t* (*)(const char* bytes, size_t size, uint32_t* out);
// The finder for every x86-64 processor, and the faster one for those that have AVX2 (null
// elsewhere); findAllNewlines uses the best there is.
uint32_t* findAllNewlinesBaseline(const char* bytes, size_t size, uint32_t* out);
NewlineFinder wideNewlineFinder();

// The first newline in [p, end), or null. For short lines, where a call to memchr per line
// would cost more than the scan.
inline const char* findNewline(const char* p, const char* end) {
#ifdef __SSE2__
    const __m128i newline = _mm_set1_epi8('\n');
    while (end - p >= 16) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        int found = _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, newline));
        if (found) return p + __builtin_ctz(unsigned(found));
        p += 16;
    }
#endif
    for (; p < end; ++p)
        if (*p == '\n') return p;
    return nullptr;
}

// Finds the first `count` newlines at or after p, fewer when the bytes end first; gives how
// many it found. Whole 64-byte blocks are scanned at once so that line lengths cost few branches.
inline int findNewlines(const char* p, const char* end, const char** found, int count) {
    int n = 0;
#ifdef __SSE2__
    const __m128i newline = _mm_set1_epi8('\n');
    while (n < count && end - p >= 64) {
        auto part = [&](int at) {
            __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
            return uint64_t(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, newline))));
        };
        uint64_t mask = part(0) | part(16) << 16 | part(32) << 32 | part(48) << 48;
        while (mask && n < count) {
            found[n++] = p + __builtin_ctzll(mask);
            mask &= mask - 1;
        }
        if (n < count) p += 64;
    }
    if (n > 0 && n == count) return n;
#endif
    const char* from = n > 0 ? found[n - 1] + 1 : p;
    while (n < count) {
        const char* next = findNewline(from, end);
        if (!next) break;
        found[n++] = next;
        from = next + 1;
    }
    return n;
}
