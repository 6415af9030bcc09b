// UTF-8 messages in the real program on a UTF-8 terminal: the article list cuts its columns by
// display width and the pager wraps by it; fields take typed UTF-8.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "tests/e2e/news_support.h"
#include "tests/e2e/search_support.h"
#include "tests/e2e/toolkit_support.h"
#include "ui/display_text.h"

namespace {
std::string repeat(const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

const std::string han = repeat("\xE6\x97\xA5", 40); // 40 wide characters: 80 cells
// Thirty emoji of two cells each make 60 cells, also too wide for the 55 of the subject column.
const std::string grin = repeat("\xF0\x9F\x98\x80", 30);
// The literal is split because a hex escape takes in all hex digits that follow it: 9F and the
// letter e would otherwise be read as one escape, 9Fe.
const std::string greeting = "Gr\xC3\xBC\xC3\x9F"
                             "e aus Malm\xC3\xB6";
// The first line has precomposed accents and an e followed by the combining acute U+0301, which
// takes no cell of its own. The second has 25 times two wide characters, 100 cells, so it must
// wrap on an 80-column screen.
const std::string body = "Gr\xC3\xBC\xC3\x9F"
                         "e, caf\xC3\xA9 na\xC3\xAF"
                         "ve e\xCC\x81t\xC3\xA9\n" +
                         repeat("\xE4\xB8\xAD\xE6\x96\x87", 25) + "\n";

// Gives each test a store of three articles whose subjects fit the list column (greeting) or
// overflow it (han with 80 cells, grin with 60). The store is built before the program starts; a
// test then writes its newsrc and launches the reader.
class Utf8Reading : public NewsRun {
  protected:
    void SetUp() override {
        directory =
            std::filesystem::temp_directory_path() / ("kelp-utf8-" + std::to_string(getpid()));
        // The process id keeps test processes that run at once apart; clearing the directory first
        // removes what an earlier process with the same id may have left.
        std::filesystem::remove_all(directory);
        std::filesystem::create_directories(directory + "/news");
        article(1, greeting,
                "Ren\xC3\xA9"
                " \xC3\x85str\xC3\xB6m",
                body);
        article(2, han, "\xE5\xB1\xB1\xE7\x94\xB0", "wide\n");
        article(3, grin, "Emoji Fan", "smile\n");
        ASSERT_TRUE(store.ok());
        // The build reads the directory, so the three articles must be written before it.
        ASSERT_TRUE(store.build(directory)) << store.output();
    }
    void TearDown() override { std::filesystem::remove_all(directory); }
    // Writes one article as a text file, closed again when the statement ends. The number follows
    // a fixed 0 in the minutes, so n must be a single digit: 3 gives 10:03, but 10 would give
    // 10:010.
    void article(int n, const std::string& subject, const std::string& author,
                 const std::string& text) {
        std::ofstream(directory + "/news/" + std::to_string(n) + ".txt")
            << "From: " << author << " <a" << n << "@example.org>\n"
            << "Newsgroups: kelp.utf8\nSubject: " << subject << "\nDate: Mon, 21 Dec 2026 10:0" << n
            << ":00 +0000\nMessage-ID: <u" << n << "@example.org>\n\n"
            << text;
    }
    // The list row's subject column (screen columns 2-56) and what follows it, as cells.
    void expectColumns(int row, const std::string& subject) {
        // Every cell from the subject to the status is drawn, the separator in column 57.
        EXPECT_EQ(term->text(row, 57, 1), "\xE2\x94\x82") << term->rowText(row);
        EXPECT_EQ(term->text(row, 76, 1), "\xE2\x94\x82") << term->rowText(row);
        std::string column = term->text(row, 2, 55);
        // The width is counted in cells, not bytes or characters: a wide character cut in two or
        // left out at the edge without padding would make it differ from 55.
        EXPECT_EQ(utf8Width(column), 55) << column;
        // A search backwards from position 0 can match at 0 alone, so this tests that the column
        // begins with the subject.
        EXPECT_EQ(column.rfind(subject, 0), 0u) << column;
    }
    std::string directory;
};

TEST_F(Utf8Reading, ListCutsByDisplayWidthAndThePagerWrapsByIt) {
    writeHome("kelp/newsrc", "kelp.utf8:\n");
    start();
    term->press("Space");
    ASSERT_TRUE(term->waitForText(greeting)) << term->screenText();
    ASSERT_TRUE(term->waitQuiet());
    int first = rowOf(greeting);
    ASSERT_GT(first, 0);
    expectColumns(first, greeting);
    EXPECT_NE(term->rowText(first).find("Ren\xC3\xA9 \xC3\x85str\xC3\xB6m"), std::string::npos)
        << term->rowText(first);

    // 80 cells of CJK in 55: shortened with "..." and never half a character.
    int wide = rowOf("\xE6\x97\xA5\xE6\x97\xA5");
    ASSERT_GT(wide, 0) << term->screenText();
    expectColumns(wide, "\xE6\x97\xA5");
    std::string wideColumn = term->text(wide, 2, 55);
    EXPECT_NE(wideColumn.find("..."), std::string::npos) << wideColumn;
    // EF BF BD is U+FFFD, the replacement character, which would stand where a character had been
    // cut in the middle of its bytes.
    EXPECT_EQ(wideColumn.find("\xEF\xBF\xBD"), std::string::npos) << wideColumn;
    for (int c = 2; c < 57; ++c)
        if (term->cellWidth(c, wide) == 0) {
            // A cell of width 0 is the second half of a wide character, so the cell to its left
            // must be the first half, of width 2.
            EXPECT_EQ(term->cellWidth(c - 1, wide), 2) << c;
        }

    int emoji = rowOf("\xF0\x9F\x98\x80");
    ASSERT_GT(emoji, 0) << term->screenText();
    expectColumns(emoji, "\xF0\x9F\x98\x80");

    // The pager: accents, a combining mark with its base, and 50 CJK characters wrapped at the
    // 80th cell, 40 to a line.
    term->press("Home");
    term->press("Enter");
    ASSERT_TRUE(term->waitForText("caf\xC3\xA9")) << term->screenText();
    ASSERT_TRUE(term->waitQuiet());
    int line = rowOf("caf\xC3\xA9");
    EXPECT_EQ(trimmed(term->rowText(line)), "Gr\xC3\xBC\xC3\x9F"
                                            "e, caf\xC3\xA9 na\xC3\xAF"
                                            "ve e\xCC\x81t\xC3\xA9");
    // Twenty pairs are 40 characters and fill all 80 cells, so this row is compared untrimmed; the
    // ten characters left over are the five pairs on the next row.
    EXPECT_EQ(term->rowText(line + 1), repeat("\xE4\xB8\xAD\xE6\x96\x87", 20));
    EXPECT_EQ(trimmed(term->rowText(line + 2)), repeat("\xE4\xB8\xAD\xE6\x96\x87", 5));
    int subject = rowOf("Subject: ");
    ASSERT_GE(subject, 0);
    // The pager shows the subject in full, not cut as in the list.
    EXPECT_EQ(trimmed(term->rowText(subject)), "Subject: " + greeting);
    term->press("q");
    ASSERT_TRUE(term->waitForText(greeting));
    term->press("Esc");
    ASSERT_TRUE(term->waitForText(" Newsgroup"));
    quit();
}

TEST_F(Utf8Reading, TheSearchFormTakesATypedUtf8Pattern) {
    writeHome("kelp/newsrc", "kelp.utf8:\n");
    start();
    term->press("Space");
    ASSERT_TRUE(term->waitForText(greeting)) << term->screenText();
    // The search starts from the selected article, so the selection must be known before the form
    // is opened.
    ASSERT_TRUE(search_keys::waitSelected(*term, greeting));
    // The pattern stands in the form as typed, and finds the author of the third article.
    search_keys::articleSearch(*term, "/", 1, false, "Emoji");
    ASSERT_TRUE(search_keys::waitSelected(*term, "\xF0\x9F\x98\x80")) << term->screenText();
    term->press("Home");
    ASSERT_TRUE(search_keys::waitSelected(*term, greeting));
    // With 0 in place of 1 the pattern is looked for in the subject, here two of the wide
    // characters of article 2.
    search_keys::articleSearch(*term, "/", 0, false, "\xE6\x97\xA5\xE6\x97\xA5");
    EXPECT_TRUE(search_keys::waitSelected(*term, "\xE6\x97\xA5\xE6\x97\xA5")) << term->screenText();
    term->press("Home");
    // The match is the author of article 1, where Home puts the selection, so the search has to
    // take in that article too, at the start or by coming round to it.
    search_keys::articleSearch(*term, "/", 1, false, "\xC3\x85str\xC3\xB6m");
    EXPECT_TRUE(search_keys::waitSelected(*term, greeting)) << term->screenText();
    term->press("Esc");
    ASSERT_TRUE(term->waitForText(" Newsgroup"));
    quit();
}

TEST_F(Utf8Reading, OutsideAUtf8LocaleTheListShowsAsciiStandIns) {
    writeHome("kelp/newsrc", "kelp.utf8:\n");
    launch({}, {{"LANG", "C"}});
    ASSERT_TRUE(term->waitForText("Newsgroup")) << term->screenText();
    term->press("Space");
    ASSERT_TRUE(term->waitForText("Gruse aus Malmo")) << term->screenText();
    ASSERT_TRUE(term->waitQuiet());
    int wide = rowOf("? ? ? ");
    ASSERT_GT(wide, 0) << term->screenText();
    // Frames and every other cell in ASCII, wide characters as "? " in their two cells.
    for (int r = 0; r < term->rows(); ++r)
        for (char c : term->rowText(r))
            ASSERT_LT(static_cast<unsigned char>(c), 0x80) << term->rowText(r);
    EXPECT_EQ(term->text(wide, 57, 1), "|");
    term->press("Esc");
    ASSERT_TRUE(term->waitForText(" Newsgroup"));
    quit();
}

TEST(Utf8Form, AFieldTakesTypedUtf8AndEditsItByCharacter) {
    harness::Sandbox sandbox;
    harness::TerminalSession s;
    startDemo(s, sandbox, {"form"});
    ASSERT_TRUE(s.waitForText("Group: alt.test"));
    // The first typed character replaces the alt.test that the field held at the start.
    s.type("caf\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80x");
    s.press("Backspace");
    // The first Backspace removes the x and this one the whole emoji, four bytes. Left then steps
    // over the three bytes of 中, so the ü lands between é and 中.
    s.press("Backspace");
    s.press("Left");
    s.type("\xC3\xBC");
    ASSERT_TRUE(s.waitForText("Group: caf\xC3\xA9\xC3\xBC\xE4\xB8\xAD")) << s.screenText();
    s.press("Enter");
    s.press("Enter");
    s.press("Enter");
    s.press("Enter");
    ASSERT_TRUE(s.waitExit());
    // The form hands the name on as UTF-8, the same bytes as were typed.
    EXPECT_NE(s.errorOutput().find("name 'caf\xC3\xA9\xC3\xBC\xE4\xB8\xAD'"), std::string::npos)
        << s.errorOutput();
}
} // namespace
