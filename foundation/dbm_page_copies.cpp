#include "foundation/dbm_page_copies.h"

#include <sys/mman.h>

#include <cstring>

namespace {

int getU16(const unsigned char* p) {
    return p[0] | p[1] << 8;
}

uint64_t load8(const unsigned char* bytes, int length) {
    uint64_t value = 0;
    std::memcpy(&value, bytes, length < 8 ? length : 8);
    return value;
}

// Mixed from the key's first, middle and last eight bytes; a tag is the key length and eight of
// these bits, the filter takes others.
uint64_t keyMix(const unsigned char* key, int length) {
    if (length == 0) return 0;
    int tail = length > 8 ? length - 8 : 0;
    uint64_t mix = load8(key, length) ^ load8(key + tail, length - tail) << 1 ^
                   load8(key + tail / 2, length - tail / 2) << 2;
    return mix * 0x9E3779B97F4A7C15u;
}

uint32_t keyTag(uint64_t mix, int length) {
    return static_cast<uint32_t>(length) | static_cast<uint32_t>(mix >> 56) << 8;
}

int filterBit(uint64_t mix) {
    return static_cast<int>(((mix >> 24) & 0xFFFF) * 192 >> 16);
}

} // namespace

DbmPageCopies::DbmPageCopies(int maxPages)
    : slotBytes_(static_cast<size_t>(maxPages) * sizeof(Slot)),
      bytes_(slotBytes_ + static_cast<size_t>(maxPages) * recordSize) {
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
    Slot& s = slot(page);
    s.kept = 1;
    s.tags = noTags;
    std::memcpy(record(page) + tagBytes, data, pageSize);
}

void DbmPageCopies::clear() {
    if (!base_ || touched_ == 0) return;
    // Anonymous memory given back reads as zero again: no slot is kept.
    ::madvise(base_, slotBytes_, MADV_DONTNEED);
    ::madvise(record(0), static_cast<size_t>(touched_) * recordSize, MADV_DONTNEED);
    touched_ = 0;
}

void DbmPageCopies::makeTags(int page) {
    Slot& s = slot(page);
    unsigned char* rec = record(page);
    const unsigned char* data = rec + tagBytes;
    auto* tags = reinterpret_cast<uint32_t*>(rec);
    std::memset(s.filter, 0, sizeof s.filter);
    uint32_t count = 0;
    int end = 2 + getU16(data);
    for (int at = 2; at < end; at += data[at] + data[at + 1 + data[at]] + 2) {
        if (count == tagCount) {
            s.tags = tooMany;
            return;
        }
        uint64_t mix = keyMix(data + at + 1, data[at]);
        int bit = filterBit(mix);
        s.filter[bit >> 6] |= uint64_t(1) << (bit & 63);
        tags[count++] = keyTag(mix, data[at]) | static_cast<uint32_t>(at) << 16;
    }
    s.tags = count;
}

bool DbmPageCopies::fetch(int page, const unsigned char* key, int keyLength,
                          const unsigned char** value, int* valueLength, bool* found) {
    Slot& s = slot(page);
    if (!s.kept) return false;
    if (s.tags == noTags) makeTags(page);
    if (s.tags == tooMany) return false;
    *found = false;
    uint64_t mix = keyMix(key, keyLength);
    int bit = filterBit(mix);
    if (!(s.filter[bit >> 6] >> (bit & 63) & 1)) return true;
    uint32_t tag = keyTag(mix, keyLength);
    const unsigned char* rec = record(page);
    const auto* tags = reinterpret_cast<const uint32_t*>(rec);
    const unsigned char* data = rec + tagBytes;
    for (uint32_t i = 0; i < s.tags; ++i) {
        if ((tags[i] & 0xFFFF) != tag) continue;
        const unsigned char* entry = data + (tags[i] >> 16);
        if (keyLength > 0 && std::memcmp(entry + 1, key, keyLength) != 0) continue;
        *value = entry + 2 + keyLength;
        *valueLength = entry[1 + keyLength];
        *found = true;
        break;
    }
    return true;
}
