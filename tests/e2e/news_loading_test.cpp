// The Loading window, caught while it counts: one group's index is a named pipe that the test
// feeds once, only when it has seen the window.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tests/e2e/news_support.h"

namespace {

using NewsLoading = NewsRun;

// Opens the pipe for writing once a reader has it open (giving up after ten seconds, so that a
// program that never gets there cannot hang the test) and writes the text; a reader that takes
// less than all of it is fine.
bool feed(const std::string& path, const std::string& text) {
    int fd = -1;
    for (int waited = 0; fd < 0 && waited < 10000; waited += 10) {
        fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd < 0) ::usleep(10000);
    }
    if (fd < 0) return false;
    ::fcntl(fd, F_SETFL, 0);
    ssize_t ignored = ::write(fd, text.data(), text.size());
    (void)ignored;
    ::close(fd);
    return true;
}

// Replaces the file by a named pipe, its bytes kept in `content` for feeding it later.
bool becomePipe(const std::string& path, std::string& content) {
    std::ifstream in(path, std::ios::binary);
    content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return content.size() >= 8 && ::unlink(path.c_str()) == 0 && ::mkfifo(path.c_str(), 0600) == 0;
}

TEST_F(NewsLoading, CountsSubscribedGroupsInNewsrcOrder) {
    ::signal(SIGPIPE, SIG_IGN);
    writeHome("kelp/newsrc", "kelp.test:\nkelp.other!\nkelp.misc:\n");
    std::string index = store.kelpDir() + "/index/kelp.test";
    std::string content;
    ASSERT_TRUE(becomePipe(index, content));

    launch();
    // Opening kelp.test's index waits there, with the Loading window up and naming it.
    ASSERT_TRUE(term->waitForRowText(10, " Loading ")) << term->screenText();
    ASSERT_TRUE(term->waitForRowText(12, "kelp.test")) << term->screenText();
    EXPECT_EQ(term->text(10, 19, 1), "\u250C");
    EXPECT_EQ(term->text(10, 20, 9), " Loading ");
    EXPECT_EQ(term->text(12, 21, 10), "kelp.test ");
    EXPECT_EQ(term->attribute(21, 12), 0x17);
    EXPECT_EQ(term->attribute(19, 10), 0x13);
    // Fed once: the range and the count come from the one opening (a second one would wait
    // for ever).
    ASSERT_TRUE(feed(index, content)) << term->screenText();
    ASSERT_TRUE(term->waitForText(" Newsgroup")) << term->screenText();
    EXPECT_EQ(rowOf(" Loading "), -1);
    EXPECT_EQ(term->text(1, 2, 38), "kelp.test                            6");
    EXPECT_EQ(term->text(2, 2, 38), "kelp.misc                            2");
    EXPECT_EQ(rowOf("kelp.other"), -1);
    quit();
}

// Only the first screen's groups are counted at start-up: with a group further down whose
// index is a named pipe nobody feeds yet, the list still comes up. Scrolled to, the group is
// counted then, its index opened once.
TEST_F(NewsLoading, GroupsBelowTheFirstScreenAreCountedWhenShown) {
    ::signal(SIGPIPE, SIG_IGN);
    std::string newsrc, active;
    for (int i = 0; i < 24; ++i) {
        std::string name = "kelp.fill" + std::to_string(100 + i);
        active += name + " " + name + " 14 30\n";
        newsrc += name + ":\n";
        std::ofstream(store.kelpDir() + "/index/" + name, std::ios::binary) << std::string(8, '\0');
    }
    std::ofstream(store.kelpDir() + "/active", std::ios::app) << active;
    writeHome("kelp/newsrc", newsrc + "kelp.test:\nkelp.misc:\n");
    std::string index = store.kelpDir() + "/index/kelp.test";
    std::string content;
    ASSERT_TRUE(becomePipe(index, content));

    launch();
    ASSERT_TRUE(term->waitForText("Esc-Exit")) << term->screenText();
    EXPECT_EQ(term->text(1, 2, 38), "kelp.fill100                          ");
    EXPECT_EQ(rowOf("kelp.test"), -1);
    term->press("End");
    ASSERT_TRUE(feed(index, content)) << term->screenText();
    ASSERT_TRUE(term->waitForText("kelp.misc")) << term->screenText();
    EXPECT_EQ(term->text(21, 2, 38), "kelp.test                            6");
    EXPECT_EQ(term->text(22, 2, 38), "kelp.misc                            2");
    quit();
    EXPECT_EQ(home("kelp/newsrc"), newsrc + "kelp.test:\nkelp.misc:\n");
}

} // namespace
