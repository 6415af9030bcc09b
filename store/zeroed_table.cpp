/*
 * Takes zeroed slots from one of two sources, an anonymous mapping or the heap, and lets mapping_
 * tell which one they must go back to. Moves hand the memory over and leave the source empty, so
 * that each allocation is released once. A running total of mapped bytes changes with every
 * mapping made or dropped.
 */
#include "store/zeroed_table.h"

#include <sys/mman.h>

#include <cstdlib>
#include <new>

namespace {

// Below this the heap is quicker than a mapping of its own.
constexpr size_t mappedFrom = size_t(2) << 20;

size_t mappedTotal = 0; // tables live on the program's one thread

} // namespace

ZeroedTable::ZeroedTable(size_t count) : count_(count) {
    size_t bytes = count * sizeof(uint64_t);
    // 262144 slots make 2097152 bytes and are mapped; one slot fewer goes to the heap. A refused
    // mapping falls through to the heap as well.
    if (bytes >= mappedFrom) {
        size_t mapped = bytes;
        void* memory =
            ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory != MAP_FAILED) {
            mapping_ = memory;
            mappedBytes_ = mapped;
            mappedTotal += mapped;
            slots_ = static_cast<uint64_t*>(memory);
            return;
        }
    }
    // calloc(0) may return null, which would look like a lack of memory, so an empty table asks
    // for one slot.
    slots_ = static_cast<uint64_t*>(std::calloc(count ? count : 1, sizeof(uint64_t)));
    if (!slots_) throw std::bad_alloc();
}

ZeroedTable::~ZeroedTable() {
    release();
}

ZeroedTable::ZeroedTable(ZeroedTable&& other) noexcept
    : slots_(other.slots_), count_(other.count_), mapping_(other.mapping_),
      mappedBytes_(other.mappedBytes_) {
    other.slots_ = nullptr;
    other.count_ = 0;
    other.mapping_ = nullptr;
    other.mappedBytes_ = 0;
}

ZeroedTable& ZeroedTable::operator=(ZeroedTable&& other) noexcept {
    if (this != &other) {
        release();
        slots_ = other.slots_;
        count_ = other.count_;
        mapping_ = other.mapping_;
        mappedBytes_ = other.mappedBytes_;
        other.slots_ = nullptr;
        other.count_ = 0;
        other.mapping_ = nullptr;
        other.mappedBytes_ = 0;
    }
    return *this;
}

void ZeroedTable::release() {
    if (mapping_) {
        ::munmap(mapping_, mappedBytes_);
        mappedTotal -= mappedBytes_;
    } else {
        std::free(slots_);
    }
    slots_ = nullptr;
    mapping_ = nullptr;
    mappedBytes_ = 0;
}

size_t ZeroedTable::mappedBytes() {
    return mappedTotal;
}
