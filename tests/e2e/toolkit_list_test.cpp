/*
 * Drives the demo's list mode through a harness terminal and checks what stands on the screen:
 * glyphs, colour attributes, cursor and the bytes sent. A test waits for a known text and mostly
 * for the output to go quiet before it looks at cells, since a paint may still be under way. Apart
 * from the refused start, the tests leave the list with Enter or Esc and wait for the exit before
 * they read the choice from the error output.
 */
#include "toolkit_support.h"

namespace {
using harness::Sandbox;
using harness::TerminalSession;

TEST(ToolkitList, DrawsFrameColoursAndMovesTheHighlight) {
    Sandbox sandbox;
    TerminalSession s;
    startDemo(s, sandbox, {"list", "60"});
    ASSERT_TRUE(s.waitForText("Item 000"));
    ASSERT_TRUE(s.waitQuiet());
    EXPECT_TRUE(s.alternateScreen());
    // Frame glyphs and title in the list colours.
    EXPECT_EQ(s.text(0, 0, 9), "┌ Items ─");
    // Of the 25 rows the frame takes 0 to 23, which leaves 22 rows for items, and row 24 holds the
    // help line.
    EXPECT_EQ(s.text(23, 0, 3), "└──");
    EXPECT_EQ(s.text(1, 79, 1), "│");
    // attribute takes the column first and then the row, while text takes row, column and a count
    // of cells.
    EXPECT_EQ(s.attribute(0, 0), 0x13);
    EXPECT_EQ(s.attribute(2, 0), 0x17);
    // 0xDA is the code page 437 byte of the corner glyph ┌.
    EXPECT_EQ(s.pcByte(0, 0), 0xDA);
    // Current row in list-select across the inside width, others in list-text.
    EXPECT_EQ(s.attribute(1, 1), 0x20);
    // Columns 0 and 79 are the frame, so 1 and 78 are the two ends of the highlight bar.
    EXPECT_EQ(s.attribute(78, 1), 0x20);
    EXPECT_EQ(s.attribute(1, 2), 0x02);
    EXPECT_EQ(s.text(23, 75, 4), "  1%");
    // The help line with its hotkeys.
    EXPECT_EQ(s.text(24, 0, 15), " Enter-Choose  ");
    // Column 1 is the E of Enter, in the hotkey colour; column 6 is the dash after the key name,
    // in the plain help colour.
    EXPECT_EQ(s.attribute(1, 24), 0x74);
    EXPECT_EQ(s.attribute(6, 24), 0x70);
    EXPECT_EQ(s.text(24, 71, 8), "Esc-Exit");

    s.press("Down");
    ASSERT_TRUE(s.waitQuiet());
    EXPECT_EQ(s.attribute(1, 1), 0x02);
    EXPECT_EQ(s.attribute(1, 2), 0x20);
    EXPECT_TRUE(s.cursor().visible);
    EXPECT_EQ(s.cursor().row, 2);
    EXPECT_EQ(s.cursor().column, 2);

    s.press("PgDn");
    ASSERT_TRUE(s.waitForText("Item 021"));
    ASSERT_TRUE(s.waitQuiet());
    EXPECT_EQ(s.attribute(1, 22), 0x20); // index 21 on the bottom row
    // The lower-case text must find Item 040, the first of the 60 items that begins with it when
    // case is ignored.
    s.type("item 04");
    ASSERT_TRUE(s.waitForRowText(1, "Item 040"));
    ASSERT_TRUE(s.waitQuiet());
    EXPECT_EQ(s.text(1, 1, 9), " Item 040");
    // The item text starts in column 2 and seven characters were typed, so the cursor stands in
    // column 9, on the last 0 of Item 040.
    EXPECT_EQ(s.cursor().column, 1 + 7 + 1);

    s.press("Enter");
    ASSERT_TRUE(s.waitExit());
    EXPECT_EQ(s.exitStatus(), 0);
    EXPECT_NE(s.errorOutput().find("chosen: Item 040"), std::string::npos) << s.errorOutput();
    EXPECT_FALSE(s.alternateScreen()); // the terminal is given back
    EXPECT_TRUE(s.cursor().visible);
}

TEST(ToolkitList, OneDownSendsOnlyWhatChanged) {
    Sandbox sandbox;
    TerminalSession s;
    startDemo(s, sandbox, {"list", "60"});
    // Item 021 is the last one that fits, on row 22, so its arrival means the first paint has
    // reached the bottom of the list.
    ASSERT_TRUE(s.waitForText("Item 021"));
    ASSERT_TRUE(s.waitQuiet());
    uint64_t full = s.bytesReceived();
    s.press("Down");
    ASSERT_TRUE(s.waitQuiet());
    uint64_t down = s.bytesReceived() - full;
    std::printf("first paint: %llu bytes, one Down: %llu bytes\n", (unsigned long long)full,
                (unsigned long long)down);
    // The allowance is the share of two rows out of 25, for the row that loses the highlight and
    // the row that gains it. With a first paint of 5000 bytes, one Down may cost at most 400.
    EXPECT_LT(down, 2 * full / 25 + 1);
    s.press("Esc");
    ASSERT_TRUE(s.waitExit());
}

TEST(ToolkitList, F1ArrivesAsItsCodeAndTheNoticeRestoresTheList) {
    Sandbox sandbox;
    TerminalSession s;
    startDemo(s, sandbox, {"list", "5"});
    ASSERT_TRUE(s.waitForText("Item 004"));
    std::string before = s.screenText();
    s.press("F1");
    ASSERT_TRUE(s.waitForText("Help was asked for"));
    ASSERT_TRUE(s.waitForText(" OK "));
    // The notice: centred, 22 wide inside, in the form colours with the OK button active.
    EXPECT_EQ(s.text(11, 29, 22), "  Help was asked for  ");
    EXPECT_EQ(s.attribute(31, 11), 0x17);
    // Four cells from column 38 leave 38 free on either side of the 80.
    EXPECT_EQ(s.text(13, 38, 4), " OK ");
    EXPECT_EQ(s.attribute(38, 13), 0x30);
    // The corner of the notice is at column 28, row 9: 22 cells inside and two of frame make 24,
    // with 28 columns left on each side.
    EXPECT_EQ(s.attribute(28, 9), 0x13);
    s.press("x");
    ASSERT_TRUE(s.waitForGone("Help was asked for"));
    ASSERT_TRUE(s.waitQuiet());
    // The text under the notice must come back exactly as it was in the snapshot taken before F1.
    EXPECT_EQ(s.screenText(), before);
    s.press("Esc");
    ASSERT_TRUE(s.waitExit());
    EXPECT_NE(s.errorOutput().find("chosen: none"), std::string::npos);
}

TEST(ToolkitList, AResizeRepaintsWithoutCrashing) {
    Sandbox sandbox;
    TerminalSession s;
    startDemo(s, sandbox, {"list", "60"});
    ASSERT_TRUE(s.waitForText("Item 021"));
    s.resize(100, 30);
    s.press("Down");
    ASSERT_TRUE(s.waitQuiet());
    EXPECT_EQ(s.text(0, 0, 9), "┌ Items ─");
    // The list stays 80 columns wide on the larger terminal, so columns 80 to 99 must be blank.
    EXPECT_EQ(s.text(1, 80, 20), std::string(20, ' '));
    EXPECT_EQ(s.attribute(1, 2), 0x20);
    s.resize(60, 20);
    s.press("Down");
    ASSERT_TRUE(s.waitQuiet());
    // Below the minimum size the program keeps running and still shows the left part of the rows.
    EXPECT_EQ(s.text(3, 0, 10), "│ Item 002");
    s.resize(80, 25);
    s.press("Up");
    ASSERT_TRUE(s.waitQuiet());
    EXPECT_EQ(s.text(23, 0, 3), "└──");
    // Two Downs and one Up leave the highlight on index 1, which is row 2.
    EXPECT_EQ(s.attribute(1, 2), 0x20);
    EXPECT_EQ(s.text(24, 71, 8), "Esc-Exit");
    s.press("Esc");
    ASSERT_TRUE(s.waitExit());
    EXPECT_EQ(s.exitStatus(), 0);
}

TEST(ToolkitList, MonochromeWithNoColor) {
    Sandbox sandbox;
    TerminalSession s;
    startDemo(s, sandbox, {"list", "5"}, 80, 25, {{"NO_COLOR", "1"}});
    ASSERT_TRUE(s.waitForText("Item 004"));
    ASSERT_TRUE(s.waitQuiet());
    // Without colour the highlight is reverse video, 0x70, and the other rows are the normal 0x07.
    EXPECT_EQ(s.attribute(1, 1), 0x70);
    EXPECT_EQ(s.attribute(1, 2), 0x07);
    s.press("Esc");
    ASSERT_TRUE(s.waitExit());
}

TEST(ToolkitList, AsciiStandInsOutsideUtf8) {
    Sandbox sandbox;
    TerminalSession s;
    startDemo(s, sandbox, {"list", "5"}, 80, 25, {{"LANG", "C"}});
    ASSERT_TRUE(s.waitForText("Item 004"));
    ASSERT_TRUE(s.waitQuiet());
    EXPECT_EQ(s.text(0, 0, 9), "+ Items -");
    EXPECT_EQ(s.text(1, 79, 1), "|");
    s.press("Esc");
    ASSERT_TRUE(s.waitExit());
}

TEST(ToolkitList, TooSmallTerminalIsRefused) {
    Sandbox sandbox;
    TerminalSession s;
    // The 24 rows are enough and the width is one column short, so the width alone causes the
    // refusal.
    startDemo(s, sandbox, {"list"}, 79, 24);
    ASSERT_TRUE(s.waitExit());
    EXPECT_EQ(s.exitStatus(), 1);
    EXPECT_NE(s.errorOutput().find("at least 80 by 24"), std::string::npos) << s.errorOutput();
    // The refusal must come before anything is drawn: the message is in the error output and the
    // terminal has received no byte.
    EXPECT_EQ(s.bytesReceived(), 0u);
}
} // namespace
