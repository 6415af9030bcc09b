#include "foundation/dbm_page_copies.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

int getU16(const unsigned char* p) {
    return p[0] | p[1] << 8;
}

uint64_t load8(const unsigned char* bytes, int length) {
    uint64_t value = 0;
    std::memcpy(&value, bytes, length < 8 ? length : 8);
    return value;
}

// Mixed from the length and the key's first, middle and last eight bytes: Message-IDs that
// share a page often share their first bytes and their host.
uint8_t keyTag(const unsigned char* key, int length) {
    uint64_t mix = static_cast<uint64_t>(length);
    if (length > 0) {
        int tail = length > 8 ? length - 8 : 0;
        mix ^= load8(key, length) ^ load8(key + tail, length - tail) << 1 ^
               load8(key + tail / 2, length - tail / 2) << 2;
    }
    return static_cast<uint8_t>(mix * 0x9E3779B97F4A7C15u >> 56);
}

size_t roundUpToPage(size_t bytes) {
    long reported = ::sysconf(_SC_PAGESIZE);
    size_t page = reported > 0 ? static_cast<size_t>(reported) : 4096;
    return (bytes + page - 1) / page * page;
}

bool sameBytes(const unsigned char* a, const unsigned char* b, int length) {
    for (; length >= 8; a += 8, b += 8, length -= 8)
        if (load8(a, 8) != load8(b, 8)) return false;
    return length == 0 || load8(a, length) == load8(b, length);
}

} // namespace

// The copies start on a page of memory of their own, so that clear() can give back both parts
// and no copy straddles two pages.
DbmPageCopies::DbmPageCopies(int maxPages)
    : headBytes_(roundUpToPage(static_cast<size_t>(maxPages) * sizeof(Head))),
      bytes_(headBytes_ + static_cast<size_t>(maxPages) * pageSize) {
    // Address space only: memory is taken as pages are kept.
    void* mapped = ::mmap(nullptr, bytes_, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapped != MAP_FAILED) base_ = static_cast<unsigned char*>(mapped);
}

DbmPageCopies::~DbmPageCopies() {
    if (base_) ::munmap(base_, bytes_);
}

void DbmPageCopies::keep(int page, const unsigned char* data) {
    if (page >= touched_) touched_ = page + 1;
    Head& h = head(page);
    h.kept = 1;
    h.count = noTags;
    std::memcpy(copy(page), data, pageSize);
}

void DbmPageCopies::clear() {
    if (!base_ || touched_ == 0) return;
    // Anonymous memory given back reads as zero again: no page is kept.
    ::madvise(base_, static_cast<size_t>(touched_) * sizeof(Head), MADV_DONTNEED);
    ::madvise(copy(0), static_cast<size_t>(touched_) * pageSize, MADV_DONTNEED);
    touched_ = 0;
}

void DbmPageCopies::makeTags(Head& h, const unsigned char* data) {
    int count = 0;
    int end = 2 + getU16(data);
    for (int at = 2; at < end; at += data[at] + data[at + 1 + data[at]] + 2) {
        if (count == maxTags) {
            h.count = tooMany;
            return;
        }
        h.tag[count] = keyTag(data + at + 1, data[at]);
        h.offset[count++] = static_cast<uint16_t>(at);
    }
    h.count = static_cast<uint8_t>(count);
}

// Bit i is set when tag[i] equals tag, for i below the count.
uint64_t DbmPageCopies::tagMatches(const Head& h, uint8_t tag) {
    static_assert(offsetof(Head, tag) == 2);
    const auto* line = reinterpret_cast<const unsigned char*>(&h);
    uint64_t equal = 0;
#if defined(__SSE2__)
    __m128i wanted = _mm_set1_epi8(static_cast<char>(tag));
    for (int i = 0; i < 4; ++i) {
        __m128i bytes = _mm_load_si128(reinterpret_cast<const __m128i*>(line + 16 * i));
        auto bits = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, wanted)));
        equal |= static_cast<uint64_t>(bits) << (16 * i);
    }
#else
    for (int i = 0; i < 64; ++i)
        equal |= static_cast<uint64_t>(line[i] == tag) << i;
#endif
    return equal >> 2 & ((uint64_t(1) << h.count) - 1);
}

bool DbmPageCopies::fetch(int page, const unsigned char* key, int keyLength,
                          const unsigned char** value, int* valueLength, bool* found) {
    Head& h = head(page);
    const unsigned char* data = copy(page);
    // Asked for now, the offsets and the mapping of the copy arrive with the tags.
    __builtin_prefetch(h.offset);
    __builtin_prefetch(h.offset + 32);
    __builtin_prefetch(data);
    if (!h.kept) return false;
    if (h.count == noTags) makeTags(h, data);
    if (h.count == tooMany) return false;
    *found = false;
    for (uint64_t matches = tagMatches(h, keyTag(key, keyLength)); matches;
         matches &= matches - 1) {
        const unsigned char* entry = data + h.offset[__builtin_ctzll(matches)];
        if (entry[0] != keyLength || !sameBytes(entry + 1, key, keyLength)) continue;
        *value = entry + 2 + keyLength;
        *valueLength = entry[1 + keyLength];
        *found = true;
        break;
    }
    return true;
}
