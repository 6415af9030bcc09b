/*
 * Checks where windows are placed on the screen, what showing and hiding does to the cells, the
 * percentage in the bottom border, and the help line on the last row. The position and size of a
 * window describe its inside, and a frame lies one cell further out on each side. Showing keeps
 * the covered cells and hiding puts them back, unless SAVE_UNDER is turned off. The help line
 * likewise gives back the row it covered when it is destroyed.
 */
#include "ui/window.h"

#include "screen_fixture.h"
#include "ui/help_line.h"

namespace {
using WindowTest = ScreenTest;

// The request comes first, where -1 asks for centring, followed by the expected inside corners,
// counted from 0 and inclusive.
struct PlacementCase {
    int x, y, width, height;
    bool framed;
    int left, top, right, bottom;
};

TEST_F(WindowTest, PlacementCentresAndFitsIntoTheParent) {
    // In the framed case at 70, 22 the inside would end at column 89 and its frame at 90. That is
    // 11 past column 79, so the window moves to 59. Downwards the frame would reach row 27, 3 past
    // row 24, so the top moves to 19.
    const PlacementCase cases[] = {
        // Centred: (79 - 50 + 1) / 2 = 15 across, (24 - 3 + 1) / 2 = 11 down.
        {-1, -1, 50, 3, true, 15, 11, 64, 13},
        {-1, -1, 40, 3, false, 20, 11, 59, 13},
        // Full width with a frame: moved right by the overhang, then cut at the right edge.
        {0, 0, 80, 10, true, 1, 1, 78, 10},
        // A frame at x 0 moves the window one column right, keeping its width.
        {0, 5, 30, 4, true, 1, 5, 30, 8},
        // Sticking out at the right and bottom: moved back by the overhang.
        {70, 22, 20, 5, true, 59, 19, 78, 23},
        {70, 22, 20, 5, false, 60, 20, 79, 24},
        // Taller than the screen: cut at the bottom.
        {5, 0, 10, 40, true, 5, 1, 14, 23},
    };
    for (const PlacementCase& c : cases) {
        Window w(theScreen, c.x, c.y, c.width, c.height, c.framed ? singleFrame : nullptr);
        EXPECT_EQ(w.left(), c.left) << c.x << "," << c.y;
        EXPECT_EQ(w.top(), c.top) << c.x << "," << c.y;
        EXPECT_EQ(w.right(), c.right) << c.x << "," << c.y;
        EXPECT_EQ(w.bottom(), c.bottom) << c.x << "," << c.y;
    }
}

TEST_F(WindowTest, ShowDrawsTheFrameAndTitleAndHideRestoresEveryCell) {
    theScreen.setTextAttribute(0x1E);
    // Each row gets a letter of its own, so a row restored in the wrong place would be noticed.
    for (int r = 1; r <= 25; ++r) {
        theScreen.goTo(1, r);
        theScreen.write(std::string(80, char('a' + r % 26)).c_str());
    }
    // A copy, since the grid itself changes below.
    CellGrid before = screenCells();
    {
        Window w(theScreen, 10, 5, 6, 2, singleFrame);
        w.setBorderRole(FORM_BORDER);
        w.setTitleRole(FORM_TITLE);
        w.setTitle(" A very long title ");
        // The title is cut to the six inside columns, so it cannot run over the corners of the
        // frame.
        EXPECT_EQ(w.title(), " A ver");
        w.show();
        EXPECT_EQ(row(4, 9, 17), "\xDA A ver\xBF");
        EXPECT_EQ(row(5, 9, 17), "\xB3      \xB3");
        EXPECT_EQ(row(7, 9, 17), "\xC0\xC4\xC4\xC4\xC4\xC4\xC4\xD9");
        EXPECT_EQ(attr(9, 4), 0x13);
        EXPECT_EQ(attr(10, 5), 0x07);
        w.write("inside text");
        // "inside" fills the first row exactly and the remaining " text" wraps into the second.
        EXPECT_EQ(row(6, 10, 16), " text ");
        // If this saved the covered cells again, it would save the window's own picture and hide()
        // would bring that back.
        w.show(); // twice is harmless
        w.hide();
        for (int r = 0; r < 25; ++r)
            for (int c = 0; c < 80; ++c)
                ASSERT_EQ(screenCells().at(c, r), before.at(c, r)) << c << "," << r;
        w.hide();
    }
    // Destroying a window that is already hidden must not touch the screen.
    for (int r = 0; r < 25; ++r)
        for (int c = 0; c < 80; ++c)
            ASSERT_EQ(screenCells().at(c, r), before.at(c, r));
}

TEST_F(WindowTest, WithoutSaveUnderTheCellsStay) {
    Window w(theScreen, 2, 2, 5, 1, singleFrame);
    w.setFlag(Window::SAVE_UNDER, false);
    w.show();
    w.write("stays");
    w.hide();
    EXPECT_EQ(row(2, 2, 7), "stays");
    EXPECT_FALSE(w.isShown());
}

TEST_F(WindowTest, PositionIndicator) {
    Window w(theScreen, 10, 5, 20, 5, singleFrame);
    w.show();
    // The expected figures follow (value - lowest + 1) / (highest - lowest + 1): 1 in 0 to 3 is 2
    // / 4 = 50%, and 0 in 0 to 199 is 1 / 200, cut to 0%. A range whose end lies before its start
    // is empty and shows blanks.
    struct {
        long lowest, highest, value;
        const char* text;
    } cases[] = {
        {0, 3, 1, " 50%"},  {0, 3, 3, "100%"}, {0, 199, 0, "  0%"},
        {0, -1, 0, "    "}, {0, 0, 0, "100%"}, {10, 9, 4, "    "},
    };
    for (const auto& c : cases) {
        w.setIndicatorRange(1, c.lowest, c.highest);
        w.positionIndicator(1, c.value);
        // Below the last four inside columns: 26..29.
        EXPECT_EQ(row(10, 26, 30), c.text) << c.value;
        EXPECT_EQ(attr(26, 10), 0x07);
    }
}

TEST_F(WindowTest, HelpLinePlacesItsTextsAndMarksHotkeys) {
    HelpLine help;
    // The tildes switch the hotkey colour on and off and take no cell. The left text starts one
    // column in, and the right one ends one column before the edge, in cells 71 to 78.
    help.display("~F1~-Help  ~Esc~-Group list", "~Esc~-Exit");
    EXPECT_EQ(row(24, 0, 27), " F1-Help  Esc-Group list   ");
    EXPECT_EQ(attr(1, 24), 0x74);
    EXPECT_EQ(attr(3, 24), 0x70);
    EXPECT_EQ(attr(26, 24), 0x70);
    EXPECT_EQ(row(24, 71, 80), "Esc-Exit ");
    EXPECT_EQ(attr(71, 24), 0x74);
    EXPECT_EQ(attr(74, 24), 0x70);
    EXPECT_EQ(attr(79, 24), 0x70);
}

TEST_F(WindowTest, HelpLineRestoresTheLineBelowAndHonoursTheMessageSetting) {
    theScreen.goTo(1, 25);
    theScreen.write("underneath");
    {
        HelpLine help;
        help.display(std::string(120, 'k').c_str());
        // One blank and 79 characters fill the row; the rest of the 120 is cut off.
        EXPECT_EQ(row(24), " " + std::string(79, 'k'));
        EXPECT_EQ(row(23), std::string(80, ' ')); // never scrolls
    }
    EXPECT_EQ(row(24, 0, 10), "underneath");
    setMessageLine(false);
    {
        HelpLine help;
        help.display("~F1~-Help");
        EXPECT_FALSE(help.isShown());
        EXPECT_EQ(row(24, 0, 10), "underneath");
    }
    // The setting outlives the help line, so it is switched on again for the tests that follow.
    setMessageLine(true);
}
} // namespace
