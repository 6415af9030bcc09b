// The real terminal backend on a pseudo-terminal: what it sends and what it reads.
#include "ui/terminal_backend.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include "foundation/list.h"
#include "screen_fixture.h"
#include "ui/console.h"
#include "ui/glyphs.h"
#include "ui/keys.h"
#include "ui/list_window.h"
#include "ui/terminal_console.h"

namespace {
// The test plays the terminal emulator at the master end of the pair while the backend works on
// the slave end. Ownership of the backend passes to startConsole(), so terminal_ is only a
// borrowed pointer, used for reading the byte counter.
class TerminalTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The fields are rows first, then columns, so this is 80 by 25. The list test divides by
        // 25 and depends on it.
        struct winsize size = {25, 80, 0, 0};
        ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, &size), 0);
        // Must come before open(), which changes the modes. The suspend test compares the flags
        // with this copy.
        ASSERT_EQ(tcgetattr(slave_, &before_), 0);
        TerminalRenderer::Options options;
        auto backend = std::make_unique<TerminalBackend>(slave_, slave_, options, true);
        // The pointer has to be taken before the move below, which leaves backend empty.
        terminal_ = backend.get();
        ASSERT_TRUE(terminal_->open());
        startConsole(std::move(backend));
        theScreen.setAttribute(WINDOW_TEXT);
        theScreen.clear();
    }
    void TearDown() override {
        // The console goes first because giving the terminal back still needs the slave
        // descriptor. A test may already have stopped the console itself, so a second stop has to
        // be harmless.
        stopConsole();
        close(master_);
        close(slave_);
    }
    // Everything the backend sent since the last call.
    std::string drain() {
        std::string bytes;
        char buffer[4096];
        struct pollfd p = {master_, POLLIN, 0};
        // Reading ends once the line has been quiet for 50 ms. Output that comes later than that
        // turns up in the next drain().
        while (poll(&p, 1, 50) > 0) {
            ssize_t n = read(master_, buffer, sizeof buffer);
            if (n <= 0) break;
            bytes.append(buffer, size_t(n));
        }
        return bytes;
    }
    void type(const std::string& bytes) {
        // A failed ASSERT here leaves only type(), and the calling test runs on.
        ASSERT_EQ(write(master_, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }

    int master_ = -1, slave_ = -1;
    struct termios before_;
    TerminalBackend* terminal_ = nullptr;
};

TEST_F(TerminalTest, OneDownInAFullListSendsAboutTwoRows) {
    List members;
    for (int i = 0; i < 60; ++i) {
        char text[80];
        // The line is 4 + 2 + 15 + 6 + 40 = 67 characters, which fits the buffer and the 80
        // columns of the list.
        std::snprintf(text, sizeof text, "%4d  Someone Writing      %-40.40s", i,
                      "Re: a subject line of an ordinary length here");
        members.add(*new NamedItem(text));
    }
    ListWindow list(theScreen, 0, 0, 80, 22, members);
    list.show();
    list.goToFirst();
    drain();
    uint64_t start = terminal_->bytesWritten();
    list.redraw();
    screenCells().fill(Cell{'?', 0x07}); // force every cell to be sent again
    presentScreen();
    list.show();
    list.redraw();
    theScreen.setAttribute(WINDOW_TEXT);
    presentScreen();
    uint64_t full = terminal_->bytesWritten() - start;
    // Empties the pseudo-terminal so that the next drain() holds the bytes of the Down key alone.
    drain();
    start = terminal_->bytesWritten();
    list.handleKey(KEY_DOWN);
    presentScreen();
    uint64_t down = terminal_->bytesWritten() - start;
    std::string sent = drain();
    // The counter must agree with what arrived at the other end, or the comparison of costs below
    // would mean nothing.
    EXPECT_EQ(sent.size(), down);
    // One row of the full redraw costs full / 25; the Down repaints two of them.
    RecordProperty("full_redraw_bytes", int(full));
    RecordProperty("down_bytes", int(down));
    std::printf("full redraw: %llu bytes, one Down: %llu bytes\n", (unsigned long long)full,
                (unsigned long long)down);
    EXPECT_LE(down, 2 * full / 25);
    // Searching backwards from position 0 can match only at the very start, so this is a
    // starts-with test: the synchronized update opens before any other byte. The next check looks
    // for its end.
    EXPECT_EQ(sent.rfind("\x1b[?2026h", 0), 0u);
    EXPECT_NE(sent.find("\x1b[?2026l"), std::string::npos);
    EXPECT_EQ(sent.find("\x1b[2J"), std::string::npos); // never cleared first
    // Nothing changed: nothing is sent.
    start = terminal_->bytesWritten();
    // An unchanged grid must not even send the empty begin and end pair of a synchronized update.
    presentScreen();
    EXPECT_EQ(terminal_->bytesWritten(), start);
}

TEST_F(TerminalTest, GlyphsAndColoursGoOutAsUtf8AndSgr) {
    theScreen.goTo(1, 1);
    // The low half of the attribute is the foreground and the high half the background. PC and SGR
    // number colours differently: E becomes 93, and 4, red on the PC, becomes 41. Likewise 0x9F
    // below becomes 97;104.
    theScreen.setTextAttribute(0x4E); // yellow on red
    theScreen.write("\xDA\xC4\x82");
    theScreen.setTextAttribute(0x9F); // white on bright blue
    theScreen.write("x");
    presentScreen();
    // The bytes from opening the terminal in SetUp() are still in here, so the checks search for a
    // piece instead of comparing the whole.
    std::string sent = drain();
    EXPECT_NE(sent.find("\x1b[93;41m\xE2\x94\x8C\xE2\x94\x80\xC3\xA9"), std::string::npos) << sent;
    EXPECT_NE(sent.find("\x1b[97;104mx"), std::string::npos);
}

TEST_F(TerminalTest, KeysAreReadAndDecoded) {
    type("\x1b[B");
    EXPECT_EQ(readKey(), KEY_DOWN);
    // Three keys arrive in one write. Each readKey() may take only the bytes of its own key and
    // must leave the rest for the next call.
    type("\x1bm\x1bOP\x7f");
    EXPECT_EQ(readKey(), KEY_ALT_M);
    EXPECT_EQ(readKey(), KEY_F1);
    EXPECT_EQ(readKey(), KEY_BACKSPACE);
    // Escape also begins the sequences above, so only the silence after it shows that the key
    // itself was pressed.
    type("\x1b");
    EXPECT_EQ(readKey(), KEY_ESC); // after the escape delay
    // With no input waiting the answer is no. Below, Escape counts as a break, and another key
    // does not but is used up all the same.
    EXPECT_FALSE(userBreak());
    type("\x1b");
    EXPECT_TRUE(userBreak());
    type("q");
    EXPECT_FALSE(userBreak()); // the q is consumed
    EXPECT_FALSE(consoleBackend()->keyWaiting());
}

TEST_F(TerminalTest, SuspendAndCloseGiveTheTerminalBack) {
    drain();
    suspendConsole();
    struct termios during;
    ASSERT_EQ(tcgetattr(slave_, &during), 0);
    // While suspended, the terminal has its original local flags again, so another program finds
    // line editing and echo as they were.
    EXPECT_EQ(during.c_lflag, before_.c_lflag);
    std::string sent = drain();
    EXPECT_NE(sent.find("\x1b[?1049l"), std::string::npos);
    resumeConsole();
    ASSERT_EQ(tcgetattr(slave_, &during), 0);
    // With ICANON off, input arrives byte by byte without waiting for Enter.
    EXPECT_EQ(during.c_lflag & ICANON, 0u);
    sent = drain();
    EXPECT_NE(sent.find("\x1b[?1049h"), std::string::npos);
    // Another program may have drawn on the screen in the meantime, so what the renderer remembers
    // of it no longer holds.
    EXPECT_NE(sent.find("\x1b[2J"), std::string::npos); // repainted whole
    stopConsole();
    ASSERT_EQ(tcgetattr(slave_, &during), 0);
    EXPECT_EQ(during.c_lflag, before_.c_lflag);
    EXPECT_EQ(during.c_iflag, before_.c_iflag);
}

TEST(DisplayTraitsTest, ColourUtf8AndMonochromeFromTheEnvironmentAndCodeset) {
    // The monochrome answer is separate from colour: xterm-256color with noColor "1" yields both.
    // An empty noColor counts as unset, a null codeset means no UTF-8, and a null term gives a
    // plain monochrome terminal.
    struct {
        const char *term, *noColor, *codeset;
        bool utf8, colour, mono;
    } cases[] = {
        {"xterm-256color", nullptr, "UTF-8", true, true, false},
        {"xterm-256color", "1", "utf8", true, true, true},
        {"xterm-256color", "", "ANSI_X3.4-1968", false, true, false},
        {"vt100", nullptr, "UTF-8", true, false, true},
        {"dumb", nullptr, nullptr, false, false, true},
        {"xterm-mono", nullptr, nullptr, false, false, true},
        {nullptr, nullptr, nullptr, false, false, true},
        {"linux", nullptr, "ISO-8859-1", false, true, false},
        {"tmux-256color", nullptr, "UTF-8", true, true, false},
    };
    for (const auto& c : cases) {
        DisplayTraits t = displayTraits(c.term, c.noColor, c.codeset);
        EXPECT_EQ(t.utf8, c.utf8) << (c.term ? c.term : "(none)");
        EXPECT_EQ(t.colour, c.colour) << (c.term ? c.term : "(none)");
        EXPECT_EQ(t.monochrome, c.mono) << (c.term ? c.term : "(none)");
    }
}
} // namespace

namespace {
// A new renderer knows nothing of the screen, so the result is a complete first frame and not a
// difference.
std::string renderOnce(const CellGrid& grid, TerminalRenderer::Options options) {
    TerminalRenderer renderer(options);
    std::string out;
    renderer.render(grid, ScreenCursor{0, 0, false}, out);
    return out;
}

TEST(TerminalRendererTest, MonochromeTerminalsGetReverseAndBoldOnly) {
    CellGrid grid(80, 25);
    grid.fill(Cell{' ', 0x07});
    grid.at(0, 0) = Cell{'r', 0x70};
    grid.at(1, 0) = Cell{'b', 0x0F};
    grid.at(2, 0) = Cell{'n', 0x07};
    TerminalRenderer::Options options;
    options.colour = false;
    options.synchronized = false;
    options.eraseWithColour = false;
    std::string out = renderOnce(grid, options);
    // Attribute 0x70 becomes reverse, 0x0F bold and 0x07 plain. Each sequence starts with 0, which
    // drops the style before it.
    EXPECT_NE(out.find("\x1b[0;7mr\x1b[0;1mb\x1b[0mn"), std::string::npos) << out;
    EXPECT_EQ(out.find("\x1b[?2026h"), std::string::npos);
    // This pattern would also match a cursor move to row 3, so the text of this test stays on the
    // top row.
    EXPECT_EQ(out.find("\x1b[3"), std::string::npos); // no colour codes
}

TEST(TerminalRendererTest, AsciiStandInsWithoutUtf8) {
    CellGrid grid(80, 25);
    grid.fill(Cell{' ', 0x07});
    const char frame[] = "\xDA\xC4\xBF\xB3\xC0\xD9\x82\x01";
    // The cast keeps bytes from 0x80 up from turning negative where char is signed.
    for (int i = 0; frame[i]; ++i)
        grid.at(i, 0) = Cell{pcGlyph(uint8_t(frame[i])), 0x07};
    TerminalRenderer::Options options;
    options.utf8 = false;
    std::string out = renderOnce(grid, options);
    EXPECT_NE(out.find("+-+|++eo"), std::string::npos) << out;
    for (unsigned char c : out)
        EXPECT_LT(c, 0x80);
}

TEST(TerminalRendererTest, BlankRunsAreErasedAndTheLastColumnForgetsThePosition) {
    CellGrid grid(80, 25);
    grid.fill(Cell{' ', 0x07});
    // The same renderer draws both frames, so the second output holds only the changes.
    TerminalRenderer renderer({});
    std::string out;
    renderer.render(grid, ScreenCursor{0, 0, true}, out);
    // A row of 30 blanks in a new colour, then text: erased with ECH, not written out.
    for (int c = 0; c < 30; ++c)
        grid.at(c, 3) = Cell{' ', 0x1E};
    grid.at(79, 4) = Cell{'z', 0x07};
    grid.at(0, 5) = Cell{'y', 0x07};
    out.clear();
    renderer.render(grid, ScreenCursor{0, 0, true}, out);
    // The grid counts from 0 and the escape sequences from 1, so row 3 is addressed as 4.
    // Attribute 0x1E gives 93;44.
    EXPECT_NE(out.find("\x1b[4H\x1b[93;44m\x1b[30X"), std::string::npos) << out;
    // After a character in column 80 terminals may hold the cursor there until the next one comes.
    // The y in the next row is therefore placed with its own cursor move.
    EXPECT_NE(out.find("\x1b[5;80H\x1b[37;40mz\x1b[6Hy"), std::string::npos) << out;
}
} // namespace
