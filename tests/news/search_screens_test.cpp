#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "news/article_list.h"
#include "news/group_list.h"
#include "news/news_actions.h"
#include "news/search.h"
#include "news/session_state.h"
#include "tests/news/news_fixture.h"
#include "ui/keys.h"
#include "ui/palette.h"

namespace {

// The searches as the program installs them.
class SearchActions : public NewsActions {
  public:
    bool searchGroupList(ListWindow& list, int key) override {
        return ::searchGroupList(list, key);
    }
    bool searchArticleList(ArticleListWindow& list, int key) override {
        return ::searchArticleList(list, key);
    }
    void searchInArticle(Pager& pager, bool repeat) override { ::searchInArticle(pager, repeat); }
};

// Records the attributes with the characters, sees the searching box when it is presented,
// and can have an Esc typed while a search walks (after a given number of key reads).
class SearchBackend : public RecordingBackend {
  public:
    using RecordingBackend::RecordingBackend;
    int waitKey() override {
        std::vector<std::string> screen;
        const CellGrid& grid = screenCells();
        for (int r = 0; r < grid.height(); ++r) {
            std::string row;
            for (int c = 0; c < grid.width(); ++c)
                row += char(grid.at(c, r).attribute);
            screen.push_back(row);
        }
        attributes.push_back(screen);
        cursors.push_back(screenCursor());
        ++reads;
        return RecordingBackend::waitKey();
    }
    bool keyWaiting() override { return escAfter >= 0 && reads >= escAfter; }
    // The Esc typed during the walk: read by userBreak, no screen recorded.
    void present(const CellGrid& grid, ScreenCursor cursor) override {
        std::string box;
        for (int c = 33; c < 47; ++c)
            box += char(cellByte(grid.at(c, 12)));
        if (box.find("Searching...") != std::string::npos) ++searchingBoxes;
        RecordingBackend::present(grid, cursor);
    }
    int readBreak() {
        escAfter = -1;
        return KEY_ESC;
    }
    std::vector<std::vector<std::string>> attributes;
    std::vector<ScreenCursor> cursors;
    int reads = 0;
    int escAfter = -1;
    int searchingBoxes = 0;
};

// The Esc of the walk comes through waitKey as well.
class BreakingBackend : public SearchBackend {
  public:
    using SearchBackend::SearchBackend;
    int waitKey() override {
        if (escAfter >= 0 && reads >= escAfter) return readBreak();
        return SearchBackend::waitKey();
    }
};

std::string longLine() {
    return std::string(100, 'L') + "marmot" + std::string(94, 'M') + "\n";
}

class SearchScreens : public NewsScreenTest {
  protected:
    void SetUp() override {
        NewsScreenTest::SetUp();
        stopConsole();
        auto backend = std::make_unique<BreakingBackend>(80, 25);
        search = backend.get();
        keys = backend.get();
        startConsole(std::move(backend));
        theScreen.setAttribute(WINDOW_TEXT);
        theScreen.clear();
        setNewsActions(&actions);
        std::vector<TestArticle> articles = {
            {"comp.test", 1, "Printer help", "Ann Smith", "a1@x", "",
             articleText("Ann Smith <ann@x>", "comp.test", "Printer help", "a1@x",
                         "Blank pages again.\n", "Organization: Blue Lagoon\n")},
            {"comp.test", 2, "TONER PRICES", "Bob Jones", "a2@x", "",
             articleText("Bob Jones <bob@x>", "comp.test", "TONER PRICES", "a2@x",
                         "Ask the zebra keeper.\n")},
            {"comp.test", 3, "Marmots", "Cy Young", "a3@x", "",
             articleText("Cy Young <cy@x>", "comp.test", "Marmots", "a3@x",
                         longLine() + "middle\nanother marmot here\nlast line\n",
                         "X-Secret: platypus\n")},
        };
        writeStore({"comp.test", "alt.one", "alt.two", "misc.alt"}, articles);
        std::ofstream(root / "home/kelp/newsrc") << "comp.test:\nalt.one:\nalt.two:\nmisc.alt:\n";
        openNews();
    }
    void TearDown() override {
        setNewsActions(nullptr);
        NewsScreenTest::TearDown();
    }
    std::vector<std::string> screenAt(size_t n) {
        EXPECT_LT(n, keys->screens.size());
        return n < keys->screens.size() ? keys->screens[n] : std::vector<std::string>(25);
    }
    // The list row drawn in the selection colour before the n-th key, or -1.
    int selectedRow(size_t n) {
        EXPECT_LT(n, search->attributes.size());
        if (n >= search->attributes.size()) return -1;
        const auto& screen = search->attributes[n];
        for (int r = 0; r < 22; ++r)
            if (uint8_t(screen[size_t(1 + r)][3]) == colourTable[LIST_SELECT]) return r;
        return -1;
    }
    // Keys, then text, then keys.
    void type(std::initializer_list<int> before, const char* text,
              std::initializer_list<int> after = {KEY_ENTER}) {
        keys->pushKeys(before);
        keys->pushText(text);
        keys->pushKeys(after);
    }
    // The article search form: scope, match case, pattern, accepted.
    void articleSearch(int key, int scope, bool matchCase, const char* pattern) {
        keys->pushKeys({key, KEY_SHIFT_TAB, KEY_SHIFT_TAB, KEY_HOME});
        for (int i = 0; i < scope; ++i)
            keys->pushKeys({KEY_DOWN});
        type({KEY_ENTER, matchCase ? 'y' : 'n'}, pattern);
    }
    static bool shows(const std::vector<std::string>& screen, const std::string& text) {
        for (const std::string& row : screen)
            if (row.find(text) != std::string::npos) return true;
        return false;
    }

    SearchActions actions;
    BreakingBackend* search = nullptr;
};

// Groups in newsrc order: comp.test, alt.one, alt.two, misc.alt. Screen n is the one shown
// before key n is read.
TEST_F(SearchScreens, GroupNameSearchForwardBackwardAndRepeat) {
    type({'/'}, "^ALT");          // 0-5: the form; the pattern folds case
    keys->pushKeys({';'});        // 6: on alt.one
    keys->pushKeys({';'});        // 7: on alt.two
    keys->pushKeys({'x'});        // 8: "No match found" (misc.alt is not anchored)
    type({'?'}, "", {KEY_ENTER}); // 9, 10: the form offers ^ALT again; the cursor row matches
    keys->pushKeys({':'});        // 11: still on alt.two
    keys->pushKeys({':'});        // 12: alt.one
    keys->pushKeys({'x'});        // 13: "No match found"
    keys->pushKeys({KEY_ESC});    // 14
    showGroupList();
    ASSERT_GE(keys->screens.size(), 15u);
    // 60 x 3 inside, centred: columns 10-69, rows 11-13.
    auto form = screenAt(1);
    EXPECT_EQ(form[12].substr(10, 13), " Search for: ");
    EXPECT_EQ(form[10][9], '\xDA');
    EXPECT_EQ(form[14][70], '\xD9');
    EXPECT_EQ(selectedRow(6), 1);
    EXPECT_EQ(selectedRow(7), 2);
    EXPECT_TRUE(shows(screenAt(8), "No match found"));
    EXPECT_EQ(selectedRow(9), 2);
    EXPECT_EQ(screenAt(10)[12].substr(11, 16), "Search for: ^ALT");
    EXPECT_EQ(selectedRow(11), 2);
    EXPECT_EQ(selectedRow(12), 1);
    EXPECT_TRUE(shows(screenAt(13), "No match found"));
    EXPECT_EQ(selectedRow(14), 1);
}

TEST_F(SearchScreens, GroupSearchAsksWhenThereIsNoPatternAndShowsEngineErrors) {
    type({';'}, "alt(");        // 0-5: ';' without a pattern asks
    keys->pushKeys({'x'});      // 6: the engine's message
    type({'/'}, "", {KEY_ESC}); // 7, 8: Esc in the form: nothing happens
    keys->pushKeys({KEY_ESC});  // 9
    showGroupList();
    ASSERT_GE(keys->screens.size(), 10u);
    EXPECT_EQ(screenAt(1)[12].substr(11, 12), "Search for: ");
    EXPECT_TRUE(shows(screenAt(6), "Badly placed parenthesis"));
    EXPECT_EQ(selectedRow(7), 0);
    EXPECT_EQ(screenAt(8)[12].substr(11, 16), "Search for: alt(");
    EXPECT_FALSE(shows(screenAt(9), "No match found"));
    EXPECT_EQ(selectedRow(9), 0);
}

TEST_F(SearchScreens, ArticleSearchFormLayout) {
    session.search.searchScope = 2;
    keys->pushKeys({' ', '/', KEY_ESC, KEY_ESC, KEY_ESC});
    showGroupList();
    auto form = screenAt(2);
    // 60 x 8 inside, centred: columns 10-69, rows 8-15.
    EXPECT_EQ(form[7][9], '\xDA');
    EXPECT_EQ(form[16][70], '\xD9');
    EXPECT_EQ(form[9].substr(10, 60),
              "  Search in: ( ) Subject      Match lower/uppercase: No     ");
    EXPECT_EQ(form[10].substr(23, 8), "( ) From");
    EXPECT_EQ(form[11].substr(23, 11), "(*) Headers");
    EXPECT_EQ(form[12].substr(23, 11), "( ) Article");
    EXPECT_EQ(form[14].substr(10, 13), " Search for: ");
    // The cursor starts on the pattern field, which reaches the right edge.
    EXPECT_EQ(search->cursors[2].row, 14);
    EXPECT_EQ(search->cursors[2].column, 23);
    EXPECT_EQ(uint8_t(search->attributes[2][14][69]), colourTable[FORM_ACTIVE]);
    EXPECT_EQ(uint8_t(search->attributes[2][14][70]), colourTable[FORM_BORDER]);
}

TEST_F(SearchScreens, ArticleSearchScopesAndLetterCase) {
    struct Case {
        int scope;
        bool matchCase;
        const char* pattern;
        int row; // -1: "No match found"
        bool box;
    } cases[] = {
        {0, false, "toner", 1, false},   {0, true, "toner", -1, false},
        {0, true, "TONER", 1, false},    {1, false, "jones", 1, false},
        {1, false, "you", 2, false},     {2, false, "lagoon", 0, true},
        {2, false, "zebra", -1, true},   {3, false, "zebra", 1, true},
        {3, true, "Zebra", -1, true},    {3, false, "middle", 2, true},
        {2, false, "marmot", 2, true}, // the Subject header line
        {3, false, "platypus", 2, true},
    };
    for (const Case& c : cases) {
        keys->screens.clear();
        search->attributes.clear();
        search->searchingBoxes = 0;
        keys->pushKeys({' '});
        articleSearch('/', c.scope, c.matchCase, c.pattern);
        keys->pushKeys({'x', KEY_ESC, KEY_ESC});
        showGroupList();
        // ' ', '/', the form's keys; then the screen after the search.
        size_t after = 8 + size_t(c.scope) + std::string(c.pattern).size();
        SCOPED_TRACE(c.pattern);
        if (c.row < 0) {
            EXPECT_TRUE(shows(screenAt(after), "No match found"));
            EXPECT_EQ(selectedRow(after + 1), 0);
        } else {
            EXPECT_FALSE(shows(screenAt(after), "No match found"));
            EXPECT_EQ(selectedRow(after), c.row);
        }
        EXPECT_EQ(search->searchingBoxes > 0, c.box);
    }
}

TEST_F(SearchScreens, NewSearchTestsTheCursorRowFirstAndRepeatMovesOn) {
    keys->pushKeys({' '});
    articleSearch('/', 0, false, "marmot|printer"); // 1-21
    keys->pushKeys({';'});                          // 22: row 0 matched itself
    keys->pushKeys({';'});                          // 23: row 2
    keys->pushKeys({'x'});                          // 24: nothing after row 2
    keys->pushKeys({':'});                          // 25
    keys->pushKeys({KEY_ESC, KEY_ESC});             // 26: back on row 0
    showGroupList();
    EXPECT_EQ(selectedRow(22), 0);
    EXPECT_EQ(selectedRow(23), 2);
    EXPECT_TRUE(shows(screenAt(24), "No match found"));
    EXPECT_EQ(selectedRow(25), 2);
    EXPECT_EQ(selectedRow(26), 0);
}

TEST_F(SearchScreens, InvalidArticlePatternShowsTheEngineMessage) {
    keys->pushKeys({' ', KEY_DOWN});
    articleSearch('/', 3, false, "a)b"); // 2-14
    keys->pushKeys({'x', KEY_ESC, KEY_ESC});
    showGroupList();
    EXPECT_TRUE(shows(screenAt(15), "Badly placed parenthesis"));
    EXPECT_EQ(search->searchingBoxes, 0);
    EXPECT_EQ(selectedRow(16), 1);
}

TEST_F(SearchScreens, EscDuringAnArticleWalkFindsNothing) {
    keys->pushKeys({' '});
    articleSearch('/', 3, false, "another marmot"); // 1-24
    keys->pushKeys({'x', KEY_ESC, KEY_ESC});
    search->escAfter = 25; // typed as soon as the form is accepted
    showGroupList();
    EXPECT_TRUE(shows(screenAt(25), "No match found"));
    EXPECT_EQ(selectedRow(26), 0);
    EXPECT_GT(search->searchingBoxes, 0);
}

TEST_F(SearchScreens, SearchFromThePagerShowsTheFoundArticle) {
    keys->pushKeys({' ', ' '});
    articleSearch('/', 1, false, "young"); // 2-14
    keys->pushKeys({'q', KEY_ESC, KEY_ESC});
    showGroupList();
    EXPECT_EQ(trimmed(screenAt(2)[0]), "From: Ann Smith <ann@x>");
    EXPECT_EQ(trimmed(screenAt(15)[0]), "From: Cy Young <cy@x>");
}

TEST_F(SearchScreens, InArticleSearchOnThePagersLines) {
    profile->hiddenHeaders = {"X-Secret"};
    keys->pushKeys({' ', KEY_END, ' '}); // 0-2: the third article in the pager
    // Letter case counts, so the Subject line "Marmots" does not match.
    type({'g', KEY_SHIFT_TAB, 'y'}, "marmot"); // 3-12: the continuation line
    keys->pushKeys({'G'});                     // 13: the next occurrence
    keys->pushKeys({'G'});                     // 14: nothing further
    keys->pushKeys({'#'});                     // 15: "No match found"
    type({'g'}, "platypus");                   // 16-25: the page as it was; hidden
    keys->pushKeys({'#'});                     // 26
    keys->pushKeys({'v'});                     // 27: all headers
    type({'g'}, "", {KEY_ENTER});              // 28, 29: the same pattern, now found
    keys->pushKeys({'q', KEY_ESC, KEY_ESC});
    showGroupList();
    auto page = screenAt(3);
    EXPECT_EQ(trimmed(page[0]), "From: Cy Young <cy@x>");
    EXPECT_EQ(trimmed(page[4]), "");
    EXPECT_EQ(trimmed(page[5]), std::string(80, 'L'));
    // g form: 60 x 4 centred, rows 10-13.
    auto form = screenAt(4);
    EXPECT_EQ(form[11].substr(10, 27), " Match lower/uppercase: No ");
    EXPECT_EQ(form[12].substr(10, 13), " Search for: ");
    auto found = screenAt(13);
    EXPECT_EQ(trimmed(found[0]), std::string(20, 'L') + "marmot" + std::string(54, 'M'));
    EXPECT_EQ(trimmed(found[1]), std::string(40, 'M'));
    EXPECT_EQ(trimmed(screenAt(14)[0]), "another marmot here");
    EXPECT_TRUE(shows(screenAt(15), "No match found"));
    EXPECT_EQ(trimmed(screenAt(16)[0]), "another marmot here");
    EXPECT_TRUE(shows(screenAt(26), "No match found"));
    EXPECT_EQ(trimmed(screenAt(27)[0]), "another marmot here");
    EXPECT_EQ(trimmed(screenAt(28)[4]), "X-Secret: platypus");
    EXPECT_EQ(trimmed(screenAt(30)[0]), "X-Secret: platypus");
}

} // namespace
