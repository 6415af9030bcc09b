/*
 * Tests how article text becomes screen lines and pages. Most tests build a Pager24, which writes
 * the text to a file, loads it into a PageView and draws the first page on a GridCanvas; they then
 * page, scroll or change the style and compare rows, attributes and line offsets. Changes to the
 * style or layout show only after another draw, so redraw or firstPage follows them. The property
 * test and the test of far offsets drive PageLayout directly and gather its lines in a Collect
 * sink.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "news/page_view.h"
#include "tests/news/page_fixture.h"
#include "ui/display_text.h"
#include "ui/glyphs.h"
#include "ui/utf8.h"

namespace {

std::string lines(int from, int to, const std::string& prefix = "line ") {
    std::string text;
    for (int i = from; i <= to; ++i)
        text += prefix + std::to_string(i) + "\n";
    return text;
}

// An article already loaded and showing its first page. With the default height of 24, 23 rows
// hold text and the last holds the "--More--" prompt.
struct Pager24 {
    explicit Pager24(const std::string& text, int width = 80, int height = 24,
                     TextKind kind = TextKind::PcBytes)
        : file(text), canvas(width, height), view(canvas, width, height) {
        // The style is set before load and firstPage so that the first drawing already uses it.
        // Tests that change it later have to draw again.
        view.layout.style.textKind = kind;
        view.layout.style.headerColours = &headerColours;
        view.layout.style.hiddenHeaders = &hidden;
        view.load(file.open(), ArticleFile::start, file.length, 3);
        view.firstPage();
    }
    ArticleFile file;
    // The view is constructed with this canvas, and members are initialised in order of
    // declaration, so the canvas has to stay above the view.
    GridCanvas canvas;
    PageView view;
    std::vector<std::pair<std::string, uint8_t>> headerColours{{"From", 0x09}, {"Subject", 0x07}};
    std::vector<std::string> hidden;
};

TEST(PageView, ThirtyLinesTakeTwoPages) {
    // Header of two lines, the empty line, 27 body lines: 30 lines in all.
    Pager24 p("From: a@b\nSubject: s\n\n" + lines(4, 30));
    EXPECT_EQ(p.canvas.row(0), "From: a@b");
    EXPECT_EQ(p.canvas.row(22), "line 23");
    EXPECT_TRUE(p.canvas.row(23).starts_with("--More--("));
    // Only the length is checked here, with NN standing for two digits;
    // MorePercentIsShareAboveNextLine checks the number itself.
    EXPECT_EQ(p.canvas.row(23).size(), std::string("--More--(NN%)").size());
    EXPECT_EQ(p.canvas.attr(0, 23), 0x20);
    // Column 15 lies beyond the 13 characters of the prompt, so the prompt's attribute does not
    // run on to the end of the row.
    EXPECT_EQ(p.canvas.attr(15, 23), 0x02);
    EXPECT_FALSE(p.view.atEnd());
    p.view.pageDown();
    EXPECT_EQ(p.canvas.row(0), "line 24");
    EXPECT_EQ(p.canvas.row(6), "line 30");
    EXPECT_EQ(p.canvas.row(7), "--End of article--");
    for (int r = 8; r < 24; ++r)
        EXPECT_EQ(p.canvas.row(r), "") << r;
    EXPECT_TRUE(p.view.atEnd());
    EXPECT_EQ(p.canvas.cursorRow, 7);
    EXPECT_EQ(p.canvas.cursorColumn, 18);
    // At the end a further page down draws the same page again.
    p.view.pageDown();
    EXPECT_EQ(p.view.top(), 23);
    EXPECT_EQ(p.canvas.row(0), "line 24");
}

TEST(PageView, MorePercentIsShareAboveNextLine) {
    std::string text = "A: b\n\n" + lines(3, 40);
    Pager24 p(text);
    size_t above = text.find("line 24\n");
    int expected = int(above * 100 / text.size());
    char want[32];
    std::snprintf(want, sizeof want, "--More--(%02d%%)", expected);
    EXPECT_EQ(p.canvas.row(23), want);
}

TEST(PageView, ContextLinesKeepRowsFromThePreviousPage) {
    Pager24 p("A: b\n\n" + lines(3, 60));
    p.view.contextLines = 2;
    p.view.pageDown();
    EXPECT_EQ(p.view.top(), 21);
    EXPECT_EQ(p.canvas.row(0), "line 22");
    p.view.pageUp();
    EXPECT_EQ(p.view.top(), 0);
}

TEST(PageView, PageStepIsBoundedSoAPageAlwaysMoves) {
    Pager24 p("A: b\n\n" + lines(3, 60));
    p.view.contextLines = 40;
    // 23 rows less 40 would be negative; the step stops at 1, so that paging down still advances.
    EXPECT_EQ(p.view.pageStep(), 1);
    p.view.pageDown();
    EXPECT_EQ(p.view.top(), 1);
}

TEST(PageView, LongLineWrapsIntoContinuationLines) {
    std::string body(200, 'x');
    for (int i = 0; i < 200; ++i)
        body[size_t(i)] = char('a' + i % 26);
    Pager24 p("A: b\n\n" + body + "\nafter\n" + lines(1, 30));
    // The 200 characters split into 80, 80 and 40, in rows 2 to 4. Continuation lines count as
    // lines of their own, so three steps down put the second piece at the top.
    EXPECT_EQ(p.canvas.row(2), body.substr(0, 80));
    EXPECT_EQ(p.canvas.row(3), body.substr(80, 80));
    EXPECT_EQ(p.canvas.row(4), body.substr(160));
    EXPECT_EQ(p.canvas.row(5), "after");
    p.view.lineDown();
    p.view.lineDown();
    p.view.lineDown();
    EXPECT_EQ(p.canvas.row(0), body.substr(80, 80));
    // The offset is counted from the start of the file: 6 for the prefix, 6 for "A: b" and the
    // empty line, and 80 for the first piece, 92 in all.
    EXPECT_EQ(p.view.layout.lineOffset(3), ArticleFile::start + 6 + 80);
}

TEST(PageView, LineOfExactlyTheWidthTakesOneScreenLine) {
    // The newline after the 80th character must not open an empty continuation line, or "next"
    // would move to row 4.
    Pager24 p("A: b\n\n" + std::string(80, 'y') + "\nnext\n");
    EXPECT_EQ(p.canvas.row(2), std::string(80, 'y'));
    EXPECT_EQ(p.canvas.row(3), "next");
}

TEST(PageView, TabsExpandToMultiplesOfEight) {
    // A tab at column 78 reaches to column 80, the edge of the page. It fills the last two cells
    // with blanks, and Z starts the next screen line.
    std::string wide = std::string(78, 'w') + "\tZ\n";
    Pager24 p("A: b\n\n01234\tX\n" + wide);
    // The tab at column 5 fills columns 5 to 7, so X lands in column 8.
    EXPECT_EQ(p.canvas.row(2), "01234   X");
    EXPECT_EQ(p.canvas.row(3), std::string(78, 'w'));
    EXPECT_EQ(p.canvas.cell(79, 3), ' ');
    EXPECT_EQ(p.canvas.row(4), "Z");
}

TEST(PageView, HeaderColours) {
    Pager24 p("Subject: hello\nOrganization: none\nX-Tab:\tv\nNoBlank\n\nbody\n");
    // Field name and colon in the header colour, the value in the entry's colour.
    EXPECT_EQ(p.canvas.attr(0, 0), 0x03);
    EXPECT_EQ(p.canvas.attr(7, 0), 0x03);
    EXPECT_EQ(p.canvas.attr(8, 0), 0x03);
    EXPECT_EQ(p.canvas.attr(9, 0), 0x07);
    // Past the value the row goes back to the header colour.
    EXPECT_EQ(p.canvas.attr(30, 0), 0x03);
    // Organization has no entry in headerColours, so even its value, which starts at column 14,
    // keeps the header colour.
    EXPECT_EQ(p.canvas.attr(14, 1), 0x03);
    EXPECT_EQ(p.canvas.row(2), "X-Tab:  v");
    EXPECT_EQ(p.canvas.row(3), "NoBlank");
    // A line without a colon above the empty line still counts as header.
    EXPECT_EQ(p.canvas.attr(0, 3), 0x03);
    EXPECT_EQ(p.canvas.attr(0, 5), 0x02);
}

TEST(PageView, HiddenFieldWithContinuationTakesNoLines) {
    // The line starting with a tab continues the Path field, so hiding the field must drop both
    // lines.
    ArticleFile file("Path: a!b\n\tc!d\nSubject: s\n\nbody\n");
    GridCanvas canvas(80, 24);
    PageView view(canvas, 80, 24);
    std::vector<std::string> hidden{"Path"};
    view.layout.style.hiddenHeaders = &hidden;
    view.load(file.open(), ArticleFile::start, file.length, 0);
    view.firstPage();
    EXPECT_EQ(canvas.row(0), "Subject: s");
    EXPECT_EQ(canvas.row(2), "body");
    // Overrides the hidden list without changing it. Drawing from the first page again brings back
    // both lines of Path and moves Subject from row 0 to row 2.
    view.layout.showAllHeaders = true;
    view.firstPage();
    EXPECT_EQ(canvas.row(0), "Path: a!b");
    EXPECT_EQ(canvas.row(1), "        c!d");
    EXPECT_EQ(canvas.row(2), "Subject: s");
}

TEST(PageView, HiddenFieldAtTheEndStopsAtTheTextEnd) {
    // The bytes after the text begin with a blank: they must not be skipped as continuation.
    ArticleFile file("Subject: s\nPath: x\n", " continued\n");
    GridCanvas canvas(80, 24);
    PageView view(canvas, 80, 24);
    std::vector<std::string> hidden{"Path"};
    view.layout.style.hiddenHeaders = &hidden;
    view.load(file.open(), ArticleFile::start, file.length, 0);
    view.firstPage();
    EXPECT_EQ(canvas.row(0), "Subject: s");
    EXPECT_EQ(canvas.row(1), "--End of article--");
    EXPECT_TRUE(view.atEnd());
}

TEST(PageView, NewsgroupsOfOneGroupHiddenOfTwoShown) {
    std::vector<std::string> hidden{"Newsgroups"};
    EXPECT_TRUE(isHiddenHeader(hidden, "Newsgroups: a.b\n", 16));
    // The comma makes the difference: an article in more than one group shows the field although
    // the list names it.
    EXPECT_FALSE(isHiddenHeader(hidden, "Newsgroups: a.b,c.d\n", 20));
    EXPECT_TRUE(isHiddenHeader(hidden, "newsgroups: a.b\n", 16));
    // Entries match the beginning of the field name without regard to case, so "X-" covers
    // "x-mailer".
    std::vector<std::string> prefix{"X-"};
    EXPECT_TRUE(isHiddenHeader(prefix, "x-mailer: y\n", 12));
    EXPECT_FALSE(isHiddenHeader(prefix, "Subject: y\n", 11));
}

TEST(PageView, QuotedLineRule) {
    struct Case {
        const char* line;
        // A '>' counts when at most seven characters stand before it. "1234567>" has it in the
        // eighth column and is quoted; "12345678>" has it in the ninth and is not.
        bool quoted;
    } cases[] = {
        {">x\n", true},          {"   > y\n", true},     {"abcde>fgh\n", true}, // sixth column
        {"abcdefgh>i\n", false}, {"abc\n", false},       {"\n", false},
        {"1234567>\n", true},    {"12345678>\n", false},
    };
    for (const Case& c : cases) {
        std::string s = c.line;
        EXPECT_EQ(isQuotedLine(reinterpret_cast<const uint8_t*>(s.data()), int(s.size())), c.quoted)
            << c.line;
    }
    Pager24 p("A: b\n\n> quoted\nabc\n");
    EXPECT_EQ(p.canvas.attr(0, 2), 0x06);
    // The quote colour covers the whole row, also the blanks after the text.
    EXPECT_EQ(p.canvas.attr(40, 2), 0x06);
    EXPECT_EQ(p.canvas.attr(0, 3), 0x02);
}

TEST(PageView, Rot13TogglesAndResetsOnLoad) {
    Pager24 p("Subject: Hello\n\nHello, World!\n");
    p.view.layout.rot13Shift = 13;
    p.view.redraw();
    // In a header only the value is rotated; the field name stays readable.
    EXPECT_EQ(p.canvas.row(0), "Subject: Uryyb");
    EXPECT_EQ(p.canvas.row(2), "Uryyb, Jbeyq!");
    // Subtracting from 13 switches between 0 and 13.
    p.view.layout.rot13Shift = 13 - p.view.layout.rot13Shift;
    p.view.redraw();
    EXPECT_EQ(p.canvas.row(2), "Hello, World!");
    // Left switched on before the load, so that the 0 found afterwards can only come from load.
    p.view.layout.rot13Shift = 13;
    p.view.load(p.file.open(), ArticleFile::start, p.file.length, 0);
    EXPECT_EQ(p.view.layout.rot13Shift, 0);
}

TEST(PageView, CharMapAndCarriageReturn) {
    uint8_t map[128];
    // The table covers only the upper half of the byte values and is indexed by the byte less
    // 0x80. It starts out mapping each byte to itself, and two entries are then changed.
    for (int i = 0; i < 128; ++i)
        map[i] = uint8_t(0x80 + i);
    map[0xE9 - 0x80] = 0x82;
    map[0x92 - 0x80] = ' ';
    Pager24 p("A: b\n\n\xE9\x92x\r\n");
    EXPECT_EQ(p.canvas.cell(0, 2), 0xE9);
    EXPECT_EQ(p.canvas.cell(1, 2), 0x92);
    // The carriage return before the newline shows as a blank, not as a glyph.
    EXPECT_EQ(p.canvas.cell(3, 2), ' ');
    p.view.layout.style.charMap = map;
    p.view.redraw();
    EXPECT_EQ(p.canvas.cell(0, 2), 0x82);
    EXPECT_EQ(p.canvas.cell(1, 2), ' ');
}

TEST(PageView, LongLinesAreReadInPieces) {
    std::string body;
    // The letters repeat every 26 characters while rows are 80 wide, so neighbouring rows differ
    // and a lost or repeated piece would show. 1500 characters make 18 full rows and one of 60.
    for (int i = 0; i < 1500; ++i)
        body += char('A' + i % 26);
    Pager24 p("A: b\n\n" + body + "\n");
    for (int r = 0; r < 18; ++r)
        EXPECT_EQ(p.canvas.row(2 + r), body.substr(size_t(r) * 80, 80));
    EXPECT_EQ(p.canvas.row(20), body.substr(18 * 80));
    EXPECT_EQ(p.canvas.row(21), "--End of article--");
}

TEST(PageView, TextEndsWithoutNewlineAndFileShorterThanLength) {
    Pager24 p("A: b\n\nlast words");
    EXPECT_EQ(p.canvas.row(2), "last words");
    EXPECT_EQ(p.canvas.row(3), "--End of article--");

    ArticleFile file("A: b\n\nshort\n", "");
    GridCanvas canvas(80, 24);
    PageView view(canvas, 80, 24);
    // The stated length runs 5000 bytes past the end of the file. With an empty trailer nothing
    // follows the text, so reading has to stop at the end of the file.
    view.load(file.open(), ArticleFile::start, file.length + 5000, 0);
    view.firstPage();
    EXPECT_EQ(canvas.row(2), "short");
    EXPECT_EQ(canvas.row(3), "--End of article--");
}

TEST(PageView, EndHandlerWritesTheEndText) {
    struct End : PageEnd {
        int calls = 0;
        std::string endReached() override {
            ++calls;
            return "--End of message--";
        }
    } end;
    Pager24 p("A: b\n\nx\n");
    p.view.endHandler = &end;
    // The constructor drew the page before the handler was set, so this is the first drawing that
    // can call it, and it must do so exactly once.
    p.view.redraw();
    EXPECT_EQ(end.calls, 1);
    EXPECT_EQ(p.canvas.row(3), "--End of message--");
}

TEST(PageView, NothingLoadedIgnoresPaging) {
    GridCanvas canvas(80, 24);
    PageView view(canvas, 80, 24);
    view.firstPage();
    view.pageDown();
    view.lineDown();
    // The canvas still holds its initial '?', which shows that none of the calls drew or cleared
    // anything in this row.
    EXPECT_EQ(canvas.row(0), std::string(80, '?'));
}

TEST(PageView, MoreThanSixteenBitsOfLinesPageToTheEnd) {
    std::string text = "A: b\n\n";
    // More than 65535, so a line number kept in 16 bits would wrap before the end.
    const int count = 70000;
    for (int i = 0; i < count; ++i)
        text += "l\n";
    Pager24 p(text);
    int pages = 0;
    // About 3,000 pages of 23 lines are needed; the limit ends the loop if paging stops advancing.
    while (!p.view.atEnd() && pages < 10000) {
        p.view.pageDown();
        ++pages;
    }
    EXPECT_TRUE(p.view.atEnd());
    // The two extra lines are the header line and the empty line.
    EXPECT_EQ(p.view.maxLine(), count + 2);
    p.view.pageUp();
    EXPECT_FALSE(p.view.atEnd());
    EXPECT_EQ(p.canvas.row(0), "l");
}

TEST(PageView, PercentUsesWideArithmetic) {
    // 40000000 * 100 is 4000000000, more than a signed 32-bit integer holds.
    EXPECT_EQ(percentShown(0, 40000000, 50000000), 80);
    // An empty text gives 0 instead of a division by zero.
    EXPECT_EQ(percentShown(10, 10, 0), 0);
}

} // namespace

namespace {

// Collects every screen line of a layout.
class Collect : public LineSink {
  public:
    bool take(const ScreenLine& line) override {
        lines.push_back(line);
        return true;
    }
    std::vector<ScreenLine> lines;
};

// On random texts with every header shown, the screen lines' stored bytes are exactly the text
// without its newlines, each line fits the width, and paging page by page draws the same lines.
// The same holds for UTF-8 text, whose lines also take exactly the cells they say they use.
TEST(PageLayoutProperty, ScreenLinesCoverTheTextExactly) {
    // A fixed seed repeats the same texts on each run with the same library, so a round number in
    // a failure message can be looked up again.
    std::srand(12345);
    // The newline is listed three times to make short and empty lines common. The array contains a
    // zero byte, so its length has to come from sizeof, less 1 for the terminator.
    const char alphabet[] = "ab >\t\r\n\n\n:x\0\xE9";
    // Characters of one and two cells, a combining mark and a zero-width space, followed by two
    // broken pieces: a character without its last byte and a lone continuation byte.
    const char* const pieces[] = {"\xC3\xA9", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80",
                                  "\xCC\x81", "\xE2\x80\x8B", "\xE4\xB8",
                                  "\x80"};
    for (int round = 0; round < 600; ++round) {
        bool utf8 = round % 2 == 1;
        std::string text;
        int length = std::rand() % 3000;
        for (int i = 0; i < length; ++i) {
            // Now and then a run of up to 699 letters is added, which wraps at every width used
            // here.
            if (std::rand() % 50 == 0) text += std::string(size_t(std::rand() % 700), 'L');
            if (utf8 && std::rand() % 4 == 0)
                text += pieces[std::rand() % (sizeof pieces / sizeof pieces[0])];
            else
                text += alphabet[std::rand() % (sizeof alphabet - 1)];
        }
        int width = 1 + std::rand() % 120;
        ArticleFile file(text);
        PageLayout layout;
        layout.style.textKind = utf8 ? TextKind::Utf8 : TextKind::PcBytes;
        layout.showAllHeaders = true;
        layout.load(file.open(), ArticleFile::start, file.length, width);
        Collect all;
        PageLayout::Result result = layout.layOut(0, INT_MAX, all);
        ASSERT_TRUE(result.atEnd);
        std::string raw, expected;
        // Newlines are the only bytes that may be missing from the stored lines; tabs, carriage
        // returns, zero bytes and broken UTF-8 must all be there.
        for (char c : text)
            if (c != '\n') expected += c;
        for (size_t i = 0; i < all.lines.size(); ++i) {
            ASSERT_EQ(all.lines[i].index, int(i));
            ASSERT_LE(all.lines[i].used, width);
            if (utf8) {
                ASSERT_EQ(all.lines[i].kind, TextKind::Utf8);
                ASSERT_TRUE(isValidUtf8(all.lines[i].text)) << "round " << round;
                ASSERT_EQ(utf8Width(all.lines[i].text), all.lines[i].used) << "round " << round;
            }
            raw += all.lines[i].raw;
        }
        // The first differing position serves only the failure message; the assertion below
        // compares the whole strings.
        size_t differ = 0;
        while (differ < raw.size() && differ < expected.size() && raw[differ] == expected[differ])
            ++differ;
        ASSERT_TRUE(raw == expected) << "round " << round << ": differ at " << differ << " of "
                                     << raw.size() << "/" << expected.size() << ", width " << width;

        // Page by page, starting each page from the line table, gives the same lines.
        int rows = 1 + std::rand() % 30;
        int top = 0;
        size_t seen = 0;
        for (;;) {
            Collect page;
            PageLayout::Result r = layout.layOut(top, rows, page);
            for (const ScreenLine& line : page.lines) {
                // Checked before the index is used, in case paging yields more lines than the
                // single pass did.
                ASSERT_LT(seen, all.lines.size());
                ASSERT_TRUE(line.raw == all.lines[seen].raw)
                    << "round " << round << " line " << seen;
                ++seen;
            }
            if (r.atEnd) break;
            // A page that is not the last must be full, so the next one starts exactly rows lines
            // further on.
            ASSERT_EQ(r.next, top + rows);
            top = r.next;
        }
        // Catches paging that reports the end too early, which the comparison line by line would
        // not notice.
        ASSERT_EQ(seen, all.lines.size());
    }
}

} // namespace

// A text that starts past 4 GiB (after a hole) is laid out from its own bytes, and its line
// table holds offsets that do not wrap, so a page drawn again seeks to the right place.
TEST(PageLayout, TextPastFourGiB) {
    char name[] = "/tmp/kelp-page-XXXXXX";
    int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    // The cast makes the shift 64 bits wide. Cut to 32 bits, this offset would be 2^30 + 3, which
    // lies in the hole and would yield zero bytes instead of the text.
    const int64_t start = (int64_t(5) << 30) + 3;
    const std::string text = "Subject: far\n\n" + lines(1, 30);
    ASSERT_EQ(pwrite(fd, text.data(), text.size(), off_t(start)), ssize_t(text.size()));
    ::close(fd);
    PageLayout layout;
    layout.load(std::fopen(name, "rb"), start, uint32_t(text.size()), 80);
    Collect all;
    ASSERT_TRUE(layout.layOut(0, INT_MAX, all).atEnd);
    ASSERT_EQ(all.lines.size(), 32u);
    EXPECT_EQ(all.lines[0].raw, "Subject: far");
    // "Subject: far" with its newline and the empty line take 14 bytes.
    EXPECT_EQ(layout.lineOffset(2), start + 14);
    Collect again;
    layout.layOut(20, 1, again);
    ASSERT_EQ(again.lines.size(), 1u);
    EXPECT_EQ(again.lines[0].raw, "line 19");
    std::remove(name);
}

namespace {
TEST(PageViewUtf8, WrapsByDisplayWidthNeverInsideACharacter) {
    // 30 CJK characters in a page 25 cells wide: 12 a line and a blank in the last cell.
    std::string han;
    for (int i = 0; i < 30; ++i)
        han += "\xE4\xB8\xAD";
    Pager24 p("A: b\n\n" + han + "\ncaf\xC3\xA9 e\xCC\x81t\xC3\xA9\n", 25, 24, TextKind::Utf8);
    std::string twelve;
    for (int i = 0; i < 12; ++i)
        twelve += "\xE4\xB8\xAD";
    // Twelve characters take 24 of the 25 cells and a thirteenth would need two, so it moves to
    // the next line. The 30 characters split into 12, 12 and 6, and the last 6 are 18 bytes.
    EXPECT_EQ(p.canvas.utf8Row(2), twelve);
    EXPECT_EQ(p.canvas.utf8Row(3), twelve);
    EXPECT_EQ(p.canvas.utf8Row(4), twelve.substr(0, 18));
    EXPECT_EQ(p.canvas.utf8Row(5), "caf\xC3\xA9 e\xCC\x81t\xC3\xA9");
    // The second screen line starts after the 12 characters' 36 bytes.
    EXPECT_EQ(p.view.layout.lineOffset(3), ArticleFile::start + 6 + 36);
}

TEST(PageViewUtf8, ALineOfExactlyTheWidthAndItsMarkTakeOneScreenLine) {
    // The 24 letters and the e fill all 25 cells. The accent after them takes no cell and must
    // stay with its base instead of starting a new line.
    Pager24 p("A: b\n\n" + std::string(24, 'y') + "e\xCC\x81\nnext\n", 25, 24, TextKind::Utf8);
    EXPECT_EQ(p.canvas.utf8Row(2), std::string(24, 'y') + "e\xCC\x81");
    EXPECT_EQ(p.canvas.utf8Row(3), "next");
}

TEST(PageViewUtf8, LongLinesAreReadInPiecesWithoutCuttingACharacter) {
    // 2-byte characters from an odd offset: the 511-byte pieces would otherwise cut one.
    std::string body = "a";
    for (int i = 0; i < 700; ++i)
        body += "\xC3\xA9";
    Pager24 p("A: b\n\n" + body + "\n", 80, 24, TextKind::Utf8);
    std::string eighty = "a";
    for (int i = 0; i < 79; ++i)
        eighty += "\xC3\xA9";
    EXPECT_EQ(p.canvas.utf8Row(2), eighty);
    // The body is 701 cells wide, eight full rows and 61 cells more. Row 2 was compared above, and
    // rows 3 to 9 are the other full ones.
    for (int r = 3; r < 10; ++r) {
        EXPECT_EQ(utf8Width(p.canvas.utf8Row(r)), 80) << r;
        // These bytes are U+FFFD, the replacement character, which would point to a character
        // decoded in halves.
        EXPECT_EQ(p.canvas.utf8Row(r).find("\xEF\xBF\xBD"), std::string::npos) << r;
    }
}

TEST(PageViewUtf8, ControlsAndInvisibleCharactersNeverReachTheCells) {
    Pager24 p("A: b\n\nx\x1b[2Jy\xE2\x80\xAEz\xC2\x9B\n", 80, 24, TextKind::Utf8);
    std::string esc;
    appendUtf8(esc, shownChar(0x1B));
    // Escape appears as a visible glyph, so "[2J" stays plain text instead of clearing a
    // terminal's screen. The direction override U+202E leaves no trace between y and z, and
    // nothing visible follows z for the control U+009B.
    EXPECT_EQ(p.canvas.utf8Row(2), "x" + esc + "[2Jyz");
}

// In UTF-8 text, a byte that is no part of a character shows the glyph it has in 8-bit text,
// through the character map when there is one.
TEST(PageViewUtf8, StrayBytesKeepTheirEightBitGlyphs) {
    for (bool mapped : {false, true}) {
        Pager24 p("A: b\n\nMalm\xC3\xB6 f\xFCr \xE4\xB8\xAD\n", 80, 24, TextKind::Utf8);
        uint8_t map[128];
        for (int i = 0; i < 128; ++i)
            map[i] = uint8_t(0x80 + i);
        map[0xFC - 0x80] = 0x81; // u with diaeresis in the PC code page
        if (mapped) {
            p.view.layout.style.charMap = map;
            // The constructor has already drawn the page without the map, so it is drawn once
            // more.
            p.view.firstPage();
        }
        std::string stray;
        // Only the stray 0xFC goes through the map, to 0x81; the proper UTF-8 characters around it
        // stay the same in both rounds.
        appendUtf8(stray, pcGlyph(mapped ? 0x81 : 0xFC));
        EXPECT_EQ(p.canvas.utf8Row(2), "Malm\xC3\xB6 f" + stray + "r \xE4\xB8\xAD") << mapped;
    }
}

TEST(PageViewUtf8, TextKindFromTheBytes) {
    struct Case {
        std::string text;
        TextKind kind;
    };
    std::string longUtf8(20000, 'a');
    // The three bytes take offsets 8191 to 8193, so a block boundary at 8192 falls inside the
    // character.
    longUtf8.insert(8191, "\xE4\xB8\xAD"); // across the reading blocks
    // Valid characters must outnumber stray bytes: three against one is UTF-8, but one against one
    // or one against two is 8-bit text. In the last case the final character begins on the last
    // byte of the 256 KB, and being cut there must not count against UTF-8.
    const Case cases[] = {
        {"plain ASCII\n", TextKind::PcBytes},
        {"Malm\xC3\xB6\n", TextKind::Utf8},
        {"Malm\xF6\n", TextKind::PcBytes},
        {"ok \xC3\xA9 then \xE9\n", TextKind::PcBytes},
        // Stray bytes beside more UTF-8 characters than they are; 8-bit text where a pair of
        // its bytes happens to be UTF-8.
        {"Gr\xC3\xBC\xC3\x9F"
         "e aus Malm\xC3\xB6\n-- \nListe f\xFCr\n",
         TextKind::Utf8},
        {"\xC3\xA9t\xE9 \xE0 Paris\n", TextKind::PcBytes},
        {"cut at the end \xE4\xB8", TextKind::PcBytes},
        {longUtf8, TextKind::Utf8},
        {"", TextKind::PcBytes},
        // Only the first 256 KB are looked at.
        {std::string(300 * 1024, 'a') + "\xE9", TextKind::PcBytes},
        {"\xC3\xA9" + std::string(256 * 1024 - 3, 'a') + "\xE4\xB8\xAD", TextKind::Utf8},
    };
    for (const Case& c : cases) {
        ArticleFile file(c.text);
        std::FILE* f = file.open();
        // On failure the size of the text is printed instead of the text, which may be hundreds of
        // kilobytes long.
        EXPECT_EQ(textKindOf(f, ArticleFile::start, file.length), c.kind) << c.text.size();
        std::fclose(f);
    }
}
} // namespace
