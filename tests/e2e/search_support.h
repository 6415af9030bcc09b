#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/e2e/news_support.h"
#include "tests/harness/terminal_session.h"
#include "ui/palette.h"

// The keys of the search forms and what the screen shows of a search, for any list of the
// real program in its terminal.
namespace search_keys {

// The first row of the text, or -1.
inline int rowOf(const harness::TerminalSession& term, const std::string& text) {
    for (int r = 0; r < term.rows(); ++r)
        if (term.rowText(r).find(text) != std::string::npos) return r;
    return -1;
}
// The list row (screen row) in the selection colour, or -1.
inline int selectedRow(const harness::TerminalSession& term) {
    for (int r = 1; r < 23; ++r)
        if (term.attribute(3, r) == colourTable[LIST_SELECT]) return r;
    return -1;
}
// Waits until the row holding the text is the selected one.
inline bool waitSelected(harness::TerminalSession& term, const std::string& text,
                         int timeoutMs = 10000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    do {
        int row = rowOf(term, text);
        if (row > 0 && row == selectedRow(term)) return true;
        term.waitQuiet(30, 300);
    } while (std::chrono::steady_clock::now() < end);
    return false;
}
// The article search: the form, scope 0-3, letter case, the pattern, accepted; unless told
// not to, waits for the search to end, since keys typed while a search walks are dropped.
inline void articleSearch(harness::TerminalSession& term, const char* key, int scope,
                          bool matchCase, const std::string& pattern, bool wait = true) {
    term.press(key);
    ASSERT_TRUE(term.waitForText("Search in:")) << term.screenText();
    term.press({"Shift-Tab", "Shift-Tab", "Home"});
    for (int i = 0; i < scope; ++i)
        term.press("Down");
    term.press("Enter");
    term.press(matchCase ? "y" : "n");
    term.type(pattern);
    term.press("Enter");
    ASSERT_TRUE(term.waitForGone("Search in:")) << term.screenText();
    if (!wait) return;
    ASSERT_TRUE(term.waitForGone("Searching...")) << term.screenText();
    ASSERT_TRUE(term.waitQuiet());
}
// The pager's search: letter case and the pattern.
inline void pageSearch(harness::TerminalSession& term, bool matchCase, const std::string& pattern) {
    term.press("g");
    ASSERT_TRUE(term.waitForText("Match lower/uppercase:")) << term.screenText();
    term.press({"Shift-Tab", matchCase ? "y" : "n"});
    term.type(pattern);
    term.press("Enter");
    ASSERT_TRUE(term.waitForGone("Match lower/uppercase:")) << term.screenText();
}
// Dismisses "No match found" and waits for it to go.
inline void noMatch(harness::TerminalSession& term) {
    ASSERT_TRUE(term.waitForText("No match found")) << term.screenText();
    term.press("Right");
    ASSERT_TRUE(term.waitForGone("No match found")) << term.screenText();
}

} // namespace search_keys

// kelp on the store of tests/e2e/search_data (or another messages directory).
class SearchRun : public NewsRun {
  protected:
    void SetUp() override {
        ASSERT_TRUE(store.ok());
        ASSERT_TRUE(store.build(messages())) << store.output();
    }
    virtual std::string messages() const { return KELP_SOURCE_DIR "/tests/e2e/search_data"; }

    int selectedRow() const { return search_keys::selectedRow(*term); }
    bool waitSelected(const std::string& text, int timeoutMs = 10000) {
        return search_keys::waitSelected(*term, text, timeoutMs);
    }
    void articleSearch(const char* key, int scope, bool matchCase, const std::string& pattern,
                       bool wait = true) {
        search_keys::articleSearch(*term, key, scope, matchCase, pattern, wait);
    }
    void pageSearch(bool matchCase, const std::string& pattern) {
        search_keys::pageSearch(*term, matchCase, pattern);
    }
    void noMatch() { search_keys::noMatch(*term); }
};
