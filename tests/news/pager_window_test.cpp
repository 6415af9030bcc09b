#include <gtest/gtest.h>

#include <string>

#include "news/article_row.h"
#include "news/pager.h"
#include "news/search.h"
#include "news/session_state.h"
#include "store/article_header.h"
#include "tests/news/news_fixture.h"
#include "ui/glyphs.h"
#include "ui/keys.h"

namespace {

class PagerWindow : public NewsScreenTest {
  protected:
    // Shows the text in a pager of the screen's width above the help line.
    void showText(Pager& pager, const std::string& text) {
        std::string path = (root / "article").string();
        std::ofstream(path, std::ios::binary) << text;
        MessageText message;
        message.file.reset(std::fopen(path.c_str(), "rb"));
        message.length = uint32_t(text.size());
        pager.show();
        pager.load(std::move(message), 0);
        pager.firstPage();
    }
};

TEST_F(PagerWindow, CellsOfAPage) {
    Pager pager(0, 0, 80, 24);
    std::string body;
    for (int i = 1; i <= 30; ++i)
        body += "> quoted " + std::to_string(i) + "\n";
    showText(pager, "Subject: Hi\nX-Other: v\n\n" + body);
    struct Cell {
        int column, row;
        char c;
        uint8_t attr;
    } cells[] = {
        {0, 0, 'S', 0x03},   {7, 0, ':', 0x03},  {8, 0, ' ', 0x03},   {9, 0, 'H', 0x07},
        {11, 0, ' ', 0x03},  {9, 1, 'v', 0x03},  {0, 2, ' ', 0x02},   {0, 3, '>', 0x06},
        {79, 3, ' ', 0x06},  {0, 23, '-', 0x20}, {12, 23, ')', 0x20}, {13, 23, ' ', 0x02},
        {79, 23, ' ', 0x02},
    };
    for (const Cell& c : cells) {
        EXPECT_EQ(ch(c.column, c.row), uint8_t(c.c)) << c.column << "," << c.row;
        EXPECT_EQ(attr(c.column, c.row), c.attr) << c.column << "," << c.row;
    }
    EXPECT_EQ(row(23, 0, 13), "--More--(68%)");
    EXPECT_EQ(screenCursor().row, 23);
    EXPECT_EQ(screenCursor().column, 13);
    pager.hide();
}

TEST_F(PagerWindow, MailEndSetsTheReadLetterUnlessDeletedOrAnswered) {
    struct Case {
        char before, after;
        bool modified;
    } cases[] = {{' ', 'R', true},
                 {'N', 'R', true},
                 {'A', 'A', false},
                 {'D', 'D', false},
                 {'R', 'R', false}};
    for (const Case& c : cases) {
        ArticleHeader article;
        article.status = c.before;
        session.currentGroup = nullptr;
        session.currentArticle = &article;
        session.folderModified = false;
        Pager pager(0, 0, 80, 24);
        showText(pager, "Subject: s\n\nbody\n");
        EXPECT_EQ(trimmed(row(3)), "--End of message--");
        EXPECT_EQ(article.status, c.after) << c.before;
        EXPECT_EQ(session.folderModified, c.modified) << c.before;
        pager.hide();
    }
    session.currentArticle = nullptr;
}

TEST_F(PagerWindow, CharsetTranslationInThePagerAndTheRows) {
    for (bool on : {false, true}) {
        profile->charsetTranslation = on;
        Pager pager(0, 0, 80, 24);
        showText(pager, "Subject: s\n\ncaf\xE9 \x92!\n");
        EXPECT_EQ(ch(3, 2), on ? 0x82 : 0xE9);
        EXPECT_EQ(ch(5, 2), on ? ' ' : 0x92);
        pager.hide();

        ArticleHeader article;
        article.subject = SharedString("Gr\xFC\xDF");
        article.author = SharedString("M\xFCller");
        article.threadFlags = threadStart | firstSubject;
        ArticleRow articleRow(article);
        char buffer[80];
        std::string text = articleRow.printOn(buffer);
        EXPECT_EQ(uint8_t(text[2]), on ? 0x81 : 0xFC);
        EXPECT_EQ(uint8_t(text[57]), on ? 0x81 : 0xFC);
    }
}

// Decoded header text beside an 8-bit body that names no charset: the body keeps the glyphs
// its bytes have always had, and its line breaks and tabs still break and align lines.
TEST_F(PagerWindow, EightBitBodyUnderADecodedHeaderKeepsItsLines) {
    Pager pager(0, 0, 80, 24);
    showText(pager, "Subject: =?utf-8?q?Gr=C3=BC=C3=9Fe?=\n\n"
                    "caf\xE9 one\nsecond\tline\r\nthird\n");
    EXPECT_EQ(shownRow(0), "Subject: Grüße");
    EXPECT_EQ(shownRow(2), "caf\u00DA one");
    EXPECT_EQ(shownRow(3), "second  line");
    EXPECT_EQ(shownRow(4), "third");
    EXPECT_EQ(trimmed(row(5)), "--End of message--");
    pager.hide();
}

// Page search on an 8-bit page: a pattern typed in UTF-8 finds the glyphs shown (byte 0xE9
// shows as U+00DA), and a pattern of PC bytes still finds the stored bytes.
TEST_F(PagerWindow, PageSearchOnAnEightBitPage) {
    std::string text = "Subject: s\n\n";
    for (int i = 1; i <= 40; ++i)
        text += i == 30 ? "caf\xE9 here\n" : "line " + std::to_string(i) + "\n";
    struct Case {
        const char* pattern;
        int top; // the page's first line after the search, -1: not found
    } cases[] = {
        {"caf\xC3\x9A", 31},
        {"caf\xE9", 31},
        {"caf\xC3\xA9", -1}, // the letter the bytes mean in Latin-1 is not what is shown
    };
    for (const Case& c : cases) {
        Pager pager(0, 0, 80, 24);
        showText(pager, text);
        std::snprintf(session.search.articlePatternText, sizeof session.search.articlePatternText,
                      "%s", c.pattern);
        keys->pushKeys({KEY_ENTER});
        searchInArticle(pager, true);
        if (c.top >= 0)
            EXPECT_EQ(pager.view().top(), c.top) << c.pattern;
        else
            EXPECT_EQ(pager.view().top(), 0) << c.pattern;
        pager.hide();
    }
    session.search.articlePatternText[0] = '\0';
}
// The stored bytes on V: UTF-8 with a stray byte reads as UTF-8 there too, the byte keeping
// its 8-bit glyph.
TEST_F(PagerWindow, StoredViewOfUtf8WithAStrayByte) {
    Pager pager(0, 0, 80, 24);
    showText(pager, "Subject: =?utf-8?q?x?=\n\nGr\xC3\xBC\xC3\x9F"
                    "e\n-- \nf\xFCr\n");
    EXPECT_EQ(shownRow(0), "Subject: x");
    pager.toggleStored();
    EXPECT_EQ(shownRow(0), "Subject: =?utf-8?q?x?=");
    EXPECT_EQ(shownRow(2), "Gr\xC3\xBC\xC3\x9F"
                           "e");
    std::string stray;
    appendUtf8(stray, pcGlyph(0xFC));
    EXPECT_EQ(shownRow(4), "f" + stray + "r");
    pager.hide();
}
} // namespace
