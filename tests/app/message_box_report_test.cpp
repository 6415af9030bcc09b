/*
 * Checks that notices and errors sent through the global report functions reach the user as boxes
 * on the screen. The fixture starts the console on a recording backend of 80 by 25 and installs
 * the report under test. The tests then search the recorded screens for the text.
 */
#include "app/message_box_report.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "store/error_report.h"
#include "tests/news/news_fixture.h"
#include "ui/console.h"
#include "ui/headless_backend.h"
#include "ui/palette.h"
#include "ui/viewport.h"

namespace {

class MessageBoxReportTest : public ::testing::Test {
  protected:
    void SetUp() override {
        currentPalette = &colourTable;
        theScreen.setPalette(&colourTable);
        auto made = std::make_unique<RecordingBackend>(80, 25);
        // The console takes over the backend, so this plain pointer is for looking only and must
        // not be used after stopConsole.
        backend = made.get();
        // Queued before any box opens, so that a box waiting for a key finds one.
        backend->pushKeys({' '});
        startConsole(std::move(made));
        theScreen.setAttribute(WINDOW_TEXT);
        theScreen.clear();
        setErrorReport(&report);
    }
    void TearDown() override {
        // The report is a member of the fixture, so the global pointer must let go of it before it
        // is destroyed.
        setErrorReport(nullptr);
        stopConsole();
    }
    // Joins every recorded screen, so a box is found even after it has closed.
    std::string shown() const {
        std::string all;
        for (const std::vector<std::string>& screen : backend->screens)
            for (const std::string& line : screen)
                all += line + "\n";
        return all;
    }
    MessageBoxReport report;
    RecordingBackend* backend = nullptr;
};

TEST_F(MessageBoxReportTest, NoticesComeWithOkAndNoErrorTitle) {
    reportNotice("Insufficient memory -- some articles not listed");
    std::string screen = shown();
    EXPECT_NE(screen.find("Insufficient memory -- some articles not listed"), std::string::npos);
    EXPECT_NE(screen.find(" OK "), std::string::npos);
    EXPECT_EQ(screen.find(" Error "), std::string::npos);
}

TEST_F(MessageBoxReportTest, ErrorsComeInTheErrorBox) {
    testing::internal::CaptureStderr();
    reportError("Cannot create %s", "/x/y");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    std::string screen = shown();
    EXPECT_NE(screen.find(" Error "), std::string::npos);
    EXPECT_NE(screen.find("Cannot create /x/y"), std::string::npos);
}

} // namespace
