#include "app/out_of_memory.h"

#include <new>
#include <unistd.h>

namespace {

OutOfMemoryHook restoreHook = nullptr;

[[noreturn]] void outOfMemory() {
    if (OutOfMemoryHook hook = restoreHook) {
        restoreHook = nullptr; // a hook that itself runs out of memory must not loop
        hook();
    }
    static const char text[] = "Out of memory\n";
    ssize_t written = ::write(STDERR_FILENO, text, sizeof text - 1);
    (void)written;
    ::_exit(1);
}

} // namespace

void setOutOfMemoryHook(OutOfMemoryHook hook) {
    restoreHook = hook;
}

void installOutOfMemoryHandler() {
    std::set_new_handler(outOfMemory);
}
