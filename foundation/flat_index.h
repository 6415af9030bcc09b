#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

// Starts loading the cache line of the address. A function whose only effect is a
// __builtin_prefetch is taken for pure by the optimiser and its calls are dropped as dead; the
// instruction written out here is always kept.
inline void prefetchAddress(const void* address) {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    asm volatile("prefetcht0 %0" : : "m"(*static_cast<const char*>(address)));
#else
    __builtin_prefetch(address);
#endif
}

// Fast 64-bit hash of a byte string.
inline uint64_t hashBytes(const char* bytes, size_t length) {
    uint64_t hash = 0x9E3779B97F4A7C15ull ^ (length * 0xC2B2AE3D27D4EB4Full);
    while (length >= 8) {
        uint64_t word;
        std::memcpy(&word, bytes, 8);
        hash = (hash ^ word) * 0xFF51AFD7ED558CCDull;
        hash ^= hash >> 32;
        bytes += 8;
        length -= 8;
    }
    uint64_t tail = 0;
    std::memcpy(&tail, bytes, length);
    hash = (hash ^ tail) * 0xC4CEB9FE1A85EC53ull;
    hash ^= hash >> 29;
    hash *= 0x9E3779B97F4A7C15ull;
    return hash ^ (hash >> 32);
}

// An open-addressing index from hashes to the positions of entries kept by its owner, who
// decides which entry matches. Slots are 8 bytes, so a table of many keys stays compact.
class FlatIndex {
  public:
    FlatIndex() : slots_(64, 0) {}

    // The first added entry with this hash that `matches` accepts, or -1.
    template <typename Match> int64_t find(uint64_t hash, Match matches) const {
        size_t mask = slots_.size() - 1;
        uint32_t tag = uint32_t(hash >> 32);
        for (size_t i = size_t(hash) & mask;; i = (i + 1) & mask) {
            uint64_t slot = slots_[i];
            if (slot == 0) return -1;
            uint32_t entry = uint32_t(slot) - 1;
            if (uint32_t(slot >> 32) == tag && matches(entry)) return entry;
        }
    }

    // The first entry a lookup of the hash would try, or -1: the one to load ahead of it.
    int64_t candidate(uint64_t hash) const {
        size_t mask = slots_.size() - 1;
        uint32_t tag = uint32_t(hash >> 32);
        for (size_t i = size_t(hash) & mask;; i = (i + 1) & mask) {
            uint64_t slot = slots_[i];
            if (slot == 0) return -1;
            if (uint32_t(slot >> 32) == tag) return int64_t(uint32_t(slot) - 1);
        }
    }

    // Starts loading the slot a lookup of the hash begins at.
    void prefetch(uint64_t hash) const {
        prefetchAddress(&slots_[size_t(hash) & (slots_.size() - 1)]);
    }

    // Makes room for `count` entries in all, so that adding them does not rehash.
    void reserve(size_t count) {
        size_t size = slots_.size();
        while (size < count * 2)
            size *= 2;
        if (size != slots_.size()) {
            slots_.assign(size, 0);
            for (size_t entry = 0; entry < hashes_.size(); ++entry)
                place(hashes_[entry], uint32_t(entry));
        }
        hashes_.reserve(count);
    }

    // Adds the next entry (position count()) under the hash.
    void add(uint64_t hash) {
        if ((hashes_.size() + 1) * 2 > slots_.size()) grow();
        hashes_.push_back(hash);
        place(hash, uint32_t(hashes_.size() - 1));
    }
    size_t count() const { return hashes_.size(); }

  private:
    void place(uint64_t hash, uint32_t entry) {
        size_t mask = slots_.size() - 1;
        size_t i = size_t(hash) & mask;
        while (slots_[i] != 0)
            i = (i + 1) & mask;
        slots_[i] = (hash >> 32) << 32 | uint64_t(entry + 1);
    }
    void grow() {
        slots_.assign(slots_.size() * 2, 0);
        for (size_t entry = 0; entry < hashes_.size(); ++entry)
            place(hashes_[entry], uint32_t(entry));
    }

    std::vector<uint64_t> slots_; // 0 empty, else the hash's high half and entry + 1
    std::vector<uint64_t> hashes_;
};
