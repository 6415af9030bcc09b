#include "foundation/huge_heap.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

namespace {

constexpr uintptr_t smallPage = 4096;

std::atomic<uintptr_t> advisedEnd{0};

} // namespace

void adviseHugePagesForHeap() {
#ifdef MADV_HUGEPAGE
    uintptr_t end = reinterpret_cast<uintptr_t>(::sbrk(0)) & ~(smallPage - 1);
    uintptr_t advised = advisedEnd.load(std::memory_order_relaxed);
    if (end <= advised) return;
    uintptr_t start = advised;
#ifdef __GLIBC__
    if (!advised) {
        // From now on the heap grows 8 MB at a time, so that most of each step is advised
        // before it is touched: a huge page is only made for a range that lies whole inside it.
        ::mallopt(M_TOP_PAD, 8 << 20);
        // The whole heap the first time. Its free pages are given back, so that reusing them
        // makes huge pages instead of the small ones they were.
        size_t heap = mallinfo2().arena;
        start = heap < end ? (end - heap + smallPage - 1) & ~(smallPage - 1) : end;
        ::malloc_trim(0);
        // The trim may have cut the top of the heap: growth back up to the old end must be
        // advised too.
        end = reinterpret_cast<uintptr_t>(::sbrk(0)) & ~(smallPage - 1);
    }
#endif
    if (end > start) ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
    advisedEnd.store(end, std::memory_order_relaxed);
#endif
}
