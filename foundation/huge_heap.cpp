#include "foundation/huge_heap.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

namespace {

constexpr uintptr_t hugePage = uintptr_t(2) << 20;
constexpr uintptr_t smallPage = 4096;

std::atomic<uintptr_t> advisedEnd{0};

} // namespace

void adviseHugePagesForHeap() {
#ifdef MADV_HUGEPAGE
    uintptr_t end = reinterpret_cast<uintptr_t>(::sbrk(0)) & ~(smallPage - 1);
    uintptr_t advised = advisedEnd.load(std::memory_order_relaxed);
    if (end <= advised) return;
    // The first time from the huge page that holds the end: what lies below is mostly in use.
    uintptr_t start = advised ? advised : end & ~(hugePage - 1);
    if (end > start) ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
    advisedEnd.store(end, std::memory_order_relaxed);
#endif
}
