/*
 * Drives the file viewer over small files written to a temporary directory and checks the rows it
 * draws and the position it reports. The fixture creates the directory for each test and removes
 * it afterwards. Most tests open a file, show the viewer and pass keys straight to handleKey(),
 * which redraws, so the screen can be read after each key. The help test instead runs complete
 * help calls, which read their keys from the console, and so needs a backend that records the
 * screen at the read.
 */
#include "ui/file_viewer.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include "screen_fixture.h"
#include "ui/keys.h"

namespace {
class FileViewerTest : public ScreenTest {
  protected:
    void SetUp() override {
        ScreenTest::SetUp();
        // mkdtemp() writes the final name over the X characters, so this has to be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/kelp-viewer-XXXXXX";
        directory = mkdtemp(pattern);
    }
    void TearDown() override {
        std::filesystem::remove_all(directory);
        ScreenTest::TearDown();
    }
    // The name may contain a subdirectory, which must exist already, as the stream does not create
    // it. Binary mode keeps line ends as given, and the temporary stream is closed at the end of
    // its statement, so the file is complete when the path is returned.
    std::string write(const std::string& name, const std::string& content) {
        std::string path = directory + "/" + name;
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    static std::string lines(int count, const char* ending = "\n") {
        std::string text;
        for (int i = 1; i <= count; ++i)
            text += "line " + std::to_string(i) + ending;
        return text;
    }
    // Row r of a viewer at x 1, y 1: its inside starts at column 1, row 1.
    std::string shown(int r, int width = 10) { return row(1 + r, 1, 1 + width); }
    std::string directory;
};

TEST_F(FileViewerTest, PagingThroughThirtyLinesInTwentyThreeRows) {
    FileViewer viewer(theScreen, 1, 1, 40, 23);
    ASSERT_TRUE(viewer.open(write("thirty", lines(30)).c_str()));
    viewer.show();
    viewer.draw();
    EXPECT_EQ(shown(0), "line 1    ");
    EXPECT_EQ(shown(22), "line 23   ");
    viewer.handleKey(KEY_PGDN);
    EXPECT_EQ(shown(0), "line 24   ");
    EXPECT_EQ(shown(6), "line 30   ");
    EXPECT_EQ(shown(7), std::string(10, ' '));
    viewer.handleKey(KEY_PGDN);
    for (int r = 0; r < 23; ++r)
        EXPECT_EQ(shown(r), std::string(10, ' '));
    viewer.handleKey(KEY_END);
    EXPECT_EQ(shown(0), "line 8    ");
    EXPECT_EQ(shown(22), "line 30   ");
    // The inside ends at row 23, so row 24 is the bottom frame, where the percentage stands.
    EXPECT_EQ(row(24, 37, 41), "100%");
    viewer.handleKey(KEY_HOME);
    EXPECT_EQ(shown(0), "line 1    ");
    EXPECT_EQ(shown(22), "line 23   ");
    viewer.handleKey(KEY_UP); // on the first line: only a redraw
    EXPECT_EQ(viewer.top(), 0);
    viewer.handleKey(KEY_DOWN);
    EXPECT_EQ(shown(0), "line 2    ");
    viewer.handleKey(' ');
    EXPECT_EQ(shown(0), "line 25   ");
    viewer.handleKey(KEY_PGUP);
    EXPECT_EQ(shown(0), "line 2    ");
    viewer.handleKey(KEY_PGUP);
    EXPECT_EQ(shown(0), "line 1    ");
}

// Tab stops lie every 8 columns, counted from the start of the line and not from the window edge.
// The x after ten digits stands at column 16, and after a shift by 8 it is drawn at 8, behind the
// remaining 90.
TEST_F(FileViewerTest, TabsAlignAlsoWhenShifted) {
    FileViewer viewer(theScreen, 1, 1, 40, 5);
    ASSERT_TRUE(viewer.open(write("tabs", "a\tb\tc\td\n1234567890\tx\n").c_str()));
    viewer.show();
    viewer.draw();
    EXPECT_EQ(shown(0, 26), "a       b       c       d ");
    EXPECT_EQ(shown(1, 18), "1234567890      x ");
    viewer.handleKey(KEY_RIGHT);
    EXPECT_EQ(viewer.columnOffset(), 8);
    EXPECT_EQ(shown(0, 18), "b       c       d ");
    EXPECT_EQ(shown(1, 10), "90      x ");
    viewer.handleKey(KEY_RIGHT);
    EXPECT_EQ(shown(0, 10), "c       d ");
    // From offset 16 the first two steps lead to 8 and 0; the third must not go negative.
    viewer.handleKey(KEY_LEFT);
    viewer.handleKey(KEY_LEFT);
    viewer.handleKey(KEY_LEFT); // below 8: nothing
    EXPECT_EQ(viewer.columnOffset(), 0);
    EXPECT_EQ(shown(0, 2), "a ");
}

// The carriage return and the control byte take no cell. The 600 characters are cut at the 40
// columns, not wrapped, so the next line follows on the next row and the frame in column 41 stays
// intact.
TEST_F(FileViewerTest, CrLfControlBytesAndLongLines) {
    std::string text = "first\r\nsec\x01ond\r\n" + std::string(600, 'w') + "\nafter\n";
    FileViewer viewer(theScreen, 1, 1, 40, 5);
    ASSERT_TRUE(viewer.open(write("crlf", text).c_str()));
    viewer.show();
    viewer.draw();
    EXPECT_EQ(shown(0), "first     ");
    EXPECT_EQ(shown(1), "second    ");
    EXPECT_EQ(row(3, 1, 41), std::string(40, 'w'));
    EXPECT_EQ(row(3, 41, 42), "\xB3");
    EXPECT_EQ(shown(3), "after     ");
}

TEST_F(FileViewerTest, BackOneLineAcrossABlockBoundary) {
    // Lines of 100 bytes: the line starts at 500 and 600 lie either side of 512.
    std::string text;
    for (int i = 0; i < 12; ++i) {
        char line[101];
        // 99 padded characters and the newline make exactly 100 bytes, plus the terminating null
        // in the array. top() is a byte offset, so line n begins at 100 * n.
        std::snprintf(line, sizeof line, "%-99d\n", i);
        text += line;
    }
    FileViewer viewer(theScreen, 1, 1, 40, 3);
    ASSERT_TRUE(viewer.open(write("blocks", text).c_str()));
    viewer.show();
    for (int i = 0; i < 7; ++i)
        viewer.handleKey(KEY_DOWN);
    EXPECT_EQ(viewer.top(), 700);
    viewer.handleKey(KEY_UP);
    EXPECT_EQ(viewer.top(), 600);
    viewer.handleKey(KEY_UP);
    EXPECT_EQ(viewer.top(), 500);
    EXPECT_EQ(shown(0, 2), "5 ");
    // Three rows make a page: 500 - 300 = 200. End gives 1200 - 300 = 900, from which three pages
    // up reach 0 and the fourth stays there.
    viewer.handleKey(KEY_PGUP);
    EXPECT_EQ(viewer.top(), 200);
    viewer.handleKey(KEY_END);
    EXPECT_EQ(viewer.top(), 900);
    viewer.handleKey(KEY_PGUP);
    viewer.handleKey(KEY_PGUP);
    viewer.handleKey(KEY_PGUP);
    viewer.handleKey(KEY_PGUP);
    EXPECT_EQ(viewer.top(), 0);
}

TEST_F(FileViewerTest, LastLineWithoutNewlineAndEmptyFile) {
    FileViewer viewer(theScreen, 1, 1, 40, 3);
    ASSERT_TRUE(viewer.open(write("nolf", "one\ntwo").c_str()));
    viewer.show();
    viewer.handleKey(KEY_PGDN);
    EXPECT_EQ(shown(0), "two       ");
    // Without a final newline there is no position behind the last line, so paging down stays on
    // it, unlike in the file of thirty lines.
    viewer.handleKey(KEY_PGDN);
    EXPECT_EQ(shown(0), "two       ");
    FileViewer empty(theScreen, 1, 1, 40, 3);
    ASSERT_TRUE(empty.open(write("empty", "").c_str()));
    empty.show();
    empty.draw();
    // An empty file shows no percentage in the bottom frame.
    EXPECT_EQ(row(4, 37, 41), "    ");
    empty.handleKey(KEY_END);
    EXPECT_EQ(empty.top(), 0);
}

TEST_F(FileViewerTest, HelpFilesFromTheFirstHelpDirectoryThatHoldsThem) {
    // Keeps the first inside row of the viewer as it stands when a key is read.
    class ShownRow : public HeadlessBackend {
      public:
        int waitKey() override {
            shown = row(1, 1, 24);
            return HeadlessBackend::waitKey();
        }
        std::string shown;
    };
    // SetUp() has already started a console, so that one is stopped before another takes its
    // place. keys is pointed at the new backend, or the scripted keys would not reach the help
    // viewer.
    stopConsole();
    auto backend = std::make_unique<ShownRow>();
    ShownRow& screen = *backend;
    keys = backend.get();
    startConsole(std::move(backend));

    // The store's own kelp.hlp comes before the installed one; mail.hlp is only installed.
    std::filesystem::create_directories(directory + "/store");
    std::filesystem::create_directories(directory + "/installed");
    write("store/kelp.hlp", "news help of the store\n");
    write("installed/kelp.hlp", "installed news help\n");
    write("installed/mail.hlp", "installed mail help\n");
    // The first directory does not exist, so the search has to go on past it.
    setHelpDirectories({directory + "/none", directory + "/store", directory + "/installed"});
    keys->pushKeys({KEY_ESC});
    showNewsHelp();
    EXPECT_EQ(keys->pendingKeys(), 0);
    EXPECT_EQ(screen.shown, "news help of the store ");
    keys->pushKeys({KEY_ESC});
    showMailHelp();
    EXPECT_EQ(keys->pendingKeys(), 0);
    EXPECT_EQ(screen.shown, "installed mail help    ");

    // The new list replaces the old one: mail.hlp is still on the disk, but its directory is no
    // longer searched. The Esc left in the script proves that no viewer waited for a key.
    setHelpDirectories({directory + "/store"});
    keys->pushKeys({KEY_ESC});
    showMailHelp(); // in none of them: nothing shown, no key read
    EXPECT_EQ(keys->pendingKeys(), 1);
    EXPECT_EQ(row(1), std::string(80, ' '));
    FileViewer missing(theScreen, 1, 1, 40, 3);
    EXPECT_FALSE(missing.open((directory + "/none").c_str()));
}
} // namespace
