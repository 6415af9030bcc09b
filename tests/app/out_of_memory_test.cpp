/*
 * Runs the out-of-memory handler in child processes, which must exit with status 1 and write
 * exactly the expected text to stderr.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <new>

#include "app/out_of_memory.h"

namespace {

void restoreTerminal() {
    std::fputs("terminal restored\n", stderr);
}

TEST(OutOfMemoryDeathTest, HandlerRestoresThenReportsAndExits) {
    // Calling the installed handler directly tests the order of hook and report without using up
    // memory.
    EXPECT_EXIT(
        {
            setOutOfMemoryHook(restoreTerminal);
            installOutOfMemoryHandler();
            std::get_new_handler()();
        },
        ::testing::ExitedWithCode(1), "^terminal restored\nOut of memory\n$");
}

#if !defined(__SANITIZE_ADDRESS__)
TEST(OutOfMemoryDeathTest, FailedAllocationEndsTheProgram) {
    // A request of 2^62 bytes cannot be met, so operator new calls the handler.
    EXPECT_EXIT(
        {
            setOutOfMemoryHook(nullptr);
            installOutOfMemoryHandler();
            volatile size_t huge = size_t(1) << 62;
            char* block = new char[huge];
            block[0] = 1;
            std::printf("%d\n", block[0]);
        },
        ::testing::ExitedWithCode(1), "^Out of memory\n$");
}
#endif

} // namespace
