/*
 * Sends keys to a ListWindow and reads back the cells it drew on a headless screen, along with its
 * current index, row and search prefix. Except where chooseFromList() does the whole job, a test
 * fills a container, opens a window on it, and calls show() and goToFirst() before the first key.
 * Movement keys move the selection and scroll the page, while typed characters build a prefix that
 * selects a matching member. A window placed at 1, 1 has its first inside cell there and its frame
 * around it, so list row r is screen row r + 1.
 */
#include "ui/list_window.h"

#include "foundation/array.h"
#include "foundation/list.h"
#include "screen_fixture.h"
#include "ui/keys.h"

namespace {
class ListWindowTest : public ScreenTest {
  protected:
    // Names are numbered from item 00, so the text found on a row tells which index was drawn
    // there.
    void fill(Container& container, int count) {
        for (int i = 0; i < count; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "item %02d", i);
            container.add(*new NamedItem(name));
        }
    }
    // The row text of the window's inside row r (0-based), window at x 1, y 1.
    std::string listRow(int r) { return row(1 + r, 1, 11); }
};

struct Step {
    int key;
    // The expected state after the key. The member on the top row is index - row.
    int index, row;
};

TEST_F(ListWindowTest, PagingFollowsTheRowRules) {
    List members;
    fill(members, 50);
    ListWindow list(theScreen, 1, 1, 30, 20, members);
    list.show();
    list.goToFirst();
    // With 20 rows, PgDn from the top row selects the bottom row of the same page, index 19; from
    // the bottom row it goes on a whole page, to 39. PgUp mirrors this: from 49 it first goes to
    // the top of the page 30..49, then to 10. Up on the top row scrolls by one and stays on row 0.
    // At either end of the list the keys change nothing.
    const Step steps[] = {
        {KEY_PGDN, 19, 19}, {KEY_PGDN, 39, 19}, {KEY_END, 49, 19}, {KEY_PGUP, 30, 0},
        {KEY_PGUP, 10, 0},  {KEY_UP, 9, 0},     {KEY_DOWN, 10, 1}, {KEY_HOME, 0, 0},
        {KEY_UP, 0, 0},     {KEY_PGUP, 0, 0},   {KEY_END, 49, 19}, {KEY_DOWN, 49, 19},
        {KEY_PGDN, 49, 19},
    };
    for (const Step& s : steps) {
        list.handleKey(s.key);
        EXPECT_EQ(list.currentIndex(), s.index) << std::hex << s.key;
        EXPECT_EQ(list.currentRow(), s.row) << std::hex << s.key;
        char expect[16];
        std::snprintf(expect, sizeof expect, "item %02d", s.index);
        // Starts at column 2 because column 1 holds the blank before the text.
        EXPECT_EQ(row(1 + s.row, 2, 9), expect);
        // 0x20 is the highlight of the selected row; other rows have 0x02.
        EXPECT_EQ(attr(1, 1 + s.row), 0x20);
    }
}

TEST_F(ListWindowTest, DownOnTheBottomRowScrollsByOne) {
    Array members;
    fill(members, 30);
    ListWindow list(theScreen, 1, 1, 30, 5, members);
    list.show();
    list.goToFirst();
    // Four steps reach row 4, the last of the five, without scrolling.
    for (int i = 0; i < 4; ++i)
        list.handleKey(KEY_DOWN);
    EXPECT_EQ(listRow(0), " item 00  ");
    list.handleKey(KEY_DOWN);
    EXPECT_EQ(listRow(0), " item 01  ");
    EXPECT_EQ(listRow(4), " item 05  ");
    EXPECT_EQ(attr(1, 5), 0x20);
    // Item 04 has moved up to this row and must have lost its highlight.
    EXPECT_EQ(attr(1, 4), 0x02);
    // The bottom frame shows the position counted from one: item 05 is the sixth of 30, and 6 *
    // 100 / 30 is 20.
    EXPECT_EQ(row(6, 27, 31), " 20%");
}

TEST_F(ListWindowTest, RowsAreHighlightedAcrossTheWholeWidthAndCut) {
    List members;
    members.add(*new NamedItem(std::string(79, 'w')));
    members.add(*new NamedItem("short"));
    ListWindow list(theScreen, 1, 1, 10, 4, members);
    list.show();
    list.goToFirst();
    // The blank and nine letters fill the ten inside columns. The frame in column 11 must survive
    // the 79-character text.
    EXPECT_EQ(row(1, 1, 12), " wwwwwwwww\xB3");
    for (int c = 1; c < 11; ++c)
        EXPECT_EQ(attr(c, 1), 0x20);
    EXPECT_EQ(attr(1, 2), 0x02);
    // Rows below the last member are blanked.
    EXPECT_EQ(row(3, 1, 11), std::string(10, ' '));
    EXPECT_EQ(row(5, 7, 11), " 50%");
    EXPECT_EQ(attr(7, 5), 0x17);
    EXPECT_EQ(attr(0, 1), 0x13);
}

TEST_F(ListWindowTest, AnEmptyListClearsEveryRowAndIgnoresMovement) {
    List members;
    ListWindow list(theScreen, 1, 1, 30, 5, members);
    list.show();
    list.goToFirst();
    // The casts are needed because a braced list in a range for must have a single element type,
    // and 'a' is a char.
    for (int key :
         {int(KEY_UP), int(KEY_DOWN), int(KEY_PGUP), int(KEY_PGDN), int(KEY_END), int('a')}) {
        list.handleKey(key);
        EXPECT_EQ(list.currentIndex(), 0);
        EXPECT_EQ(list.currentRow(), 0);
        // With no member to return, currentMember() gives an object for which isNull() is true.
        EXPECT_TRUE(isNull(list.currentMember()));
    }
    // No position is shown, not even 0%, as there is no count to divide by.
    EXPECT_EQ(row(6, 27, 31), "    ");
    EXPECT_EQ(listRow(0), std::string(10, ' '));
}

// The prefix keeps the case that was typed, but matching ignores it. A character that fits neither
// after the prefix nor as a new prefix is dropped, as the x is here.
TEST_F(ListWindowTest, TypeAheadFindsByPrefixIgnoringCase) {
    List members;
    for (const char* name : {"alt.test", "comp.lang.c", "news.answers", "NEWS.groups", "rec.arts"})
        members.add(*new NamedItem(name));
    ListWindow list(theScreen, 1, 1, 30, 3, members);
    list.show();
    list.goToFirst();
    list.handleKey('N');
    list.handleKey('e');
    EXPECT_EQ(list.currentIndex(), 2);
    // The match is put on the top row even though index 2 was already visible on row 2 of this
    // three-row window.
    EXPECT_EQ(list.currentRow(), 0);
    EXPECT_EQ(listRow(0), " news.answ");
    EXPECT_STREQ(list.searchPrefix(), "Ne");
    list.handleKey('w');
    list.handleKey('s');
    list.handleKey('.');
    list.handleKey('g');
    EXPECT_EQ(list.currentIndex(), 3);
    list.handleKey('x'); // matches nothing: dropped, selection stays
    EXPECT_STREQ(list.searchPrefix(), "News.g");
    EXPECT_EQ(list.currentIndex(), 3);
    list.handleKey(KEY_UP); // the prefix stays while moving
    EXPECT_STREQ(list.searchPrefix(), "News.g");
    presentScreen();
    EXPECT_EQ(keys->lastCursor().row, 1);
    // The text starts in column 2, after the blank, and 2 + 6 is 8.
    EXPECT_EQ(keys->lastCursor().column, 8); // just after the matched six characters
    EXPECT_TRUE(keys->lastCursor().visible);
}

// Each row: a key, then the member and the prefix it leaves.
struct TypeAheadStep {
    int key;
    int index;
    const char* prefix;
};

// Each character is first tried at the end of the old prefix, wherever the cursor has gone since,
// and then alone as a new prefix. If both fail, prefix and selection stay. The search also reaches
// members above the selection: 'a' typed on index 2 finds index 0.
TEST_F(ListWindowTest, TypeAheadFindsAgainAfterTheCursorMoved) {
    List members;
    for (const char* name : {"alt.test", "comp.lang.c", "news.answers", "rec.arts", "rec.autos"})
        members.add(*new NamedItem(name));
    ListWindow list(theScreen, 1, 1, 30, 3, members);
    list.show();
    list.goToFirst();
    const TypeAheadStep steps[] = {
        {'c', 1, "c"},
        {KEY_DOWN, 2, "c"},
        {'r', 3, "r"},  // "cr" matches nothing: a new
                        // prefix
        {'e', 3, "re"}, // which then grows as before
        {'c', 3, "rec"},
        {'.', 3, "rec."},
        {'a', 3, "rec.a"},
        {'u', 4, "rec.au"},
        {KEY_HOME, 0, "rec.au"},
        {'n', 2, "n"},
        {'z', 2, "n"}, // neither "nz" nor "z": dropped
        {'a', 0, "a"},
        {'a', 0, "a"}, // "aa" nothing, "a" again finds the same
    };
    for (const TypeAheadStep& step : steps) {
        list.handleKey(step.key);
        EXPECT_EQ(list.currentIndex(), step.index) << "after key " << step.key;
        EXPECT_STREQ(list.searchPrefix(), step.prefix) << "after key " << step.key;
    }
}

TEST_F(ListWindowTest, BackspaceShortensThePrefix) {
    List members;
    for (const char* name : {"alpha", "beta", "bravo", "charlie"})
        members.add(*new NamedItem(name));
    ListWindow list(theScreen, 1, 1, 30, 10, members);
    list.show();
    list.goToFirst();
    list.handleKey('b');
    list.handleKey('r');
    EXPECT_EQ(list.currentIndex(), 2);
    // Back to "b", whose first match is beta at index 1, so the selection moves up from bravo.
    list.handleKey(KEY_BACKSPACE);
    EXPECT_EQ(list.currentIndex(), 1);
    list.handleKey(KEY_DOWN);
    list.handleKey(KEY_BACKSPACE); // prefix empty now, no move
    EXPECT_STREQ(list.searchPrefix(), "");
    EXPECT_EQ(list.currentIndex(), 2);
    list.handleKey(KEY_BACKSPACE); // ignored
    EXPECT_EQ(list.currentIndex(), 2);
}

TEST_F(ListWindowTest, ThePrefixStopsAt79Characters) {
    List members;
    members.add(*new NamedItem(std::string(79, 'a')));
    ListWindow list(theScreen, 1, 1, 30, 3, members);
    list.show();
    list.goToFirst();
    // The last six keys change nothing. A full prefix also must not start afresh, although "a"
    // alone would match and leave a length of 1.
    for (int i = 0; i < 85; ++i)
        list.handleKey('a');
    EXPECT_EQ(list.prefixLength(), 79);
    // None of these codes counts as typed text, and 127 does not shorten the prefix as
    // KEY_BACKSPACE would.
    for (int key : {0x80, 0x1FF, 0x13B, 9, 127})
        list.handleKey(key);
    EXPECT_EQ(list.prefixLength(), 79);
}

TEST_F(ListWindowTest, ChooseFromList) {
    List members;
    fill(members, 5);
    ListWindow list(theScreen, -1, -1, 30, 5, members);
    // The keys are queued beforehand because chooseFromList() reads them itself and returns only
    // when Enter or Esc ends it.
    keys->pushKeys({KEY_DOWN, KEY_DOWN, KEY_ENTER});
    Object& chosen = list.chooseFromList();
    // printOn() of these items may write up to 80 bytes, including the terminator.
    char text[80];
    EXPECT_STREQ(chosen.printOn(text), "item 02");
    EXPECT_FALSE(list.isShown());
    keys->pushKeys({KEY_DOWN, KEY_ESC});
    // Esc gives the null object, whichever member was selected.
    EXPECT_TRUE(isNull(list.chooseFromList()));
}

TEST_F(ListWindowTest, SetPositionKeepsTheRowRules) {
    Array members;
    fill(members, 40);
    ListWindow list(theScreen, 1, 1, 30, 10, members);
    list.show();
    list.goToFirst();
    list.handleKey(KEY_PGDN);
    list.handleKey(KEY_PGDN); // index 19 on row 9: page 10..19
    ASSERT_EQ(list.currentIndex(), 19);
    // From page 10..19, index 12 is already visible and keeps its place on row 12 - 10 = 2. Index
    // 30 lies below the page and lands on the bottom row, index 2 lies above it and lands on the
    // top row.
    struct {
        int index, row;
    } cases[] = {{12, 2}, {30, 9}, {2, 0}};
    for (const auto& c : cases) {
        Iterator* it = members.makeIterator();
        // The iterator must stand on the member that the index names, because setPosition() is
        // given both.
        for (int i = 0; i < c.index; ++i)
            it->next();
        list.setPosition(it, c.index);
        EXPECT_EQ(list.currentRow(), c.row) << c.index;
        // The row text is read from the screen, so the new position has to be drawn first.
        list.redraw();
        char expect[16];
        std::snprintf(expect, sizeof expect, "item %02d", c.index);
        EXPECT_EQ(row(1 + c.row, 2, 9), expect);
    }
}

TEST_F(ListWindowTest, MonochromeRows) {
    // Switched before the window is built and drawn. TearDown() goes back to the colour table, so
    // other tests are not affected.
    useMonochrome();
    List members;
    fill(members, 3);
    ListWindow list(theScreen, 1, 1, 30, 5, members);
    list.show();
    list.goToFirst();
    EXPECT_EQ(attr(1, 1), 0x70);
    EXPECT_EQ(attr(1, 2), 0x07);
}

TEST_F(ListWindowTest, PaletteChangesShowInLaterRedraws) {
    List members;
    fill(members, 3);
    ListWindow list(theScreen, 1, 1, 30, 5, members);
    list.show();
    list.goToFirst();
    // TearDown() resets the palette pointers but not the entries of the table, so this test has to
    // put the old value back itself.
    uint8_t saved = colourTable[LIST_SELECT];
    colourTable[LIST_SELECT] = 0x4E;
    list.redraw();
    // An EXPECT and not an ASSERT: a failed ASSERT would return at once and skip the restore
    // below.
    EXPECT_EQ(attr(1, 1), 0x4E);
    colourTable[LIST_SELECT] = saved;
}
} // namespace

namespace {
// A member whose row is display text.
class TextItem : public NamedItem, public DisplayRow {
  public:
    // The base class is initialised first and copies text, so moving from it for text_ afterwards
    // is fine.
    TextItem(std::string text, TextKind kind) : NamedItem(text), text_{std::move(text), kind} {}
    DisplayText rowText() const override { return text_; }

  private:
    DisplayText text_;
};

TEST_F(ListWindowTest, Utf8RowsAreCutByDisplayWidth) {
    List members;
    // Ten inside columns: a blank, then nine cells of text.
    members.add(*new TextItem("\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97\xE6\x97\xA5\xE6\x9C\xAC",
                              TextKind::Utf8));
    members.add(*new TextItem("caf\xC3\xA9 cr\xC3\xA8me br\xC3\xBBl\xC3\xA9"
                              "e",
                              TextKind::Utf8));
    // The two bytes of C3 A9 count as two cells here, so the cut comes one letter earlier than if
    // they were read as UTF-8.
    members.add(*new TextItem("caf\xC3\xA9 8-bit", TextKind::PcBytes));
    ListWindow list(theScreen, 1, 1, 10, 4, members);
    list.show();
    list.goToFirst();
    // Four wide characters take eight cells; the fifth would need two and only one is left.
    EXPECT_EQ(rowUtf8(screenCells(), 1, 1, 11),
              " \xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97\xE6\x97\xA5 ");
    EXPECT_EQ(rowUtf8(screenCells(), 2, 1, 11), " caf\xC3\xA9 cr\xC3\xA8m");
    // PC bytes are one cell each, as before.
    EXPECT_EQ(listRow(2), " caf\xC3\xA9 8-b");
    for (int c = 1; c < 11; ++c) {
        // The highlight also covers column 10, the cell left over beside the wide characters.
        EXPECT_EQ(attr(c, 1), (*currentPalette)[LIST_SELECT]) << c;
        EXPECT_EQ(attr(c, 2), (*currentPalette)[LIST_TEXT]) << c;
    }
}

// Type-ahead over rows as they are shown: UTF-8 rows by their characters, PC byte rows by
// their glyphs (0x81 is u with diaeresis), characters typed beyond ASCII as they arrive.
TEST_F(ListWindowTest, TypeAheadMatchesTheShownCharacters) {
    List members;
    members.add(*new TextItem("alpha", TextKind::PcBytes));
    members.add(*new TextItem("Gr\xC3\xBC\xC3\x9F"
                              "e",
                              TextKind::Utf8));
    members.add(*new TextItem("G\xC3\xBCnter", TextKind::Utf8));
    members.add(*new TextItem("\xE6\x97\xA5\xE6\x9C\xAC", TextKind::Utf8));
    members.add(*new TextItem("M\x81ller", TextKind::PcBytes));
    // A plain NamedItem has no display text, and its bytes are matched as PC bytes too.
    members.add(*new NamedItem("Z\x81rich"));
    ListWindow list(theScreen, 1, 1, 20, 3, members);
    list.show();
    list.goToFirst();
    // The prefix is kept as UTF-8 whatever the row holds: a typed U+00FC is stored as C3 BC and
    // still matches the byte 0x81 in the fifth and sixth members.
    const TypeAheadStep steps[] = {
        {'g', 1, "g"},
        {unicodeKey(U'\u00FC'), 2, "g\xC3\xBC"},
        {KEY_BACKSPACE, 1, "g"},
        {'R', 1, "gR"},
        {unicodeKey(U'\u00DC'), 1, "gR"}, // no case folding beyond ASCII
        {unicodeKey(U'\u00FC'), 1, "gR\xC3\xBC"},
        {unicodeKey(U'\u65E5'), 3, "\xE6\x97\xA5"},
        {'m', 4, "m"},
        {unicodeKey(U'\u00FC'), 4, "m\xC3\xBC"},
        {'z', 5, "z"},
        {unicodeKey(U'\u00FC'), 5, "z\xC3\xBC"},
        {0x81, 5, "z\xC3\xBC"}, // a PC byte key types nothing here, as before
    };
    for (const TypeAheadStep& step : steps) {
        list.handleKey(step.key);
        EXPECT_EQ(list.currentIndex(), step.index) << "after key " << step.key;
        EXPECT_STREQ(list.searchPrefix(), step.prefix) << "after key " << step.key;
    }
    // The length counts characters: z and U+00FC are two, though they take three bytes.
    EXPECT_EQ(list.prefixLength(), 2);
    list.handleKey(KEY_HOME);
    // The old prefix with this character added matches nothing, so it becomes a new prefix of one
    // character.
    list.handleKey(unicodeKey(U'\u65E5'));
    presentScreen();
    // The text starts in column 2, and 2 + 2 cells is 4; counting characters would give 3,
    // counting bytes 5.
    EXPECT_EQ(keys->lastCursor().column, 4); // after a character two cells wide
}
} // namespace
