/*
 * Passes a stopping signal's number from the handler to the code that polls it, through one
 * lock-free atomic.
 */
#include "import/stop_request.h"

#include <atomic>

namespace {

std::atomic<int> stopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");

} // namespace

void requestImportStop(int signal) noexcept {
    stopSignal.store(signal, std::memory_order_relaxed);
}

int importStopSignal() noexcept {
    return stopSignal.load(std::memory_order_relaxed);
}
