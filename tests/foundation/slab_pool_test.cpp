#include "foundation/slab_pool.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

namespace {

// Sanitizers bring their own heap, which the C library's figures do not describe.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool heapIsMeasured = false;
#else
constexpr bool heapIsMeasured = true;
#endif

size_t heapInUse() {
    struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

TEST(SlabPool, SlotsAreDistinctAlignedAndWritable) {
    SlabPool pool(88);
    EXPECT_EQ(pool.slotSize(), 88u);
    std::vector<void*> slots;
    // Enough for several blocks.
    for (int i = 0; i < 2000; ++i) {
        void* slot = pool.allocate();
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(slot) % 8, 0u);
        std::memset(slot, i & 0xFF, 88);
        slots.push_back(slot);
    }
    EXPECT_EQ(std::set<void*>(slots.begin(), slots.end()).size(), slots.size());
    for (size_t i = 0; i < slots.size(); ++i)
        EXPECT_EQ(static_cast<unsigned char*>(slots[i])[87], i & 0xFF) << i;
    for (void* slot : slots)
        SlabPool::deallocate(slot);
}

TEST(SlabPool, FreedSlotsAreReusedAndEmptyBlocksReturned) {
    SlabPool pool(40);
    std::vector<void*> slots;
    slots.reserve(5000);
    size_t before = heapInUse();
    for (int i = 0; i < 5000; ++i)
        slots.push_back(pool.allocate());
    // Full blocks, less only their few bytes of bookkeeping.
    size_t blocks = pool.blockCount();
    EXPECT_GE(blocks, (5000 * 40 + SlabPool::blockBytes - 1) / SlabPool::blockBytes);
    EXPECT_LE(blocks, (5000 * 40 + SlabPool::blockBytes - 1) / SlabPool::blockBytes + 1);

    // A slot freed in a full block is handed out again before any new block is made.
    void* freed = slots[10];
    SlabPool::deallocate(freed);
    slots[10] = pool.allocate();
    EXPECT_EQ(slots[10], freed);
    EXPECT_EQ(pool.blockCount(), blocks);

    // Freed in any order, every block goes back once its last slot does.
    for (size_t i = 0; i < slots.size(); i += 2)
        SlabPool::deallocate(slots[i]);
    for (size_t i = 1; i < slots.size(); i += 2)
        SlabPool::deallocate(slots[i]);
    EXPECT_EQ(pool.blockCount(), 0u);
    // Less than a block: small pieces the heap keeps cached for reuse still count as used.
    if (heapIsMeasured) {
        EXPECT_LT(heapInUse(), before + SlabPool::blockBytes);
    }
}

TEST(SlabPool, TinySlotsHoldALink) {
    SlabPool pool(1);
    EXPECT_EQ(pool.slotSize(), sizeof(void*));
    void* a = pool.allocate();
    void* b = pool.allocate();
    SlabPool::deallocate(a);
    SlabPool::deallocate(b);
    SlabPool::deallocate(nullptr);
}

TEST(TextPool, EverySizeRoundTrips) {
    freeText(allocateText(8), 8); // the pools themselves are made once and kept
    std::vector<std::pair<void*, size_t>> texts;
    texts.reserve(100);
    size_t before = heapInUse();
    // Pooled sizes, the edge of the pools, larger ones and the empty request.
    for (size_t bytes : {size_t(0), size_t(1), size_t(7), size_t(8), size_t(9), size_t(63),
                         size_t(64), size_t(65), size_t(500), size_t(40000)}) {
        for (int copy = 0; copy < 3; ++copy) {
            void* text = allocateText(bytes);
            ASSERT_NE(text, nullptr);
            std::memset(text, 'x', bytes);
            texts.emplace_back(text, bytes);
        }
    }
    for (auto& [text, bytes] : texts)
        freeText(text, bytes);
    freeText(nullptr, 10);
    // Less than a block: small pieces the heap keeps cached for reuse still count as used.
    if (heapIsMeasured) {
        EXPECT_LT(heapInUse(), before + SlabPool::blockBytes);
    }
}

} // namespace
