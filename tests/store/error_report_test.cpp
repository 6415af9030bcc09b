/*
 * Checks which reports make a run count as failed: a notice, or an error raised while an
 * ErrorRecorder is alive, leaves the flag clear, and an error raised with no recorder alive sets
 * it.
 */
#include "store/error_report.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "store_test_support.h"

using namespace storetest;

namespace {

// Each case in a fresh process: the flag lives as long as the program.
struct Case {
    const char* what;
    std::function<void()> reports;
    bool failedRun;
};

TEST(ErrorReportDeathTest, OnlyErrorsThatWentToTheErrorOutputFailTheRun) {
    const Case cases[] = {
        {"nothing", [] {}, false},
        {"a notice without the screen", [] { reportNotice("Folder is empty"); }, false},
        {"an error in the box",
         [] {
             ErrorRecorder box;
             reportError("Cannot create %s", "x");
         },
         false},
        {"an error after the screen is down",
         [] {
             { ErrorRecorder box; }
             reportError("cannot write %s", "newsrc");
         },
         true},
    };
    for (const Case& c : cases) {
        // The reports run in a child process that turns the flag into exit status 1 or 0, so the
        // parent's own flag is never touched.
        EXPECT_EXIT(
            {
                c.reports();
                std::exit(errorsWentToErrorOutput() ? 1 : 0);
            },
            ::testing::ExitedWithCode(c.failedRun ? 1 : 0), "")
            << c.what;
    }
}

} // namespace
