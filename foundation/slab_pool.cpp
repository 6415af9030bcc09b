#include "foundation/slab_pool.h"

#include <cstdlib>
#include <new>

struct SlabPool::Block {
    SlabPool* owner;
    Block* previous; // in the owner's list of available blocks
    Block* next;
    void* freeSlots; // freed slots, each holding the next one's address
    uint32_t live;
    uint32_t carved; // slots handed out at least once; the rest lie untouched past them
    bool listed;
};

namespace {

constexpr size_t slotAlignment = 8;
constexpr size_t headerBytes =
    (sizeof(SlabPool*) * 4 + 16 + slotAlignment - 1) / slotAlignment * slotAlignment;

size_t roundUp(size_t n) {
    return (n + slotAlignment - 1) / slotAlignment * slotAlignment;
}

} // namespace

SlabPool::SlabPool(size_t slotSize)
    : slotSize_(roundUp(slotSize < sizeof(void*) ? sizeof(void*) : slotSize)),
      slotsPerBlock_(uint32_t((blockBytes - headerBytes) / slotSize_)) {
    static_assert(sizeof(Block) <= headerBytes);
}

// A pool outlives its slots: the shared pools are never destroyed, and a block goes back to the
// heap with its last slot, so nothing is left to free here.
SlabPool::~SlabPool() = default;

SlabPool::Block* SlabPool::addBlock() {
    void* memory = std::aligned_alloc(blockBytes, blockBytes);
    if (!memory) return nullptr;
    Block* block = static_cast<Block*>(memory);
    block->owner = this;
    block->previous = block->next = nullptr;
    block->freeSlots = nullptr;
    block->live = 0;
    block->carved = 0;
    block->listed = false;
    link(block);
    ++blockCount_;
    return block;
}

void SlabPool::link(Block* block) {
    block->previous = nullptr;
    block->next = available_;
    if (available_) available_->previous = block;
    available_ = block;
    block->listed = true;
}

void SlabPool::unlink(Block* block) {
    if (block->previous)
        block->previous->next = block->next;
    else
        available_ = block->next;
    if (block->next) block->next->previous = block->previous;
    block->previous = block->next = nullptr;
    block->listed = false;
}

void* SlabPool::allocate() {
    Block* block = available_;
    if (!block && !(block = addBlock())) return nullptr;
    void* slot;
    if (block->freeSlots) {
        slot = block->freeSlots;
        block->freeSlots = *static_cast<void**>(slot);
    } else {
        slot = reinterpret_cast<char*>(block) + headerBytes + size_t(block->carved) * slotSize_;
        ++block->carved;
    }
    if (++block->live == slotsPerBlock_) unlink(block);
    return slot;
}

void SlabPool::deallocate(void* slot) {
    if (!slot) return;
    Block* block =
        reinterpret_cast<Block*>(reinterpret_cast<uintptr_t>(slot) & ~uintptr_t(blockBytes - 1));
    SlabPool* pool = block->owner;
    if (--block->live == 0) {
        if (block->listed) pool->unlink(block);
        --pool->blockCount_;
        std::free(block);
        return;
    }
    *static_cast<void**>(slot) = block->freeSlots;
    block->freeSlots = slot;
    if (!block->listed) pool->link(block);
}

namespace {

constexpr size_t textClasses = largestPooledText / slotAlignment;

// Made on first use and never destroyed, so that texts freed by other static objects at exit
// still find their pool.
SlabPool& textPool(size_t bytes) {
    static SlabPool* pools = [] {
        void* memory = ::operator new(sizeof(SlabPool) * textClasses);
        SlabPool* all = static_cast<SlabPool*>(memory);
        for (size_t i = 0; i < textClasses; ++i)
            new (&all[i]) SlabPool((i + 1) * slotAlignment);
        return all;
    }();
    return pools[(bytes - 1) / slotAlignment];
}

} // namespace

void* allocateText(size_t bytes) {
    if (bytes == 0 || bytes > largestPooledText) return ::operator new(bytes ? bytes : 1);
    void* slot = textPool(bytes).allocate();
    if (!slot) throw std::bad_alloc();
    return slot;
}

void freeText(void* text, size_t bytes) {
    if (!text) return;
    if (bytes == 0 || bytes > largestPooledText)
        ::operator delete(text);
    else
        SlabPool::deallocate(text);
}
