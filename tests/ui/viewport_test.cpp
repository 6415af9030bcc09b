/*
 * Checks how text and attributes written through rectangular areas end up on the shared cell grid,
 * how a rectangle is saved and put back, and how bytes are translated between ISO and PC character
 * sets. An area is given by inclusive screen corners counted from 0, while its cursor counts from
 * 1 inside the area. The helpers row(), attr() and ch() read the screen itself, counted from 0,
 * with the end column left out. Areas draw on the same cells, but each has its own cursor and
 * attribute.
 */
#include "ui/viewport.h"

#include "screen_fixture.h"
#include "ui/charmap.h"

namespace {
using ViewportTest = ScreenTest;

TEST_F(ViewportTest, WritingPastTheRightEdgeWrapsToTheNextRow) {
    Viewport area(0, 0, 79, 24);
    area.goTo(1, 1);
    area.write(std::string(90, 'x').c_str());
    // Of the 90 characters 80 fill the first row and 10 wrap, which leaves the cursor at column
    // 11.
    EXPECT_EQ(row(0), std::string(80, 'x'));
    EXPECT_EQ(row(1, 0, 11), std::string(10, 'x') + ' ');
    EXPECT_EQ(area.cursorColumn(), 11);
    EXPECT_EQ(area.cursorRow(), 2);
}

TEST_F(ViewportTest, WritingBelowTheLastRowScrollsOnlyThatArea) {
    theScreen.goTo(1, 1);
    theScreen.write("above");
    theScreen.goTo(1, 5);
    theScreen.write("below");
    Viewport area(10, 1, 19, 3);
    area.setTextAttribute(0x1E);
    area.clear();
    // Four lines go into three rows, so the area scrolls once and loses "row one". The rows
    // directly above and below it must not move.
    area.write("row one\nrow two\nrow three\nrow four");
    EXPECT_EQ(row(1, 10, 20), "row two   ");
    EXPECT_EQ(row(2, 10, 20), "row three ");
    EXPECT_EQ(row(3, 10, 20), "row four  ");
    EXPECT_EQ(row(0, 0, 5), "above");
    EXPECT_EQ(row(4, 0, 5), "below");
    EXPECT_EQ(attr(15, 3), 0x1E);
}

TEST_F(ViewportTest, FillingTheLastRowToItsEdgeDoesNotScroll) {
    Viewport area(0, 0, 9, 1);
    area.clear();
    area.goTo(1, 1);
    area.write("first");
    area.goTo(1, 2);
    area.write("0123456789");
    EXPECT_EQ(row(0, 0, 10), "first     ");
    EXPECT_EQ(row(1, 0, 10), "0123456789");
    // The tenth character leaves the cursor past the edge without wrapping. Only the next
    // character wraps, and on the last row that scrolls, which is why the "!" moves everything up.
    area.clearToEndOfRow(); // just past the edge: clears nothing
    EXPECT_EQ(row(1, 0, 10), "0123456789");
    area.write("!");
    EXPECT_EQ(row(0, 0, 10), "0123456789");
    EXPECT_EQ(row(1, 0, 10), "!         ");
}

TEST_F(ViewportTest, AreasWrittenAlternatelyKeepTheirOwnCursors) {
    Viewport a(0, 0, 39, 9);
    Viewport b(40, 0, 79, 9);
    a.goTo(3, 2);
    a.write("aa");
    b.goTo(5, 4);
    b.write("bbb");
    // Writing goes on where this area stopped, at column 3 + 2 = 5, although the other one wrote
    // in between.
    a.write("A");
    b.write("B");
    EXPECT_EQ(row(1, 2, 5), "aaA");
    EXPECT_EQ(row(3, 44, 48), "bbbB");
    EXPECT_EQ(a.cursorColumn(), 6);
    EXPECT_EQ(b.cursorColumn(), 9);
}

TEST_F(ViewportTest, ClearToEndOfRowUsesTheCurrentAttribute) {
    Viewport area(5, 5, 14, 5);
    area.setTextAttribute(0x20);
    area.goTo(4, 1);
    area.clearToEndOfRow();
    // Column 4 of an area starting at cell 5 is cell 8, so cell 7 keeps its old attribute. Cell 15
    // lies beyond the right edge.
    EXPECT_EQ(attr(7, 5), 0x07);
    EXPECT_EQ(attr(8, 5), 0x20);
    EXPECT_EQ(attr(14, 5), 0x20);
    EXPECT_EQ(attr(15, 5), 0x07);
}

TEST_F(ViewportTest, FormattedTextIsCutAt127Characters) {
    theScreen.goTo(1, 1);
    theScreen.writeFormatted("%s", std::string(200, 'y').c_str());
    // Of the 127 characters kept, 80 fill the first row and 47 reach the second.
    EXPECT_EQ(row(1, 0, 48), std::string(47, 'y') + ' ');
}

TEST_F(ViewportTest, SaveAndRestoreRectangleRoundTrip) {
    theScreen.goTo(1, 1);
    theScreen.setTextAttribute(0x1F);
    theScreen.write("abcdef");
    std::vector<Cell> saved = saveRectangle(1, 0, 3, 0);
    // Both end columns belong to the rectangle, so 1 to 3 makes three cells.
    ASSERT_EQ(saved.size(), 3u);
    EXPECT_EQ(saved[0].character, U'b');
    EXPECT_EQ(saved[0].attribute, 0x1F);
    theScreen.goTo(1, 1);
    theScreen.setTextAttribute(0x07);
    theScreen.write("zzzzzz");
    restoreRectangle(1, 0, 3, 0, saved);
    EXPECT_EQ(row(0, 0, 6), "zbcdzz");
    EXPECT_EQ(attr(2, 0), 0x1F);
    EXPECT_EQ(attr(4, 0), 0x07);
}

TEST_F(ViewportTest, DestroyingTheCurrentAreaLeavesNoneCurrent) {
    {
        Viewport area(0, 0, 9, 0);
        area.write("x");
        EXPECT_TRUE(area.isCurrent());
    }
    // The area took over as the current one when it was written to, and its end does not hand that
    // role back.
    EXPECT_FALSE(theScreen.isCurrent());
    theScreen.write("y"); // theScreen's saved cursor: its top-left cell
    EXPECT_EQ(ch(0, 0), 'y');
}

TEST_F(ViewportTest, ColourDefaultsAndMonochrome) {
    EXPECT_EQ(colourTable[LIST_SELECT], 0x20);
    EXPECT_EQ(monoTable[LIST_SELECT], 0x70);
    useMonochrome();
    EXPECT_EQ(currentPalette, &monoTable);
    // Roles are looked up through currentPalette, so the switch above decides which attribute
    // LIST_TEXT gives.
    Viewport area(0, 0, 9, 0);
    area.setAttribute(LIST_TEXT);
    EXPECT_EQ(area.attribute(), 0x07);
}

TEST(CharMapTest, TranslatesTheUpperHalfOnly) {
    EXPECT_EQ(isoToPc.translate(0xE9), 0x82);
    EXPECT_EQ(pcToIso.translate(0x82), 0xE9);
    // Characters without a counterpart get a substitute: a blank here, and a hyphen for the
    // line-drawing byte below.
    EXPECT_EQ(isoToPc.translate(0x90), 0x20);
    EXPECT_EQ(pcToIso.translate(0xC4), '-');
    for (int c = 0; c < 0x80; ++c) {
        EXPECT_EQ(isoToPc.translate(uint8_t(c)), c);
        EXPECT_EQ(pcToIso.translate(uint8_t(c)), c);
    }
    // An array, not a pointer to a literal, because translate() changes the text in place.
    char text[] = "caf\xE9";
    isoToPc.translate(text);
    EXPECT_STREQ(text, "caf\x82");
}

TEST(CharMapTest, LettersSurviveTheRoundTrip) {
    // Only the letters are promised to come back. Substitution loses the original elsewhere, as
    // with 0x90, which becomes a blank.
    for (int c = 0xC0; c <= 0xFF; ++c) {
        if (c == 0xD7 || c == 0xF7) continue; // the multiplication and division signs
        EXPECT_EQ(pcToIso.translate(isoToPc.translate(uint8_t(c))), c) << std::hex << c;
    }
}
} // namespace
