#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/e2e/news_support.h"
#include "ui/palette.h"

// kelp on the store of tests/e2e/search_data (or another messages directory), with the keys of
// the search forms.
class SearchRun : public NewsRun {
  protected:
    void SetUp() override {
        ASSERT_TRUE(store.ok());
        ASSERT_TRUE(store.build(messages())) << store.output();
    }
    virtual std::string messages() const { return KELP_SOURCE_DIR "/tests/e2e/search_data"; }

    // The list row (screen row) in the selection colour, or -1.
    int selectedRow() const {
        for (int r = 1; r < 23; ++r)
            if (term->attribute(3, r) == colourTable[LIST_SELECT]) return r;
        return -1;
    }
    // Waits until the row holding the text is the selected one.
    bool waitSelected(const std::string& text, int timeoutMs = 10000) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        do {
            int row = rowOf(text);
            if (row > 0 && row == selectedRow()) return true;
            term->waitQuiet(30, 300);
        } while (std::chrono::steady_clock::now() < end);
        return false;
    }
    // The article search: the form, scope 0-3, letter case, the pattern, accepted.
    // Unless told not to, waits for the search to end.
    void articleSearch(const char* key, int scope, bool matchCase, const std::string& pattern,
                       bool wait = true) {
        term->press(key);
        ASSERT_TRUE(term->waitForText("Search in:")) << term->screenText();
        term->press({"Shift-Tab", "Shift-Tab", "Home"});
        for (int i = 0; i < scope; ++i)
            term->press("Down");
        term->press("Enter");
        term->press(matchCase ? "y" : "n");
        term->type(pattern);
        term->press("Enter");
        ASSERT_TRUE(term->waitForGone("Search in:")) << term->screenText();
        if (!wait) return;
        // Keys typed while a search walks are dropped: wait for it to end.
        ASSERT_TRUE(term->waitForGone("Searching...")) << term->screenText();
        ASSERT_TRUE(term->waitQuiet());
    }
    // The pager's search: letter case and the pattern.
    void pageSearch(bool matchCase, const std::string& pattern) {
        term->press("g");
        ASSERT_TRUE(term->waitForText("Match lower/uppercase:")) << term->screenText();
        term->press({"Shift-Tab", matchCase ? "y" : "n"});
        term->type(pattern);
        term->press("Enter");
        ASSERT_TRUE(term->waitForGone("Match lower/uppercase:")) << term->screenText();
    }
    // Dismisses "No match found" and waits for it to go.
    void noMatch() {
        ASSERT_TRUE(term->waitForText("No match found")) << term->screenText();
        term->press("Right");
        ASSERT_TRUE(term->waitForGone("No match found")) << term->screenText();
    }
};
