/*
 * Runs the dialogs and the popup menu on a headless console with scripted keys, then compares
 * screen cells, answers and action counts. A dialog is off the screen again by the time its call
 * returns, so its look has to be captured while it waits: the probe backend copies the cells at
 * each key read, and the drawing checks use that copy. Keys must be pushed before the dialog runs,
 * and the copy that remains is the one from its last read.
 */
#include "ui/dialogs.h"

#include "foundation/utf8.h"
#include "screen_fixture.h"
#include "ui/keys.h"
#include "ui/menu.h"

namespace {
using DialogsTest = ScreenTest;

// Enter alone answers no, so in the blank case the blank must have switched the choice to yes
// before Enter took it. The letters and Esc end the dialog without an Enter.
TEST_F(DialogsTest, AskYesNoAnswers) {
    struct {
        std::vector<int> keys;
        bool yes;
    } cases[] = {
        {{KEY_ENTER}, false}, {{'y'}, true},  {{' ', KEY_ENTER}, true},
        {{KEY_ESC}, false},   {{'N'}, false},
    };
    for (const auto& c : cases) {
        for (int key : c.keys)
            keys->pushKeys({key});
        EXPECT_EQ(askYesNo("Delete folder?"), c.yes);
        EXPECT_EQ(keys->pendingKeys(), 0);
        EXPECT_EQ(row(12), std::string(80, ' ')); // hidden again
    }
}

// A field-less look at a dialog while it waits: the key script's last read happens there.
class ScreenProbe : public HeadlessBackend {
  public:
    // The copy is made before the base class hands out the key, because the dialog may hide itself
    // once it has it. Each read overwrites the copy of the one before.
    int waitKey() override {
        snapshot = screenCells();
        return HeadlessBackend::waitKey();
    }
    CellGrid snapshot;
};

class ProbedDialogs : public ScreenTest {
  protected:
    void SetUp() override {
        auto backend = std::make_unique<ScreenProbe>();
        // Taken before the move, since backend is null afterwards. The tests script their keys
        // through this pointer.
        probe = backend.get();
        startConsole(std::move(backend));
        theScreen.setAttribute(WINDOW_TEXT);
        theScreen.clear();
    }
    // Covers the columns from up to but not including to: at(9, 30, 50) gives 20 cells. The row
    // comes first here, while attrAt() and the snapshot take the column first.
    std::string at(int r, int from, int to) {
        std::string text;
        for (int c = from; c < to; ++c)
            text += char(cellByte(probe->snapshot.at(c, r)));
        return text;
    }
    uint8_t attrAt(int c, int r) { return probe->snapshot.at(c, r).attribute; }
    ScreenProbe* probe = nullptr;
};

TEST_F(ProbedDialogs, NoticeGeometry) {
    showNotice("No match found");
    // 18 inside, centred: frame from column 30, inside 31..48, rows 10..13.
    EXPECT_EQ(at(9, 30, 50), "\xDA" + std::string(18, '\xC4') + "\xBF");
    // Fourteen characters and two blanks on either side give the 18 cells, and (80 - 18) / 2 = 31
    // is the first of them.
    EXPECT_EQ(at(11, 31, 49), "  No match found  ");
    EXPECT_EQ(at(13, 31, 49), "        OK        ");
    EXPECT_EQ(attrAt(38, 13), 0x30); // " OK " from the eighth column
    EXPECT_EQ(attrAt(37, 13), 0x17);
    EXPECT_EQ(attrAt(30, 9), 0x13);
    // row() reads the live screen, not the snapshot, so this checks that the notice has been
    // removed.
    EXPECT_EQ(row(11), std::string(80, ' '));
}

TEST_F(ProbedDialogs, MessageBoxWrapsLongTexts) {
    std::string text(60, 'e');
    // The two letters mark the line break. The first line runs from column 16 to 64, 49
    // characters, so L at index 48 ends it and N at index 49 opens the second line, one column
    // further left.
    text[48] = 'L';
    text[49] = 'N';
    showError("%s", text.c_str());
    EXPECT_EQ(at(9, 14, 23), "\xDA Error \xC4");
    EXPECT_EQ(at(11, 16, 65), std::string(48, 'e') + "L");
    EXPECT_EQ(at(12, 15, 26), "N" + std::string(10, 'e'));
    EXPECT_EQ(attrAt(16, 11), 0x4F);
    EXPECT_EQ(attrAt(14, 9), 0x4F);
    EXPECT_FALSE(theMessageBox.isShown());
    showWarning("Disk %d is full", 3);
    EXPECT_EQ(at(9, 14, 24), "\xDA Warning ");
    EXPECT_EQ(at(11, 16, 32), "Disk 3 is full  ");
    // The longer error before this one filled these cells, so nothing of it may remain under a
    // shorter text.
    EXPECT_EQ(at(12, 15, 20), "     ");
    // Of the 120 characters 79 are shown, 49 on the first line and 30 on the second, which leaves
    // column 45 blank.
    showError("%s", std::string(120, 'z').c_str());
    EXPECT_EQ(at(12, 15, 45), std::string(30, 'z'));
    EXPECT_EQ(at(12, 45, 46), " ");
}

// A file name the user typed or a message gave reaches the error box and notices as UTF-8:
// drawn by character, measured by cells, cut between characters.
TEST_F(ProbedDialogs, Utf8TextInNoticesAndErrors) {
    // A wide character takes two cells; skipping the tail cell makes it appear once in the
    // collected text.
    auto shown = [&](int r, int from, int to) {
        std::string text;
        for (int c = from; c < to; ++c)
            if (probe->snapshot.at(c, r).part != CellPart::Tail)
                appendUtf8(text, probe->snapshot.at(c, r).character);
        return text;
    };
    // The literal is split because a hex escape takes in all hex digits that follow, and the e
    // would become part of it.
    showNotice("Gr\xC3\xBC\xC3\x9F"
               "e \xE6\x97\xA5\xE6\x9C\xAC");
    // Ten cells, 14 inside: frame from column 32, inside 33..46.
    EXPECT_EQ(at(9, 32, 33), "\xDA");
    EXPECT_EQ(at(9, 47, 48), "\xBF");
    EXPECT_EQ(shown(11, 33, 47), "  Gr\xC3\xBC\xC3\x9F"
                                 "e \xE6\x97\xA5\xE6\x9C\xAC  ");

    showError("Cannot write file %s", "/x/Gr\xC3\xBC\xC3\x9F"
                                      "e.txt");
    EXPECT_EQ(shown(11, 16, 46), "Cannot write file /x/Gr\xC3\xBC\xC3\x9F"
                                 "e.txt");
    // 8-bit text that is not UTF-8 keeps its PC glyphs, byte by byte.
    showError("Cannot write file %s", "/x/Gr\x81\xE1"
                                      "e");
    EXPECT_EQ(at(11, 37, 43), "Gr\x81\xE1"
                              "e ");
    // Forty wide characters: the box shows 79 cells, so the fortieth is left out whole.
    std::string wide;
    for (int i = 0; i < 40; ++i)
        wide += "\xE6\x97\xA5";
    showError("%s", wide.c_str());
    // The 49 cells of the first line hold 24 wide characters of three bytes each, with one cell
    // left over. The second line takes 15 more, 39 in all.
    EXPECT_EQ(shown(11, 16, 64), wide.substr(0, 24 * 3));
    EXPECT_EQ(shown(12, 15, 46), wide.substr(0, 15 * 3) + " ");
}

// Menu actions are plain functions that get only the menu, so they report through these counters,
// which a test must reset before it runs a menu.
int sent = 0, checked = 0;
void onSend(Menu& menu) {
    ++sent;
    closeMenu(menu);
}
void onCheck(Menu&) {
    ++checked;
}

// The tilde marks the letter after it as the hotkey. Edit has no action, which lets a test choose
// an item that does nothing.
const MenuItemSpec composeMenu[] = {
    {"~Abort", closeMenu, 0, 0},
    {"~Check spelling", onCheck, 0, 0},
    {"~Edit", nullptr, 0, 0},
    {"~Send", onSend, 0, 0},
};

TEST_F(ProbedDialogs, MenuHotkeysAndSelection) {
    struct {
        std::vector<int> keys;
        int sent, checked;
    } cases[] = {
        {{'s'}, 1, 0},
        {{'S'}, 1, 0},
        {{'x', 'c', 'c', KEY_ESC}, 0, 2},
        {{KEY_UP, KEY_ENTER}, 1, 0}, // Up on Abort selects Send
        {{' ', KEY_DOWN, KEY_DOWN, KEY_ENTER}, 1, 0},
        {{KEY_BACKSPACE, KEY_BACKSPACE, KEY_BACKSPACE, KEY_ENTER, KEY_ESC}, 0, 1},
        {{'e', KEY_ESC}, 0, 0},
        {{KEY_ENTER}, 0, 0}, // Abort closes
        {{0x1FF, 0x82, KEY_ESC}, 0, 0},
    };
    // A new menu per case starts on Abort again. Blank moves like Down, so blank, Down, Down goes
    // 0, 1, 2, 3 to Send; three Backspaces go up through 3 and 2 to 1, Check. An action that does
    // not close the menu leaves it reading, hence the Esc that ends those scripts.
    for (const auto& c : cases) {
        sent = checked = 0;
        PopupMenu menu(theScreen, 1, 1, 4, composeMenu);
        for (int key : c.keys)
            probe->pushKeys({key});
        menu.run();
        EXPECT_EQ(sent, c.sent);
        EXPECT_EQ(checked, c.checked);
        EXPECT_EQ(probe->pendingKeys(), 0);
        EXPECT_EQ(probe->overruns(), 0);
        EXPECT_FALSE(menu.isShown());
    }
}

TEST_F(ProbedDialogs, MenuDrawing) {
    PopupMenu menu(theScreen, 1, 1, 4, composeMenu);
    // The longest label has 14 characters, and a blank on either side makes 16.
    EXPECT_EQ(menu.width(), 16);
    EXPECT_EQ(menu.item(1).head, "");
    EXPECT_EQ(menu.item(1).tail, "Check spelling");
    EXPECT_EQ(menu.item(1).hotkey, 'C');
    probe->pushKeys({KEY_DOWN, KEY_ESC});
    menu.run();
    // The last snapshot: Check selected.
    EXPECT_EQ(at(0, 0, 18), "\xDA" + std::string(16, '\xC4') + "\xBF");
    EXPECT_EQ(at(2, 1, 17), " Check spelling ");
    EXPECT_EQ(attrAt(1, 2), 0x20);
    // Column 2 holds the C, the hotkey letter, which has its own colour within the selected bar as
    // in the unselected row above.
    EXPECT_EQ(attrAt(2, 2), 0x24);
    EXPECT_EQ(attrAt(3, 2), 0x20);
    EXPECT_EQ(attrAt(16, 2), 0x20);
    EXPECT_EQ(attrAt(2, 1), 0x74);
    EXPECT_EQ(attrAt(3, 1), 0x70);
    EXPECT_EQ(attrAt(0, 0), 0x70);
}

TEST_F(ProbedDialogs, ALabelWithoutHotkeyIsShownWhole) {
    static const MenuItemSpec plain[] = {{"Plain entry", nullptr, 0, 0},
                                         {"~Quit", closeMenu, 0, 0}};
    PopupMenu menu(theScreen, 1, 1, 2, plain);
    EXPECT_EQ(menu.item(0).hotkey, 0);
    EXPECT_EQ(menu.item(0).head, "Plain entry");
    // With no hotkey in the label, p must not choose the entry; the menu stays open until Esc.
    probe->pushKeys({'p', KEY_ESC});
    menu.run();
    EXPECT_EQ(at(1, 1, 14), " Plain entry ");
    EXPECT_EQ(attrAt(2, 1), 0x20);
}

TEST_F(ProbedDialogs, AnActionThatStaysLeavesTheSameItemSelected) {
    PopupMenu menu(theScreen, 1, 1, 4, composeMenu);
    checked = 0;
    probe->pushKeys({'c', KEY_ESC});
    menu.run();
    // The hotkey moved the selection from Abort to Check, and it stays there after the action
    // returns.
    EXPECT_EQ(menu.selected(), 1);
    EXPECT_EQ(checked, 1);
}
} // namespace
