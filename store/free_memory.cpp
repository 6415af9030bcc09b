/*
 * Reads the kernel's estimate of available memory from /proc/meminfo and caches it for frequent
 * callers.
 */
#include "store/free_memory.h"

#include <cstdio>
#include <cstring>

uint64_t availableMemory() {
    std::FILE* meminfo = std::fopen("/proc/meminfo", "r");
    if (!meminfo) return UINT64_MAX;
    char line[128];
    uint64_t available = UINT64_MAX;
    while (std::fgets(line, sizeof line, meminfo)) {
        unsigned long long kilobytes;
        // Other lines fail the literal match, leaving UINT64_MAX.
        if (std::sscanf(line, "MemAvailable: %llu kB", &kilobytes) == 1) {
            available = uint64_t(kilobytes) * 1024;
            break;
        }
    }
    std::fclose(meminfo);
    return available;
}

uint64_t sampledAvailableMemory() {
    static uint32_t calls = 0;
    static uint64_t last = 0;
    // Calls 0, 512, 1024 and so on read afresh; the 511 between repeat the last value.
    if (calls++ % 512 == 0) last = availableMemory();
    return last;
}
