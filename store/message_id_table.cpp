/*
 * Maps Message-IDs to threads through an open-addressed table whose slots refer to records packed
 * in 64 KiB blocks. A lookup tries the cache of recent slots first, then probes linearly from the
 * hash's low bits, and accepts a record only when full hash, length and bytes agree. Callers pass
 * the hash in, so an ID must come with the same hash each time. Records are neither moved nor
 * removed, so a handle stays good as long as the table.
 */
#include "store/message_id_table.h"

#include <cstddef>
#include <cstring>

#include "foundation/flat_index.h"

namespace {

// A handle is a block number and an 8-byte position in it.
constexpr unsigned positionBits = 13;

char* keyOf(MessageIdTable::Record* r) {
    return reinterpret_cast<char*>(r) + offsetof(MessageIdTable::Record, key);
}

// Rounded up to 8 bytes because handles count in units of 8: with the key at offset 20, a 30-byte
// ID needs 50 bytes and takes 56.
size_t recordSize(size_t keyLength) {
    size_t size = offsetof(MessageIdTable::Record, key) + keyLength;
    return (size + 7) & ~size_t(7);
}

} // namespace

MessageIdTable::MessageIdTable() : slots_(1024), recent_(recentSlots, 0) {}
MessageIdTable::~MessageIdTable() = default;

void MessageIdTable::prefetchRecord(uint64_t hash) const {
    uint32_t tag = uint32_t(hash >> 32);
    uint64_t cached = recent_[(hash >> 20) & (recentSlots - 1)];
    if (cached && uint32_t(cached >> 32) == tag) {
        prefetchAddress(record(uint32_t(cached) - 1));
        return;
    }
    size_t mask = slots_.size() - 1;
    for (size_t i = size_t(hash) & mask;; i = (i + 1) & mask) {
        uint64_t slot = slots_[i];
        if (slot == 0) return;
        if (uint32_t(slot >> 32) == tag) {
            prefetchAddress(record(uint32_t(slot) - 1));
            return;
        }
    }
}

MessageIdTable::Record* MessageIdTable::record(uint32_t handle) const {
    char* block = blocks_[handle >> positionBits].get();
    return reinterpret_cast<Record*>(block + (size_t(handle) & ((1u << positionBits) - 1)) * 8);
}

MessageIdTable::Record* MessageIdTable::lookup(std::string_view id, uint64_t hash) {
    auto matches = [&](const Record* r) {
        return r->hash == hash && r->length == id.size() &&
               std::memcmp(keyOf(const_cast<Record*>(r)), id.data(), id.size()) == 0;
    };
    // The cached slot is only followed when its hash half agrees: another ID's record is as
    // likely to be far from the cache as any.
    uint32_t tag = uint32_t(hash >> 32);
    uint64_t& cached = recent_[(hash >> 20) & (recentSlots - 1)];
    if (cached && uint32_t(cached >> 32) == tag && matches(record(uint32_t(cached) - 1)))
        return record(uint32_t(cached) - 1);

    // An empty slot ends the probe; map() keeps at least half the slots empty, so an unknown ID
    // meets one too.
    size_t mask = slots_.size() - 1;
    for (size_t i = size_t(hash) & mask;; i = (i + 1) & mask) {
        uint64_t slot = slots_[i];
        if (slot == 0) return nullptr;
        if (uint32_t(slot >> 32) != tag) continue;
        Record* r = record(uint32_t(slot) - 1);
        if (matches(r)) {
            cached = slot;
            return r;
        }
    }
}

Thread* MessageIdTable::find(std::string_view id, uint64_t hash) {
    Record* r = lookup(id, hash);
    return r ? r->thread : nullptr;
}

void MessageIdTable::map(std::string_view id, uint64_t hash, Thread* thread) {
    if (Record* r = lookup(id, hash)) {
        r->thread = thread;
        return;
    }
    // Growing must come before append(): grow() places every stored record, so one appended
    // earlier would be placed twice. With 1024 slots, the 513th ID doubles the table.
    if ((count_ + 1) * 2 > slots_.size()) grow();
    uint32_t handle = append(id, hash, thread);
    place(hash, handle);
    recent_[(hash >> 20) & (recentSlots - 1)] = (hash >> 32) << 32 | uint64_t(handle + 1);
    ++count_;
}

uint32_t MessageIdTable::append(std::string_view id, uint64_t hash, Thread* thread) {
    size_t size = recordSize(id.size());
    // used_ starts at blockBytes, so the first record opens a block by the same test as a full
    // block does.
    if (used_ + size > blockBytes) {
        if (!blocks_.empty()) blockUsed_.push_back(uint32_t(used_));
        blocks_.emplace_back(new char[blockBytes]);
        used_ = 0;
    }
    uint32_t handle = uint32_t((blocks_.size() - 1) << positionBits | used_ / 8);
    Record* r = record(handle);
    r->hash = hash;
    r->thread = thread;
    r->length = uint32_t(id.size());
    std::memcpy(keyOf(r), id.data(), id.size());
    used_ += size;
    return handle;
}

void MessageIdTable::place(uint64_t hash, uint32_t handle) {
    size_t mask = slots_.size() - 1;
    size_t i = size_t(hash) & mask;
    while (slots_[i] != 0)
        i = (i + 1) & mask;
    // The handle is stored plus one, so that handle 0 under a zero high half does not look like an
    // empty slot.
    slots_[i] = (hash >> 32) << 32 | uint64_t(handle + 1);
}

// Works from the records because a slot keeps only the hash's high half, while its place depends
// on the low bits. Entries in recent_ hold handles, not slot positions, and stay valid.
void MessageIdTable::grow() {
    slots_ = ZeroedTable(slots_.size() * 2);
    for (size_t b = 0; b < blocks_.size(); ++b) {
        size_t end = b + 1 == blocks_.size() ? used_ : blockUsed_[b];
        size_t position = 0;
        while (position < end) {
            uint32_t handle = uint32_t(b << positionBits | position / 8);
            Record* r = record(handle);
            place(r->hash, handle);
            position += recordSize(r->length);
        }
    }
}
