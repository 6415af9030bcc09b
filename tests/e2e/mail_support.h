#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/harness/terminal_session.h"

// Mail folders written byte by byte into a fresh sandbox, and kelp running on them in an
// 80 x 25 terminal.
struct MailMessage {
    std::string from, to, subject, status, body; // status "" for no X-Status line
    std::string newsgroups = "";
};

inline std::string messageText(const MailMessage& m) {
    std::string text = "From: " + m.from + "\n";
    if (!m.to.empty()) text += "To: " + m.to + "\n";
    if (!m.newsgroups.empty()) text += "Newsgroups: " + m.newsgroups + "\n";
    text += "Subject: " + m.subject + "\n";
    if (!m.status.empty()) text += "X-Status: " + m.status + "\n";
    return text + "\n" + m.body;
}

// One folder record: the 32-bit little-endian length, then the text.
inline std::string record(const std::string& text) {
    uint32_t n = uint32_t(text.size());
    std::string r;
    for (int i = 0; i < 4; ++i)
        r += char((n >> (8 * i)) & 0xFF);
    return r + text;
}

inline std::string folderBytes(const std::vector<MailMessage>& messages) {
    std::string bytes;
    for (const MailMessage& m : messages)
        bytes += record(messageText(m));
    return bytes;
}

class MailRun : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(box.writeFile("home/mail/.keep-dir", "")); }

    void writeFolder(const std::string& name, const std::vector<MailMessage>& messages) {
        ASSERT_TRUE(box.writeFile("home/mail/" + name, folderBytes(messages)));
    }
    std::string folder(const std::string& name) const { return box.readFile("home/mail/" + name); }
    void addConfig(const std::string& lines) {
        ASSERT_TRUE(box.writeFile("home/kelp/config", box.readFile("home/kelp/config") + lines));
    }

    void launch(const std::vector<std::string>& arguments, harness::Environment extra = {}) {
        term = std::make_unique<harness::TerminalSession>();
        harness::SessionOptions options;
        options.program = harness::kelpBinary();
        options.arguments = arguments;
        options.environment = box.environment();
        options.environment.insert(options.environment.end(), extra.begin(), extra.end());
        options.workingDirectory = box.root();
        ASSERT_TRUE(term->start(options));
    }
    // The INBOX message list of `kelp -m`.
    void startInbox(harness::Environment extra = {}) {
        launch({"-m"}, std::move(extra));
        ASSERT_TRUE(term->waitForRowText(23, " INBOX ")) << term->screenText();
    }
    void startFolders(harness::Environment extra = {}) {
        launch({"-f"}, std::move(extra));
        ASSERT_TRUE(term->waitForRowText(0, " Folder")) << term->screenText();
    }
    void waitExit() {
        ASSERT_TRUE(term->waitExit()) << term->screenText();
        EXPECT_EQ(term->exitStatus(), 0) << term->errorOutput();
    }
    // The first row that holds the text, or -1.
    int rowOf(const std::string& text) const { return term->rowOf(text); }
    // A list row's status letter (message lists: the last of the 76 row columns).
    std::string statusOf(int listRow) const { return term->text(listRow + 1, 77, 1); }
    // The letter on the row showing the subject; "?" when no row shows it.
    std::string statusOf(const std::string& subject) const {
        int r = rowOf(" " + subject + " ");
        return r < 1 ? "?" : term->text(r, 77, 1);
    }
    static std::string trimmed(std::string text) {
        while (!text.empty() && text.back() == ' ')
            text.pop_back();
        return text;
    }

    harness::Sandbox box;
    std::unique_ptr<harness::TerminalSession> term;
};
