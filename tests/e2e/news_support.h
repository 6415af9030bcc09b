#pragma once
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "tests/harness/store_fixture.h"
#include "tests/harness/terminal_session.h"

// A store imported from tests/e2e/news_data and kelp running on it in an 80 x 25 terminal.
class NewsRun : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(store.ok());
        ASSERT_TRUE(store.build(KELP_SOURCE_DIR "/tests/e2e/news_data")) << store.output();
    }
    void start(const std::vector<std::string>& arguments = {}) {
        launch(arguments);
        ASSERT_TRUE(term->waitForText("Newsgroup")) << term->screenText();
    }
    void launch(const std::vector<std::string>& arguments = {}, harness::Environment extra = {}) {
        harness::SessionOptions options;
        options.program = harness::kelpBinary();
        options.arguments = arguments;
        for (const std::string& pair : store.environment()) {
            size_t eq = pair.find('=');
            options.environment.emplace_back(pair.substr(0, eq), pair.substr(eq + 1));
        }
        options.environment.insert(options.environment.end(), extra.begin(), extra.end());
        ASSERT_TRUE(term->start(options));
    }
    // Leaves every screen down to the group list's Esc and waits for the program to end.
    void quit() {
        term->press("Esc");
        ASSERT_TRUE(term->waitExit()) << term->screenText();
        EXPECT_EQ(term->exitStatus(), 0) << term->errorOutput();
    }
    // The first row that holds the text, or -1.
    int rowOf(const std::string& text) const { return term->rowOf(text); }
    static std::string trimmed(std::string text) {
        while (!text.empty() && text.back() == ' ')
            text.pop_back();
        return text;
    }
    std::string home(const std::string& relative) const {
        std::ifstream in(store.homeDir() + "/" + relative, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    bool homeExists(const std::string& relative) const {
        return std::ifstream(store.homeDir() + "/" + relative).good();
    }
    void writeHome(const std::string& relative, const std::string& text) {
        std::ofstream(store.homeDir() + "/" + relative, std::ios::binary) << text;
    }

    StoreFixture store;
    // A fresh session for a second run of the program on the same store.
    void restart() { term = std::make_unique<harness::TerminalSession>(); }
    std::unique_ptr<harness::TerminalSession> term = std::make_unique<harness::TerminalSession>();
};
