/*
 * Runs each newline finder over 400 pseudo-random strings and compares the offsets it writes with
 * those of a plain loop. The generator's seed is fixed, so a failing round can be repeated.
 */
#include "foundation/newline_scan.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

std::vector<uint32_t> positions(NewlineFinder finder, const std::string& bytes) {
    std::vector<uint32_t> out(bytes.size() + 64);
    // The finder returns the end of what it wrote, so the distance from the start is the count.
    out.resize(size_t(finder(bytes.data(), bytes.size(), out.data()) - out.data()));
    return out;
}

// Every finder gives exactly the newline positions, whatever their density and wherever the
// bytes end within a 64-byte block.
TEST(NewlineScan, FindersAgreeWithAPlainSearch) {
    std::mt19937 random(3);
    std::vector<NewlineFinder> finders{findAllNewlinesBaseline, findAllNewlines};
    if (NewlineFinder wide = wideNewlineFinder()) finders.push_back(wide);
    for (int round = 0; round < 400; ++round) {
        // Sizes 0 to 199 come first and cover every remainder modulo 64.
        size_t size = round < 200 ? size_t(round) : random() % 5000;
        unsigned density = 1 + random() % 100;
        std::string bytes(size, 'x');
        for (char& byte : bytes)
            byte = random() % density == 0 ? '\n' : char(random() % 256 == 10 ? 11 : random());
        std::vector<uint32_t> expected;
        for (size_t i = 0; i < size; ++i)
            if (bytes[i] == '\n') expected.push_back(uint32_t(i));
        for (NewlineFinder finder : finders)
            ASSERT_EQ(positions(finder, bytes), expected) << "round " << round;
    }
}

} // namespace
