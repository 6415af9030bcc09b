#pragma once
#include <cstddef>
#include <cstdint>

// Slots of one size carved from blocks aligned to their own size, so that a slot finds its
// block from its address alone. Many small objects made and dropped together then cost a few
// large heap requests instead of one each, and freeing them leaves no scattered chunks for the
// heap to sort out later. A block goes back to the heap when its last slot is freed, so the pool
// holds no more than its live slots and the unused part of partly used blocks.
// Not thread-safe: the program keeps its objects on one thread.
class SlabPool {
  public:
    static constexpr size_t blockBytes = 32 * 1024;
    static constexpr size_t largestSlot = 1024;

    explicit SlabPool(size_t slotSize);
    ~SlabPool();
    SlabPool(const SlabPool&) = delete;
    SlabPool& operator=(const SlabPool&) = delete;

    // Null only when the heap is exhausted.
    void* allocate();
    // Returns a slot of any pool to the pool it came from.
    static void deallocate(void* slot);

    size_t slotSize() const { return slotSize_; }
    // Blocks taken from the heap and not yet given back.
    size_t blockCount() const { return blockCount_; }

  private:
    struct Block;
    Block* addBlock();
    void link(Block* block);
    void unlink(Block* block);

    size_t slotSize_;
    uint32_t slotsPerBlock_;
    size_t blockCount_ = 0;
    Block* available_ = nullptr; // blocks with a free slot, the one allocated from first
};

// Pools of texts up to `largestPooledText` bytes (with their NUL), by size rounded up to 8.
// The size is not stored: the caller gives it again when freeing.
constexpr size_t largestPooledText = 64;
void* allocateText(size_t bytes);
void freeText(void* text, size_t bytes);
