#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/utf8.h"
#include "news/group_list.h"
#include "news/session_state.h"
#include "store/message_store.h"
#include "store/read_articles.h"
#include "store/user_profile.h"
#include "store/usrgroup.h"
#include "ui/console.h"
#include "ui/headless_backend.h"
#include "ui/palette.h"
#include "ui/viewport.h"

// The headless display that also keeps the screen as it stood at every wait for a key.
class RecordingBackend : public HeadlessBackend {
  public:
    using HeadlessBackend::HeadlessBackend;
    int waitKey() override {
        std::vector<std::string> screen;
        const CellGrid& grid = screenCells();
        for (int r = 0; r < grid.height(); ++r) {
            std::string text;
            for (int c = 0; c < grid.width(); ++c)
                text += char(cellByte(grid.at(c, r)));
            screen.push_back(text);
        }
        screens.push_back(screen);
        return HeadlessBackend::waitKey();
    }
    // Keys arrive only when the program waits for one, as when a user types after each
    // screen: a search polling for Esc then finds none waiting.
    bool keyWaiting() override { return typeAhead && HeadlessBackend::keyWaiting(); }
    // Set: keys pushed ahead count as typed already, as when a user types during a search.
    bool typeAhead = false;
    // The screens seen before each key, in order.
    std::vector<std::vector<std::string>> screens;
};

// An article written into the test store.
struct TestArticle {
    std::string group; // the index it is entered in
    uint32_t number;
    std::string subject;
    std::string author;
    std::string messageId;
    std::string references;
    std::string text; // header, empty line, body
    bool crossPosted = false;
};

// A store of a few groups under a fresh KELP and HOME, a headless 80x25 screen, and the
// program-wide profile and store pointing at them.
class NewsScreenTest : public ::testing::Test {
  protected:
    static constexpr int32_t expiry = 2000000000; // far in the future: day 23148

    void SetUp() override {
        root = std::filesystem::temp_directory_path() /
               ("kelp-news-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(root);
        for (const char* dir : {"kelp/index", "kelp/news", "home/kelp", "home/mail", "home/news"})
            std::filesystem::create_directories(root / dir);
        store = std::make_unique<MessageStore>();
        store->root = (root / "kelp").string();
        store->indexDir = store->root + "/index";
        store->newsDir = store->root + "/news";
        profile = std::make_unique<UserProfile>();
        profile->home = (root / "home").string();
        profile->programDir = profile->home + "/kelp";
        profile->mailDir = profile->home + "/mail";
        profile->newsDir = profile->home + "/news";
        theMessageStore = store.get();
        theUserProfile = profile.get();
        session = SessionState();
        session.columnSeparator = '|';
        currentPalette = &colourTable;
        theScreen.setPalette(&colourTable);
        auto backend = std::make_unique<RecordingBackend>(80, 25);
        keys = backend.get();
        startConsole(std::move(backend));
        theScreen.setAttribute(WINDOW_TEXT);
        theScreen.clear();
    }
    void TearDown() override {
        stopConsole();
        session = SessionState();
        if (profile->readArticles.isOpen()) profile->readArticles.close();
        theUserProfile = nullptr;
        theMessageStore = nullptr;
        profile.reset();
        store.reset();
        std::filesystem::remove_all(root);
    }

    // Writes the active file, the index files and the news file of the articles; groups are
    // listed in the order given.
    void writeStore(const std::vector<std::string>& groups, const std::vector<TestArticle>& list) {
        std::ofstream active(root / "kelp/active");
        for (const std::string& g : groups)
            active << g << " " << g << " 14 30\n";
        active.close();
        std::string newsFile;
        std::map<std::string, std::string> index;
        std::map<std::string, std::pair<uint32_t, uint32_t>> range;
        for (const TestArticle& a : list) {
            int32_t offset = int32_t(newsFile.size());
            putNumber(newsFile, uint32_t(a.text.size()));
            newsFile += a.text;
            std::string& entry = index[a.group];
            putNumber(entry, a.number);
            putNumber(entry, uint32_t(offset));
            putNumber(entry, uint32_t(expiry));
            entry += char(a.crossPosted ? 1 : 0);
            entry += " " + a.subject + "\n " + a.author + "\n" + a.messageId + "\n" + a.references +
                     "\n";
            auto& r = range.try_emplace(a.group, a.number, a.number).first->second;
            r.first = std::min(r.first, a.number);
            r.second = std::max(r.second, a.number);
        }
        for (const std::string& g : groups) {
            std::string header;
            auto r = range.count(g) ? range[g] : std::pair<uint32_t, uint32_t>(0, 0);
            putNumber(header, r.first);
            putNumber(header, r.second);
            std::ofstream(root / "kelp/index" / g, std::ios::binary) << header << index[g];
        }
        std::ofstream(root / "kelp/news" / std::to_string(expiry / 86400), std::ios::binary)
            << newsFile;
        store->newsgroups.load(store->root + "/active");
    }
    void openNews() {
        openReadArticles(profile->readArticles, profile->programDir);
        loadNewsGroups();
    }
    UserGroup& group(const char* name) {
        return static_cast<UserGroup&>(findUserGroup(profile->newsrc, name));
    }
    std::string readFile(const std::string& relative) {
        std::ifstream in(root / relative, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static void putNumber(std::string& out, uint32_t n) {
        for (int i = 0; i < 4; ++i)
            out += char((n >> (8 * i)) & 0xFF);
    }
    // Characters of a screen row, columns [from, to).
    static std::string row(int r, int from = 0, int to = 80) {
        std::string text;
        for (int c = from; c < to; ++c)
            text += char(cellByte(screenCells().at(c, r)));
        return text;
    }
    // A screen row as its characters are shown, in UTF-8: wide ones once, marks after their
    // base, trailing blanks removed.
    static std::string shownRow(int r) {
        std::string text;
        const CellGrid& grid = screenCells();
        for (int c = 0; c < grid.width(); ++c) {
            const Cell& cell = grid.at(c, r);
            if (cell.part == CellPart::Tail) continue;
            appendUtf8(text, cell.character);
            for (char32_t mark : cell.marks)
                if (mark) appendUtf8(text, mark);
        }
        return trimmed(text);
    }
    static std::string trimmed(std::string text) {
        while (!text.empty() && text.back() == ' ')
            text.pop_back();
        return text;
    }
    static uint8_t attr(int column, int r) { return screenCells().at(column, r).attribute; }
    static uint8_t ch(int column, int r) { return cellByte(screenCells().at(column, r)); }

    std::filesystem::path root;
    std::unique_ptr<MessageStore> store;
    std::unique_ptr<UserProfile> profile;
    RecordingBackend* keys = nullptr;
};

// An article text with the usual header fields.
inline std::string articleText(const std::string& from, const std::string& groups,
                               const std::string& subject, const std::string& id,
                               const std::string& body, const std::string& extra = "") {
    return "From: " + from + "\nNewsgroups: " + groups + "\nSubject: " + subject +
           "\nMessage-ID: <" + id + ">\n" + extra + "\n" + body;
}
