/*
 * Runs the demo in its keys mode, presses keys in a harness terminal and checks the codes it shows
 * on row 2 as a running number and a hex value. The tests wait for the prompt before sending
 * anything, and end with X and a wait for the exit, after which exit status and error output are
 * read.
 */
#include "toolkit_support.h"

namespace {
// Each named key typed into the real terminal arrives as its code.
TEST(ToolkitKeys, NamedKeysArriveAsTheirCodes) {
    harness::Sandbox sandbox;
    harness::TerminalSession s;
    startDemo(s, sandbox, {"keys"});
    ASSERT_TRUE(s.waitForText("Press keys"));
    const std::pair<const char*, const char*> keys[] = {
        {"F1", "0x13B"},
        {"Alt-m", "0x132"},
        {"Alt-F", "0x121"},
        {"Shift-Tab", "0x10F"},
        {"Up", "0x148"},
        {"Down", "0x150"},
        {"Left", "0x14B"},
        {"Right", "0x14D"},
        {"PgUp", "0x149"},
        {"PgDn", "0x151"},
        {"Home", "0x147"},
        {"End", "0x14F"},
        {"Ins", "0x152"},
        {"Del", "0x153"},
        {"Ctrl-End", "0x175"},
        {"Enter", "0x00D"},
        {"Backspace", "0x008"},
        {"Tab", "0x009"},
        {"Esc", "0x01B"},
        {"Pad-Plus", "0x1FF"},
        {"+", "0x02B"},
        {"a", "0x061"},
        // Characters beyond ASCII from a UTF-8 terminal: KEY_UNICODE (0x200000) + the scalar.
        {"é", "0x2000E9"},
        {"中", "0x204E2D"},
        {"😀", "0x21F600"},
    };
    int n = 0;
    for (const auto& [name, code] : keys) {
        s.press(name);
        // The running number goes up once per press, so the third key, Alt-F, must show as key 2:
        // 0x121. A press that arrived as two keys would shift the numbers after it.
        std::string expect = "key " + std::to_string(n++) + ": " + code;
        EXPECT_TRUE(s.waitForRowText(2, expect, 5000)) << name << " gave " << s.rowText(2);
    }
    s.press("X");
    ASSERT_TRUE(s.waitExit());
    EXPECT_EQ(s.exitStatus(), 0);
}

TEST(ToolkitKeys, EightBitKeysOutsideAUtf8LocaleAreTheirPcBytes) {
    harness::Sandbox sandbox;
    harness::TerminalSession s;
    startDemo(s, sandbox, {"keys"}, 80, 25, {{"LANG", "C"}});
    ASSERT_TRUE(s.waitForText("Press keys"));
    // A lone 0xE9 is é in Latin-1 and an incomplete sequence in UTF-8; the expected 0x82 is é in
    // code page 437.
    s.send("\xE9");
    EXPECT_TRUE(s.waitForRowText(2, "key 0: 0x082", 5000)) << s.rowText(2);
    s.press("X");
    ASSERT_TRUE(s.waitExit());
    EXPECT_EQ(s.exitStatus(), 0);
}

TEST(ToolkitKeys, EscThenALetterAreTwoKeys) {
    harness::Sandbox sandbox;
    harness::TerminalSession s;
    startDemo(s, sandbox, {"keys"});
    ASSERT_TRUE(s.waitForText("Press keys"));
    s.press("Esc");
    s.press("m");
    // Key 1 proves that Esc was counted as key 0. Joined into Alt-m, the two presses would give a
    // single key, 0x132.
    ASSERT_TRUE(s.waitForRowText(2, "key 1: 0x06D"));
    s.press("X");
    ASSERT_TRUE(s.waitExit());
    EXPECT_NE(s.errorOutput().find("0x01B\n0x06D\n"), std::string::npos) << s.errorOutput();
}
} // namespace
