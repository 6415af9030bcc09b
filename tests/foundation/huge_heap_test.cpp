#include "foundation/huge_heap.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool heapIsTheLibrarys = false; // the sanitizer's heap does not grow the break
#else
constexpr bool heapIsTheLibrarys = true;
#endif

bool hugePagesOnRequest() {
    std::ifstream in("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string modes;
    std::getline(in, modes);
    return modes.find("[madvise]") != std::string::npos;
}

// The flags of the mapping that holds the address, from the kernel's own account.
std::string flagsOfMappingAt(uintptr_t address) {
    std::ifstream maps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(maps, line)) {
        uintptr_t from, to;
        char dash;
        std::istringstream range(line);
        if (range >> std::hex >> from >> dash >> to && dash == '-') {
            inside = address >= from && address < to;
        } else if (inside && line.rfind("VmFlags:", 0) == 0) {
            return line;
        }
    }
    return "";
}

TEST(HugeHeap, TheGrownHeapIsAdvised) {
    if (!heapIsTheLibrarys || !hugePagesOnRequest()) GTEST_SKIP() << "no advice to check here";
    adviseHugePagesForHeap();
    // Small objects, as a thread build makes them: they come from the break, several
    // megabytes past where it was.
    std::vector<std::unique_ptr<char[]>> objects;
    for (int i = 0; i < 100000; ++i)
        objects.emplace_back(new char[96]);
    adviseHugePagesForHeap();
    uintptr_t lately = reinterpret_cast<uintptr_t>(objects.back().get());
    EXPECT_NE(flagsOfMappingAt(lately).find(" hg"), std::string::npos) << flagsOfMappingAt(lately);
    // A second call with no growth between changes nothing and is harmless.
    adviseHugePagesForHeap();
    EXPECT_NE(flagsOfMappingAt(lately).find(" hg"), std::string::npos);
}

} // namespace
