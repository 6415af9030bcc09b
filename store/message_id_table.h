#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "foundation/flat_index.h"
#include "store/zeroed_table.h"

struct Thread;

// The Message-ID table of one thread build: each ID maps to the thread it was last recorded
// with. Keys are matched byte for byte. Records (hash, thread, key) are packed in insertion
// order, and a small direct-mapped cache of recently used records sits in front of the hash
// index, so the IDs a group keeps referring to (parents, thread roots) are found without
// touching the large index.
class MessageIdTable {
  public:
    MessageIdTable();
    ~MessageIdTable();
    MessageIdTable(const MessageIdTable&) = delete;
    MessageIdTable& operator=(const MessageIdTable&) = delete;

    static uint64_t hash(std::string_view id) { return hashBytes(id.data(), id.size()); }
    void prefetch(uint64_t hash) const {
        prefetchAddress(&slots_[size_t(hash) & (slots_.size() - 1)]);
    }
    // Starts loading the record a lookup of the hash would compare first, once its slot is in.
    void prefetchRecord(uint64_t hash) const;
    Thread* find(std::string_view id, uint64_t hash);
    // Maps the ID to the thread, replacing an earlier mapping.
    void map(std::string_view id, uint64_t hash, Thread* thread);

    struct Record {
        uint64_t hash;
        Thread* thread;
        uint32_t length;
        char key[4]; // `length` bytes follow
    };

  private:
    static constexpr size_t blockBytes = 64 * 1024;
    static constexpr size_t recentSlots = 4096;

    Record* record(uint32_t handle) const;
    Record* lookup(std::string_view id, uint64_t hash);
    uint32_t append(std::string_view id, uint64_t hash, Thread* thread);
    void place(uint64_t hash, uint32_t handle);
    void grow();

    std::vector<std::unique_ptr<char[]>> blocks_;
    size_t used_ = blockBytes;        // bytes used in the last block
    std::vector<uint32_t> blockUsed_; // bytes used in each earlier block
    ZeroedTable slots_;               // 0 empty, else the hash's high half and handle + 1
    size_t count_ = 0;
    std::vector<uint64_t> recent_; // by middle hash bits, in the form of the slots
};
