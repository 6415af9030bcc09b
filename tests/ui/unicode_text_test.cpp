// UTF-8 decoding, display widths, cutting to a width, and Unicode text on the cell grid.
#include <gtest/gtest.h>

#include <string>

#include "screen_fixture.h"
#include "ui/display_text.h"
#include "ui/glyphs.h"
#include "ui/terminal_renderer.h"
#include "ui/unicode_width.h"
#include "ui/utf8.h"

namespace {
// nextUtf8() moves pos forward itself. The loop ends only because each call takes at least one
// byte, for ill-formed input too.
std::u32string decodeAll(std::string_view text) {
    std::u32string out;
    for (size_t pos = 0; pos < text.size();)
        out += nextUtf8(text, pos);
    return out;
}

TEST(Utf8Decoding, EveryByteSequenceDecodesForward) {
    struct Case {
        const char* bytes;
        std::u32string chars;
    };
    // Literals are split where a hex digit follows an escape, since \x82A would be read as a
    // single number. How many replacements come out depends on where a sequence goes wrong: E2 82
    // is a valid beginning and gives one, while E0 cannot be followed by 80, so E0 80 AF gives
    // three.
    const Case cases[] = {
        {"abc", U"abc"},
        {"caf\xC3\xA9", U"caf\u00E9"},
        {"\xE2\x82\xAC", U"\u20AC"},
        {"\xF0\x9F\x98\x80", U"\U0001F600"},
        // Each maximal ill-formed piece is one replacement character.
        {"\xC3", U"\uFFFD"},
        {"\xE2\x82", U"\uFFFD"},
        {"\xE2\x82"
         "A",
         U"\uFFFD"
         "A"},
        {"\x80\x80", U"\uFFFD\uFFFD"},
        {"\xC0\xAF", U"\uFFFD\uFFFD"},                     // overlong
        {"\xE0\x80\xAF", U"\uFFFD\uFFFD\uFFFD"},           // overlong
        {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},           // surrogate
        {"\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"}, // beyond U+10FFFF
        {"\xFF"
         "a",
         U"\uFFFD"
         "a"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decodeAll(c.bytes), c.chars) << c.bytes;
}

TEST(Utf8Decoding, StepsBackToTheBoundariesItStepsForwardTo) {
    // Stray continuation bytes after a complete character are the hard case going backwards. In
    // the second sample the characters start at 0, 2, 3, 4 and 6: the last A9 stands alone,
    // because C3 A9 before it is already complete.
    const std::string samples[] = {"a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z",
                                   "\xE2\x82"
                                   "A\x80\xC3\xA9\xA9",
                                   "\xF0\x9F\x98\x80\x80", "\xE2\xC3\xA9"};
    for (const std::string& text : samples) {
        // The forward walk sets the standard, and the backward walk must stop at the same
        // positions in reverse.
        std::vector<size_t> starts;
        for (size_t pos = 0; pos < text.size();) {
            starts.push_back(pos);
            nextUtf8(text, pos);
        }
        size_t pos = text.size();
        // The test comes before the decrement takes effect in the body, so the unsigned index runs
        // from size - 1 down to 0 and also copes with an empty list.
        for (size_t i = starts.size(); i-- > 0;) {
            pos = previousUtf8(text, pos);
            EXPECT_EQ(pos, starts[i]) << text;
        }
    }
}

TEST(Utf8Encoding, RoundTripsAndReplacesWhatIsNoScalarValue) {
    // Covers each encoded length from one to four bytes, and the highest code point there is.
    for (char32_t c : {U'A', U'\u00E9', U'\u20AC', U'\U0001F600', U'\U0010FFFF'}) {
        std::string bytes;
        appendUtf8(bytes, c);
        EXPECT_EQ(int(bytes.size()), utf8Length(c));
        EXPECT_EQ(decodeAll(bytes), std::u32string(1, c));
    }
    std::string bad;
    // A surrogate is no character of its own, so the replacement character is encoded in its place
    // and the output stays valid UTF-8.
    appendUtf8(bad, 0xD800);
    EXPECT_EQ(bad, "\xEF\xBF\xBD");
    // A replacement character that is properly encoded in the text is valid; it does not count as
    // a sign of damage.
    EXPECT_TRUE(isValidUtf8("caf\xC3\xA9 \xEF\xBF\xBD"));
    EXPECT_FALSE(isValidUtf8("caf\xE9"));
    // A last character cut short is left out; anything else ill-formed is not.
    EXPECT_EQ(completeUtf8Length("ab\xE4\xB8"), 2u);
    EXPECT_EQ(completeUtf8Length("ab\xF0\x9F\x98"), 2u);
    // The same lead byte with both of its continuation bytes is complete, so all 2 + 3 bytes
    // count.
    EXPECT_EQ(completeUtf8Length("ab\xE4\xB8\xAD"), 5u);
    EXPECT_EQ(completeUtf8Length("ab\xE9"), 2u); // a lead byte alone is cut short too
    // A stray continuation byte begins nothing that later input could finish, so it is kept in the
    // length and left to the decoder.
    EXPECT_EQ(completeUtf8Length("ab\x80"), 3u);
    EXPECT_EQ(completeUtf8Length(""), 0u);
}

TEST(UnicodeWidth, ClassesFromTheTable) {
    struct Case {
        char32_t c;
        CharWidth width;
    };
    // Neighbouring ranges are picked where the class changes. The Hangul lead U+1100 is wide and
    // the vowel U+1161 joins it, so a syllable built from parts takes two cells like the
    // ready-made U+AC00. Full-width U+FF21 is wide, but half-width U+FF61 is narrow.
    const Case cases[] = {
        {U'a', CharWidth::Narrow},
        {U'\u00E9', CharWidth::Narrow},
        {U'\u00AD', CharWidth::Invisible},
        {U'\u0301', CharWidth::Combining},
        {U'\u1100', CharWidth::Wide},
        {U'\u1161', CharWidth::Combining},
        {U'\u200B', CharWidth::Invisible},
        {U'\u200D', CharWidth::Invisible},
        {U'\u202E', CharWidth::Invisible},
        {U'\u2500', CharWidth::Narrow},
        {U'\u3042', CharWidth::Wide},
        {U'\u4E2D', CharWidth::Wide},
        {U'\u9FFF', CharWidth::Wide},
        {U'\uAC00', CharWidth::Wide},
        {U'\uFE0F', CharWidth::Invisible},
        {U'\uFEFF', CharWidth::Invisible},
        {U'\uFF21', CharWidth::Wide},
        {U'\uFF61', CharWidth::Narrow},
        {U'\U0001F600', CharWidth::Wide},
        {U'\U0001F44D', CharWidth::Wide},
        {U'\U0002A6D6', CharWidth::Wide},
        {U'\U0003FFFD', CharWidth::Wide},
        {U'\U000E0001', CharWidth::Invisible},
        {U'\U000E0100', CharWidth::Invisible},
        {U'\U0010FFFF', CharWidth::Narrow},
    };
    // The code point is printed in hex because most of these characters could not be told apart in
    // a failure message.
    for (const Case& c : cases)
        EXPECT_EQ(charWidth(c.c), c.width) << std::hex << uint32_t(c.c);
}

TEST(UnicodeWidth, EveryPcGlyphIsOneCellAndReadsBackAsItsByte) {
    for (int b = 0; b < 256; ++b) {
        char32_t glyph = pcGlyph(uint8_t(b));
        // The soft hyphen of code page 850 is drawn as a PC byte; in Unicode text it is invisible.
        if (b != 0xF0) {
            EXPECT_EQ(charWidth(glyph), CharWidth::Narrow) << b;
        }
        // A glyph that is already fit to show must pass through unchanged, so applying shownChar()
        // a second time does no harm.
        EXPECT_EQ(shownChar(glyph), glyph) << b;
        int back = pcByteOf(glyph);
        // Byte 0 shows a blank, and two control bytes share a glyph with the upper half.
        if (b == 0 || b == 0x14 || b == 0x15) {
            // pcByteOf() can name only one byte for a shared glyph, so here just the glyph is
            // compared. The twins in the upper half are not excepted and must come back as
            // themselves, which means the upper half wins.
            EXPECT_EQ(pcGlyph(uint8_t(back)), glyph);
        } else {
            EXPECT_EQ(back, b);
        }
    }
}

TEST(UnicodeWidth, ControlsKeepTheirSafeGlyphs) {
    // A raw control character sent to the terminal could start an escape sequence. Those below
    // 0x20 and 0x7F have a code page glyph to show instead, while the C1 range has none and
    // becomes a blank.
    EXPECT_EQ(shownChar(0x01), pcGlyph(0x01));
    EXPECT_EQ(shownChar(0x1B), pcGlyph(0x1B));
    EXPECT_EQ(shownChar(0x7F), pcGlyph(0x7F));
    EXPECT_EQ(shownChar(0x9B), U' '); // C1 CSI
    EXPECT_EQ(shownChar(0x85), U' ');
    // One past the last code point, so there is no character to show.
    EXPECT_EQ(shownChar(0x110000), U'\uFFFD');
}

TEST(DisplayWidth, MeasuresAndCutsAtCharacterBoundaries) {
    struct Case {
        const char* text;
        int width;    // cells available
        int measured; // utf8Width of the whole text
        const char* fitted;
    };
    // Cutting stops at the first character that does not fit: an emoji before "ab" in one cell
    // leaves a blank, and the a is not pulled forward to fill it. Invalid bytes are measured as
    // one cell but copied as they are.
    const Case cases[] = {
        {"abc", 5, 3, "abc  "},
        {"abcdef", 3, 6, "abc"},
        {"caf\xC3\xA9", 4, 4, "caf\xC3\xA9"},
        {"caf\xC3\xA9!", 4, 5, "caf\xC3\xA9"},
        // A combining mark stays with its base, and goes with it.
        {"cafe\xCC\x81", 4, 4, "cafe\xCC\x81"},
        {"cafe\xCC\x81x", 4, 5, "cafe\xCC\x81"},
        // A wide character never splits: a blank takes the odd cell.
        {"\xE4\xB8\xAD\xE6\x96\x87", 3, 4, "\xE4\xB8\xAD "},
        {"\xE4\xB8\xAD\xE6\x96\x87", 4, 4, "\xE4\xB8\xAD\xE6\x96\x87"},
        {"\xF0\x9F\x98\x80"
         "ab",
         1, 4, " "},
        {"a\xF0\x9F\x98\x80", 2, 3, "a "},
        // Invisible characters take nothing; invalid bytes one cell each.
        {"a\xE2\x80\x8B"
         "b",
         2, 2,
         "a\xE2\x80\x8B"
         "b"},
        {"\xFF\xFE", 3, 2, "\xFF\xFE "},
        {"", 2, 0, "  "},
        {"abc", 0, 3, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utf8Width(c.text), c.measured) << c.text;
        std::string fitted = fitUtf8(c.text, c.width);
        EXPECT_EQ(fitted, c.fitted) << c.text;
        // Whatever was cut or padded, the result fills exactly the width asked for, which keeps
        // columns aligned.
        EXPECT_EQ(utf8Width(fitted), std::max(c.width, 0)) << c.text;
    }
}

TEST(DisplayWidth, PcBytesAreOneCellEach) {
    // The same five bytes measure differently: as PC bytes C3 and A9 are two glyphs, so 3 + 2 = 5,
    // and as UTF-8 they are one letter, so 4.
    EXPECT_EQ(displayWidth("caf\xC3\xA9", TextKind::PcBytes), 5);
    EXPECT_EQ(displayWidth("caf\xC3\xA9", TextKind::Utf8), 4);
    EXPECT_EQ(fitText("\xDA\xC4", TextKind::PcBytes, 4), "\xDA\xC4  ");
    EXPECT_EQ(fitText("\xDA\xC4\xBF", TextKind::PcBytes, 2), "\xDA\xC4");
    EXPECT_EQ(pcBytesToUtf8("\xDA\x82"), "\xE2\x94\x8C\xC3\xA9");
}

// Adds nothing to the fixture; it only gives these tests a suite name of their own.
class UnicodeScreen : public ScreenTest {};

TEST_F(UnicodeScreen, WideCharactersTakeTwoCells) {
    theScreen.goTo(1, 1);
    theScreen.writeUtf8("a\xE4\xB8\xAD"
                        "b");
    // The cursor counts from 1 and the grid from 0, so the a lies in cell 0 and the wide character
    // in cells 1 and 2.
    EXPECT_EQ(screenCells().at(1, 0).part, CellPart::Lead);
    EXPECT_EQ(screenCells().at(2, 0).part, CellPart::Tail);
    EXPECT_EQ(rowUtf8(screenCells(), 0, 0, 4), "a\xE4\xB8\xAD"
                                               "b");
    // One cell for a, two for the wide character and one for b move the cursor from 1 to 5.
    EXPECT_EQ(theScreen.cursorColumn(), 5);
}

TEST_F(UnicodeScreen, AWideCharacterThatDoesNotFitGoesToTheNextRow) {
    // The corners are inclusive, so the area is five columns wide. After "abcd" one cell is left,
    // too few for a wide character; it stays blank and the character starts the next row, leaving
    // the cursor at 1 + 2 = 3.
    Viewport area(10, 5, 14, 7);
    area.goTo(1, 1);
    area.writeUtf8("abcd\xE4\xB8\xAD");
    EXPECT_EQ(rowUtf8(screenCells(), 5, 10, 15), "abcd ");
    EXPECT_EQ(rowUtf8(screenCells(), 6, 10, 12), "\xE4\xB8\xAD");
    EXPECT_EQ(area.cursorColumn(), 3);
    EXPECT_EQ(area.cursorRow(), 2);
}

TEST_F(UnicodeScreen, OverwritingEitherHalfClearsTheOther) {
    // Column 1 hits the left half of the first character and column 2 its right half. The half
    // that is left over turns into a blank, and the second character stays whole.
    for (int column : {1, 2}) {
        theScreen.goTo(1, 1);
        theScreen.writeUtf8("\xE4\xB8\xAD\xE6\x96\x87");
        theScreen.goTo(column, 1);
        theScreen.write("x");
        std::string expected = column == 1 ? "x \xE6\x96\x87" : " x\xE6\x96\x87";
        EXPECT_EQ(rowUtf8(screenCells(), 0, 0, 4), expected) << column;
        for (int c = 0; c < 4; ++c) {
            // The rule the grid keeps: a right half always has its left half directly before it.
            if (screenCells().at(c, 0).part == CellPart::Tail) {
                EXPECT_EQ(screenCells().at(c - 1, 0).part, CellPart::Lead);
            }
        }
    }
    // A wide character written over the right half of another.
    theScreen.goTo(1, 2);
    theScreen.writeUtf8("\xE4\xB8\xAD\xE6\x96\x87");
    theScreen.goTo(2, 2);
    // Cells 1 and 2 are the right half of the first character and the left half of the second.
    // Both lose their partner, so cells 0 and 3 become blanks.
    theScreen.writeUtf8("\xE5\xAD\x97");
    EXPECT_EQ(rowUtf8(screenCells(), 1, 0, 4), " \xE5\xAD\x97 ");
}

TEST_F(UnicodeScreen, CombiningMarksJoinTheirBaseAndControlsKeepSafeGlyphs) {
    theScreen.goTo(1, 1);
    // By cells: the accented e in 0, the wide character with its mark in 1 and 2, the bar in 3,
    // Esc in 4, "[31m" in 5 to 8 and the C1 control in 9. A mark after a wide character is stored
    // in the left half.
    theScreen.writeUtf8("e\xCC\x81\xE4\xB8\xAD\xCC\x88|\xE2\x80\x8B\x1B[31m\xC2\x9B");
    const CellGrid& grid = screenCells();
    EXPECT_EQ(grid.at(0, 0).marks[0], U'\u0301');
    EXPECT_EQ(grid.at(1, 0).marks[0], U'\u0308');
    EXPECT_EQ(grid.at(3, 0).character, U'|');
    // The zero-width space takes no cell; Esc shows its code page glyph, C1 a blank.
    EXPECT_EQ(grid.at(4, 0).character, pcGlyph(0x1B));
    EXPECT_EQ(rowBytes(grid, 0, 5, 10), "[31m ");
}

TEST_F(UnicodeScreen, AMarkWithNoBaseIsDropped) {
    Viewport area(10, 5, 20, 7);
    area.goTo(1, 1);
    area.writeUtf8("\xCC\x81"
                   "a");
    EXPECT_EQ(screenCells().at(10, 5).character, U'a');
    EXPECT_EQ(screenCells().at(10, 5).marks[0], 0u);
    // Cell 9 lies just outside the area on the left. A mark at the start of a row must not land on
    // a neighbour's character.
    EXPECT_EQ(screenCells().at(9, 5).marks[0], 0u);
}

TEST_F(UnicodeScreen, PcBytesDrawTheirGlyphsAsBefore) {
    theScreen.goTo(1, 1);
    theScreen.write("\xDA\xC4\x82\x01");
    EXPECT_EQ(rowBytes(screenCells(), 0, 0, 4), "\xDA\xC4\x82\x01");
    EXPECT_EQ(rowUtf8(screenCells(), 0, 0, 4), "\xE2\x94\x8C\xE2\x94\x80\xC3\xA9\xE2\x98\xBA");
    theScreen.goTo(1, 2);
    // The kind given decides, not the content: valid UTF-8 passed as PC bytes still takes one cell
    // per byte.
    theScreen.writeText("caf\xC3\xA9", TextKind::PcBytes);
    EXPECT_EQ(rowBytes(screenCells(), 1, 0, 5), "caf\xC3\xA9");
}

// What the renderer sends for Unicode cells.
std::string render(const CellGrid& grid, TerminalRenderer::Options options = {}) {
    TerminalRenderer renderer(options);
    // These grids are smaller than a usual screen, so the terminal is given the grid's own size
    // before the first frame.
    renderer.setTerminalSize(grid.width(), grid.height());
    std::string out;
    renderer.render(grid, ScreenCursor{0, 0, false}, out);
    return out;
}

TEST(UnicodeRendering, SendsWideCharactersOnceAndMarksAfterTheirBase) {
    CellGrid grid(20, 2);
    // put() fills in the right half as well, whereas assigning through at() changes a single cell.
    grid.put(0, 0, Cell{U'\u4E2D', 0x07, CellPart::Lead});
    Cell accented{U'e', 0x07};
    accented.marks[0] = U'\u0301';
    grid.put(2, 0, accented);
    grid.put(3, 0, Cell{U'z', 0x07});
    std::string out = render(grid);
    EXPECT_NE(out.find("\xE4\xB8\xAD"), std::string::npos) << out;
    EXPECT_NE(out.find("e\xCC\x81"), std::string::npos) << out;
    // After the wide character the cursor is placed anew rather than trusted.
    EXPECT_NE(out.find("\xE4\xB8\xAD\x1b[1;3He"), std::string::npos) << out;
}

TEST(UnicodeRendering, ALoneHalfIsDrawnAsABlank) {
    CellGrid grid(20, 2);
    // Assigned through at() on purpose, since put() would not leave a half alone.
    grid.at(5, 0) = Cell{U'\u4E2D', 0x07, CellPart::Lead}; // its tail never came
    grid.at(9, 0) = Cell{0, 0x07, CellPart::Tail};
    grid.at(12, 0) = Cell{U'q', 0x07};
    std::string out = render(grid);
    EXPECT_EQ(out.find("\xE4\xB8\xAD"), std::string::npos) << out;
    // A right half holds character 0, which must never go out as a byte.
    EXPECT_EQ(out.find('\0'), std::string::npos);
}

TEST(UnicodeRendering, RedrawsTheRightHalfOfAnOverwrittenWideCharacter) {
    CellGrid grid(20, 2);
    grid.put(0, 0, Cell{U'\u4E2D', 0x07, CellPart::Lead});
    grid.put(2, 0, Cell{U'\u6587', 0x07, CellPart::Lead});
    TerminalRenderer renderer({});
    renderer.setTerminalSize(20, 2);
    std::string out;
    // The first frame makes the renderer's memory match the screen, so the second one shows only
    // what the overwriting costs.
    renderer.render(grid, ScreenCursor{0, 0, false}, out);
    // A wide character one cell to the right: the terminal loses both old ones.
    grid.put(1, 0, Cell{U'\u5B57', 0x07, CellPart::Lead});
    out.clear();
    renderer.render(grid, ScreenCursor{0, 0, false}, out);
    // The new character covers cells 1 and 2, so the blank for cell 0 comes first.
    EXPECT_NE(out.find("\x1b[H \xE5\xAD\x97"), std::string::npos) << out;
    // Cell 3 was the right half of a character the terminal wiped: it is sent as a blank.
    EXPECT_NE(out.find("\x1b[1;4H"), std::string::npos) << out;
}

TEST(UnicodeRendering, AsciiStandInsOutsideUtf8) {
    CellGrid grid(20, 2);
    grid.put(0, 0, Cell{U'\u4E2D', 0x07, CellPart::Lead});
    grid.put(2, 0, Cell{U'\u00E9', 0x07});
    grid.put(3, 0, Cell{U'\u0416', 0x07});
    TerminalRenderer::Options options;
    options.utf8 = false;
    std::string out = render(grid, options);
    EXPECT_NE(out.find("? "), std::string::npos) << out;
    EXPECT_NE(out.find("e?"), std::string::npos) << out;
    for (unsigned char c : out)
        EXPECT_LT(c, 0x80);
}

TEST(UnicodeRendering, AsciiStandInsOfPcGlyphsAreThoseOfTheirBytes) {
    TerminalRenderer::Options options;
    options.utf8 = false;
    // The renderer starts from the Unicode glyph and asciiGlyph() from the byte; both ways must
    // end at the same character. Byte 0 is left out because its glyph is a blank.
    for (int b = 1; b < 256; ++b) {
        if (b == ' ') continue; // a blank is not sent over a cleared screen
        CellGrid grid(4, 1);
        grid.put(1, 0, Cell{pcGlyph(uint8_t(b)), 0x07});
        std::string out = render(grid, options);
        EXPECT_NE(out.find(std::string("\x1b[2J ") + asciiGlyph(uint8_t(b))), std::string::npos)
            << b << " " << out;
    }
}
} // namespace
