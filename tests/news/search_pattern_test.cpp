#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "news/search_pattern.h"
#include "ui/console.h"
#include "ui/headless_backend.h"
#include "ui/keys.h"

namespace {

struct Pattern {
    explicit Pattern(const char* pattern, bool matchCase = false) : search(text) {
        std::strncpy(text, pattern, sizeof text - 1);
        error = search.compile(matchCase);
    }
    bool matches(const std::string& bytes) {
        return search.matches(bytes.data(), int(bytes.size()));
    }
    char text[80] = "";
    SearchPattern search;
    const char* error = nullptr;
};

TEST(SearchPattern, CaseFoldingUnlessMatchCase) {
    struct Case {
        const char* pattern;
        bool matchCase;
        const char* text;
        bool expected;
    } cases[] = {
        {"printer", false, "PRINTER HELP", true},
        {"printer", true, "PRINTER HELP", false},
        {"PRINTER", false, "printer help", true},
        {"[A-C]x", false, "bX", true},
        // An escaped character is not translated: a capital never matches under folding.
        {"\\Printer", false, "Printer", false},
        {"\\Printer", true, "Printer", true},
        {"^help", false, "Printer help", false},
        {"help$", false, "Printer help", true},
        {"(toner|ink) prices", false, "Ink Prices", true},
        {"a+b?c*", false, "xyz", false},
        // Matches start anywhere over the whole length, the empty pattern too.
        {"", false, "", true},
        {"x*", false, "", true},
        {"\\'", false, "abc", true},
    };
    for (const Case& c : cases) {
        Pattern p(c.pattern, c.matchCase);
        ASSERT_EQ(p.error, nullptr) << c.pattern;
        EXPECT_EQ(p.matches(c.text), c.expected) << c.pattern << " in " << c.text;
    }
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(caseFoldTable[i], (i >= 'A' && i <= 'Z') ? i + 32 : i);
}

TEST(SearchPattern, EngineMessagesAndRecompile) {
    struct Case {
        const char* pattern;
        const char* message;
    } cases[] = {
        {"(abc", "Badly placed parenthesis"},
        {"abc)", "Badly placed parenthesis"},
        {"*abc", "Badly placed special character"},
        {"a^b", "Badly placed special character"},
        {"[abc", "Regular expression ends prematurely"},
        {"abc\\", "Regular expression ends prematurely"},
        {"\\0", "Bad match register number"},
    };
    for (const Case& c : cases) {
        Pattern p(c.pattern);
        ASSERT_NE(p.error, nullptr) << c.pattern;
        EXPECT_STREQ(p.error, c.message) << c.pattern;
        EXPECT_FALSE(p.search.isCompiled());
        EXPECT_FALSE(p.matches("abc")) << "a failed compile must not match";
        // The same object takes the next pattern.
        std::strcpy(p.text, "b");
        EXPECT_EQ(p.search.compile(false), nullptr);
        EXPECT_TRUE(p.matches("abc"));
    }
}

TEST(SearchPattern, FastMapAfterEveryCompile) {
    Pattern p("zebra");
    EXPECT_TRUE(p.search.canSkip());
    EXPECT_EQ(p.search.startCount(), 2); // z and Z
    EXPECT_TRUE(p.search.isStartByte('z'));
    EXPECT_TRUE(p.search.isStartByte('Z'));
    EXPECT_FALSE(p.search.isStartByte('e'));
    EXPECT_EQ(p.search.engine().requiredLength, 5);
    // Patterns that may match the empty string or at a line end cannot skip text.
    for (const char* pattern : {"x*", "a?", "x|$", "(ab)*"}) {
        std::strcpy(p.text, pattern);
        ASSERT_EQ(p.search.compile(false), nullptr) << pattern;
        EXPECT_FALSE(p.search.canSkip()) << pattern;
    }
    std::strcpy(p.text, "[0-9]x");
    ASSERT_EQ(p.search.compile(true), nullptr);
    EXPECT_TRUE(p.search.canSkip());
    EXPECT_EQ(p.search.startCount(), 10);
    EXPECT_TRUE(p.search.isStartByte('7'));
    EXPECT_FALSE(p.search.isStartByte('x'));
}

TEST(SearchPattern, TheTwoPatternsOfTheRunKeepTheirTexts) {
    EXPECT_NE(&groupPattern(), &articlePattern());
    EXPECT_EQ(&groupPattern(), &groupPattern());
}

// A backtracking pattern that would run for ages on a long line ends at once on Esc, through
// the engine's interrupt hook.
TEST(SearchPattern, EscStopsAnExponentialMatch) {
    auto backend = std::make_unique<HeadlessBackend>(80, 25);
    HeadlessBackend* keys = backend.get();
    startConsole(std::move(backend));
    Pattern p("(a|aa)*b");
    ASSERT_EQ(p.error, nullptr);
    // The b that every match needs is there, so only backtracking can tell there is none
    // before it.
    std::string line = std::string(500, 'a') + "xb";
    SearchBreak watcher;
    {
        WatchGuard guard(p.search, watcher);
        keys->pushKeys({KEY_ESC});
        // Without the hook this would not end in any time a test could wait.
        EXPECT_FALSE(p.matches(line));
        EXPECT_TRUE(watcher.stopped());
        // Stopped stays stopped: the next test does not even start.
        EXPECT_FALSE(p.matches("ab"));
    }
    // Without the watcher the pattern works again.
    EXPECT_TRUE(p.matches("ab"));
    stopConsole();
}

TEST(SearchPattern, OtherKeysDoNotStopASearch) {
    auto backend = std::make_unique<HeadlessBackend>(80, 25);
    HeadlessBackend* keys = backend.get();
    startConsole(std::move(backend));
    keys->pushKeys({'x'});
    SearchBreak watcher;
    EXPECT_FALSE(watcher.check());
    EXPECT_EQ(keys->pendingKeys(), 0); // typed keys are dropped
    keys->pushKeys({KEY_ESC});
    // Polls are spaced out, but a new watcher polls at once.
    SearchBreak fresh;
    EXPECT_TRUE(fresh.check());
    stopConsole();
}

} // namespace
