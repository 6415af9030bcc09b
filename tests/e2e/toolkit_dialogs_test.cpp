/*
 * Runs the toolkit's demo program in a terminal session and drives one dialog per test, chosen by
 * the argument given to startDemo: a form, a menu, message boxes or a file viewer. Each test waits
 * for a known text, and for the screen to go quiet before it reads cells and colours. Keys are
 * then sent, and once the program has exited, the lines it wrote to its error output show what the
 * dialog returned. Every test has its own sandbox and session, so none depends on another.
 */
#include <fstream>

#include "toolkit_support.h"

namespace {
using harness::Sandbox;
using harness::TerminalSession;

TEST(ToolkitForm, EditsFieldsAndStoresOnAccept) {
    Sandbox sandbox;
    TerminalSession s;
    startDemo(s, sandbox, {"form"});
    ASSERT_TRUE(s.waitForText("Group: alt.test"));
    ASSERT_TRUE(s.waitQuiet());
    // Form colours: frame, title, prompt, active and inactive fields.
    EXPECT_EQ(s.text(7, 14, 10), "┌ Options ");
    EXPECT_EQ(s.attribute(14, 7), 0x13);
    EXPECT_EQ(s.attribute(17, 9), 0x17);
    EXPECT_EQ(s.attribute(23, 9), 0x30);
    EXPECT_EQ(s.attribute(23, 10), 0x1B);
    EXPECT_EQ(s.text(13, 16, 12), "( ) Subject ");
    EXPECT_EQ(s.text(14, 16, 11), "(*) Author ");
    EXPECT_EQ(s.cursor().row, 9);
    EXPECT_EQ(s.cursor().column, 23);
    // End keeps the old text, so ".x" is appended. Typing straight into a field replaces its
    // content instead, as 42 does with the count 1234.
    s.press("End");
    s.type(".x");
    s.press("Tab");
    s.type("42");
    s.press("Tab");
    // The letter sets the answer and also moves on to the choice, so no Tab follows. Two Downs
    // then take the choice from 1 to 3.
    s.type("y");
    s.press("Down");
    s.press("Down");
    s.press("Enter");
    ASSERT_TRUE(s.waitExit());
    EXPECT_NE(s.errorOutput().find("accepted 1 name 'alt.test.x' count 42 subscribe 1 choice 3"),
              std::string::npos)
        << s.errorOutput();
}

TEST(ToolkitForm, EscLeavesEveryVariableAlone) {
    Sandbox sandbox;
    TerminalSession s;
    startDemo(s, sandbox, {"form"});
    ASSERT_TRUE(s.waitForText("Group: alt.test"));
    s.type("xyz");
    s.press("Tab");
    s.type("7");
    // Going back shows that the form keeps the edit while it is open, yet Esc must still report
    // the values it started with.
    s.press("Shift-Tab");
    ASSERT_TRUE(s.waitForText("Group: xyz"));
    s.press("Esc");
    ASSERT_TRUE(s.waitExit());
    EXPECT_NE(s.errorOutput().find("accepted 0 name 'alt.test' count 1234 subscribe 0 choice 1"),
              std::string::npos)
        << s.errorOutput();
}

TEST(ToolkitMenu, HotkeysAndArrowsRunTheActions) {
    Sandbox sandbox;
    TerminalSession s;
    startDemo(s, sandbox, {"menu"});
    ASSERT_TRUE(s.waitForText("Check spelling"));
    ASSERT_TRUE(s.waitQuiet());
    EXPECT_EQ(s.text(0, 0, 18), "┌────────────────┐");
    EXPECT_EQ(s.text(1, 1, 16), " Abort          ");
    EXPECT_EQ(s.attribute(1, 1), 0x20); // selected
    EXPECT_EQ(s.attribute(2, 1), 0x24); // selected hotkey
    EXPECT_EQ(s.attribute(2, 2), 0x74); // hotkey C
    EXPECT_EQ(s.attribute(3, 2), 0x70);
    EXPECT_EQ(s.attribute(0, 0), 0x70);
    // The hotkey runs its action and also moves the selection to Check, which is why the first Up
    // reaches Abort. The second wraps round to Send in row 4.
    s.press("c"); // stays open
    s.press("x"); // nothing
    s.press("Up");
    s.press("Up"); // from Check to Abort to Send
    ASSERT_TRUE(s.waitQuiet());
    EXPECT_EQ(s.attribute(1, 4), 0x20);
    s.press("Enter");
    ASSERT_TRUE(s.waitExit());
    EXPECT_EQ(s.errorOutput(), "action: check\naction: send\nmenu closed\n");
}

TEST(ToolkitMessages, ErrorBoxQuestionAndNotice) {
    Sandbox sandbox;
    TerminalSession s;
    startDemo(s, sandbox, {"messages"});
    ASSERT_TRUE(s.waitForText(" Error "));
    ASSERT_TRUE(s.waitQuiet());
    // x 15, y 10, 50 wide: frame from column 14, the text from column 16 and on to row 12.
    EXPECT_EQ(s.text(9, 14, 8), "┌ Error ");
    // The text has columns 16 to 64 on its first line, 49 characters, then breaks inside a word
    // and goes on from column 15.
    EXPECT_EQ(s.text(11, 16, 49), "Cannot write file /a/rather/long/path/to/some/fol");
    EXPECT_EQ(s.text(12, 15, 16), "der/that/wraps.t");
    EXPECT_EQ(s.attribute(16, 11), 0x4F);
    s.press("Space");
    ASSERT_TRUE(s.waitForText("Delete folder? No "));
    // Space switches the answer from No to Yes, and Enter accepts the one shown.
    s.press("Space");
    ASSERT_TRUE(s.waitForText("Delete folder? Yes"));
    s.press("Enter");
    ASSERT_TRUE(s.waitForText("No match found"));
    ASSERT_TRUE(s.waitQuiet());
    EXPECT_EQ(s.text(11, 33, 1), "N");
    EXPECT_EQ(s.text(13, 38, 4), " OK ");
    s.press("q");
    ASSERT_TRUE(s.waitExit());
    EXPECT_EQ(s.errorOutput(), "answer: yes\nnotice seen\n");
}

TEST(ToolkitViewer, PagesThroughAFile) {
    Sandbox sandbox;
    std::string text;
    for (int i = 1; i <= 60; ++i)
        text += "line " + std::to_string(i) + "\tcolumn\r\n";
    sandbox.writeFile("view.txt", text);
    TerminalSession s;
    startDemo(s, sandbox, {"viewer", sandbox.path("view.txt")});
    ASSERT_TRUE(s.waitForText("line 23"));
    ASSERT_TRUE(s.waitQuiet());
    EXPECT_EQ(s.text(1, 1, 16), "line 1  column  ");
    EXPECT_EQ(s.text(0, 0, 1), "┌");
    EXPECT_EQ(s.text(24, 0, 1), "└");
    EXPECT_FALSE(s.cursor().visible);
    s.press("PgDn");
    ASSERT_TRUE(s.waitForText("line 46"));
    EXPECT_EQ(s.text(1, 1, 8), "line 24 ");
    s.press("End");
    ASSERT_TRUE(s.waitForRowText(23, "line 60"));
    EXPECT_EQ(s.text(24, 75, 4), "100%");
    s.press("Right");
    ASSERT_TRUE(s.waitForRowText(23, "│column "));
    EXPECT_EQ(s.text(22, 1, 8), "column  ");
    s.press("Home");
    ASSERT_TRUE(s.waitForRowText(1, "line 1 "));
    s.press("Esc");
    ASSERT_TRUE(s.waitExit());
    EXPECT_EQ(s.errorOutput(), "viewer closed\n");
}
} // namespace
