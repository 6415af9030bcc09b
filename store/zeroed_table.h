#pragma once
#include <cstddef>
#include <cstdint>

// A zero-filled array of 64-bit slots for a large hash table that lives only while one group
// is read. Large ones are mapped on their own, so their pages come zeroed and go back to the
// system when the table does.
class ZeroedTable {
  public:
    ZeroedTable() = default;
    explicit ZeroedTable(size_t count);
    ~ZeroedTable();
    ZeroedTable(ZeroedTable&& other) noexcept;
    ZeroedTable& operator=(ZeroedTable&& other) noexcept;

    uint64_t* data() const { return slots_; }
    size_t size() const { return count_; }
    uint64_t& operator[](size_t i) const { return slots_[i]; }
    // Bytes mapped by all tables now alive (outside the heap's own figures).
    static size_t mappedBytes();

  private:
    void release();
    uint64_t* slots_ = nullptr;
    size_t count_ = 0;
    void* mapping_ = nullptr; // null when the slots come from the heap
    size_t mappedBytes_ = 0;
};
