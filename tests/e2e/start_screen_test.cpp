// What kelp itself shows when it starts, in a real terminal.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/harness/terminal_session.h"
#include "ui/start_screen.h"

namespace {
using harness::Sandbox;
using harness::TerminalSession;

// The project's version, as the build names it.
const std::string versionLine = std::string("Kelp version ") + KELP_VERSION;

// ASSERT_TRUE in a void helper returns from the helper only, so after a failed start the calling
// test still runs on to its own first wait.
void startKelp(TerminalSession& session, const Sandbox& sandbox, int columns = 80, int rows = 25,
               harness::Environment extra = {}) {
    harness::SessionOptions options;
    options.program = harness::kelpBinary();
    options.environment = sandbox.environment();
    options.environment.insert(options.environment.end(), extra.begin(), extra.end());
    options.columns = columns;
    options.rows = rows;
    options.workingDirectory = sandbox.root();
    ASSERT_TRUE(session.start(options));
}

// Screen positions count from 0, so column 45 is index 44. Mind the argument order: text() takes
// the row first, attribute() the column first.
TEST(StartScreen, VersionNoticeAndHelpHintFromColumn45) {
    Sandbox sandbox;
    TerminalSession s;
    startKelp(s, sandbox);
    ASSERT_TRUE(s.waitForText("Press F1 for help"));
    ASSERT_TRUE(s.waitQuiet());
    EXPECT_TRUE(s.alternateScreen());
    EXPECT_EQ(s.text(1, 44, int(versionLine.size())), versionLine);
    EXPECT_EQ(s.text(2, 44, int(std::strlen(kelpNoticeLine))), kelpNoticeLine);
    EXPECT_EQ(s.text(4, 44, 17), "Press F1 for help");
    // 36 is what remains of an 80 column row after column 44, so the row between the notice and
    // the hint must be blank to the edge.
    EXPECT_EQ(s.text(3, 44, 36), std::string(36, ' '));
    // Cleared in window-text: light grey on black where the first screen leaves it showing.
    for (int row : {1, 10})
        for (int column : {44, 79})
            EXPECT_EQ(s.attribute(column, row), 0x07) << column << "," << row;
    s.press("Esc");
    ASSERT_TRUE(s.waitExit());
    EXPECT_EQ(s.exitStatus(), 0);
    EXPECT_EQ(s.errorOutput(), "");
    EXPECT_FALSE(s.alternateScreen());
}

TEST(StartScreen, ColourLinesOfTheConfigurationAreUsed) {
    Sandbox sandbox;
    // The line is appended to the sandbox's own configuration, because writing it alone would drop
    // the settings already there.
    sandbox.writeFile("home/kelp/config",
                      sandbox.readFile("home/kelp/config") + "color window-text yellow blue\n");
    TerminalSession s;
    startKelp(s, sandbox);
    ASSERT_TRUE(s.waitForText("Press F1 for help"));
    ASSERT_TRUE(s.waitQuiet());
    // The background is the high digit and the foreground the low one: blue 1 and yellow E give
    // 0x1E. One cell is empty window, the other lies in the version line's row.
    EXPECT_EQ(s.attribute(79, 10), 0x1E);
    EXPECT_EQ(s.attribute(50, 1), 0x1E);
    s.press("Esc");
    ASSERT_TRUE(s.waitExit());
}

TEST(StartScreen, F1ShowsTheNewsHelp) {
    Sandbox sandbox;
    sandbox.writeFile("store/kelp.hlp", "First help line\nSecond\n");
    TerminalSession s;
    startKelp(s, sandbox);
    ASSERT_TRUE(s.waitForText("Press F1 for help"));
    s.press("F1");
    ASSERT_TRUE(s.waitForText("First help line"));
    // The help window takes the whole 80 by 25 screen, with its corners at row 0, column 0 and row
    // 24, column 79, so its text begins at row 1, column 1.
    EXPECT_EQ(s.text(1, 1, 15), "First help line");
    EXPECT_EQ(s.text(0, 0, 1), "┌");
    EXPECT_EQ(s.text(24, 79, 1), "┘");
    // The first Esc only closes the help. Waiting for the version line makes sure the second one
    // reaches the start screen and ends the program.
    s.press("Esc");
    ASSERT_TRUE(s.waitForText(versionLine));
    s.press("Esc");
    ASSERT_TRUE(s.waitExit());
    EXPECT_EQ(s.exitStatus(), 0);
}

TEST(StartScreen, ATerminalBelow80By24IsRefusedUntouched) {
    // The first size fails by width alone, the second by height alone and the third by both, so
    // neither check can stand in for the other.
    for (auto [columns, rows] : {std::pair{79, 25}, std::pair{80, 23}, std::pair{40, 10}}) {
        Sandbox sandbox;
        TerminalSession s;
        startKelp(s, sandbox, columns, rows);
        ASSERT_TRUE(s.waitExit());
        EXPECT_EQ(s.exitStatus(), 1);
        std::string error = s.errorOutput();
        EXPECT_NE(error.find("at least 80 by 24"), std::string::npos) << error;
        EXPECT_NE(error.find(std::to_string(columns) + " columns by " + std::to_string(rows)),
                  std::string::npos)
            << error;
        EXPECT_EQ(s.bytesReceived(), 0u); // nothing reached the screen
    }
}

// Together with the refused 80 by 23 and 79 by 25, this fixes the limit as inclusive.
TEST(StartScreen, ExactlyEightyByTwentyFourIsEnough) {
    Sandbox sandbox;
    TerminalSession s;
    startKelp(s, sandbox, 80, 24);
    ASSERT_TRUE(s.waitForText("Press F1 for help"));
    s.press("Esc");
    ASSERT_TRUE(s.waitExit());
    EXPECT_EQ(s.exitStatus(), 0);
}

TEST(StartScreen, AResizeWhileRunningKeepsTheScreen) {
    Sandbox sandbox;
    TerminalSession s;
    startKelp(s, sandbox);
    ASSERT_TRUE(s.waitForText("Press F1 for help"));
    s.resize(120, 40);
    s.press("x"); // any key: the screen is repainted whole before it is read
    ASSERT_TRUE(s.waitQuiet());
    EXPECT_EQ(s.text(1, 44, int(versionLine.size())), versionLine);
    EXPECT_EQ(s.text(4, 44, 17), "Press F1 for help");
    // The minimum size holds at startup only: a running program carries on in a smaller terminal.
    // At 60 columns, 16 remain from column 44, so the version line is cut to "Kelp version 0.5";
    // this literal has to follow the project's version.
    s.resize(60, 20);
    s.press("x");
    ASSERT_TRUE(s.waitQuiet());
    EXPECT_EQ(s.text(1, 44, 16), "Kelp version 0.5");
    s.resize(80, 25);
    s.press("x");
    ASSERT_TRUE(s.waitQuiet());
    EXPECT_EQ(s.text(4, 44, 17), "Press F1 for help");
    EXPECT_TRUE(s.running());
    s.press("Esc");
    ASSERT_TRUE(s.waitExit());
    EXPECT_EQ(s.exitStatus(), 0);
}

TEST(StartScreen, CtrlZGivesTheTerminalBackAndRepaintsOnReturn) {
    Sandbox sandbox;
    TerminalSession s;
    startKelp(s, sandbox);
    ASSERT_TRUE(s.waitForText("Press F1 for help"));
    ASSERT_TRUE(s.waitQuiet());
    // Taken after the screen is quiet, so later growth comes from the key. Without the byte count
    // the checks below would also hold if Ctrl-Z had done nothing, as the screen looks the same
    // before and after.
    uint64_t before = s.bytesReceived();
    // The test's process group is orphaned, so the stop itself is dropped by the system; the
    // program still leaves and re-enters the screen around it.
    s.press("Ctrl-z");
    ASSERT_TRUE(s.waitQuiet());
    EXPECT_GT(s.bytesReceived(), before + 80);
    EXPECT_TRUE(s.running());
    EXPECT_TRUE(s.alternateScreen());
    EXPECT_EQ(s.text(1, 44, int(versionLine.size())), versionLine);
    s.press("Esc");
    ASSERT_TRUE(s.waitExit());
    EXPECT_EQ(s.exitStatus(), 0);
}

TEST(StartScreen, AFatalSignalGivesTheTerminalBack) {
    Sandbox sandbox;
    TerminalSession s;
    startKelp(s, sandbox);
    ASSERT_TRUE(s.waitForText("Press F1 for help"));
    // Checked first, so that finding the alternate screen off after the exit proves it was left.
    ASSERT_TRUE(s.alternateScreen());
    s.terminate();
    ASSERT_TRUE(s.waitExit());
    // 15 is SIGTERM, and 128 plus the signal number, here 143, is the shell's usual status for a
    // process ended by a signal.
    EXPECT_EQ(s.exitStatus(), 128 + 15);
    EXPECT_FALSE(s.alternateScreen());
    EXPECT_TRUE(s.cursor().visible);
}
} // namespace
