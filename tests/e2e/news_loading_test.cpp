// The Loading window, caught while it counts: one group's index is a named pipe that the test
// feeds only when it has seen the window.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>

#include "tests/e2e/news_support.h"

namespace {

using NewsLoading = NewsRun;

// The writing end of a named pipe. The program opens the index twice: first for the eight
// bytes of its range, then, with the Loading window up, to count. One writer is held open over
// both, so that the second opening can never meet a writer that is just closing (it would read
// what was left, or nothing, and finish the count before the test looks).
class PipeWriter {
  public:
    explicit PipeWriter(std::string path) : path_(std::move(path)) {}
    ~PipeWriter() {
        if (fd_ >= 0) ::close(fd_);
    }
    // Waits (at most ten seconds) until the program has the pipe open for reading.
    bool waitForReader() {
        for (int waited = 0; waited < 10000; waited += 10) {
            if (fd_ < 0) fd_ = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd_ >= 0) {
                // A writing end reports an error while no reader has the pipe open.
                pollfd ready{fd_, POLLOUT, 0};
                if (::poll(&ready, 1, 0) == 1 && !(ready.revents & POLLERR)) return true;
            }
            ::usleep(10000);
        }
        return false;
    }
    bool write(const std::string& bytes) {
        ::fcntl(fd_, F_SETFL, 0);
        return ::write(fd_, bytes.data(), bytes.size()) == ssize_t(bytes.size());
    }
    void close() {
        ::close(fd_);
        fd_ = -1;
    }

  private:
    std::string path_;
    int fd_ = -1;
};

TEST_F(NewsLoading, CountsSubscribedGroupsInNewsrcOrder) {
    ::signal(SIGPIPE, SIG_IGN);
    writeHome("kelp/newsrc", "kelp.test:\nkelp.other!\nkelp.misc:\n");
    std::string index = store.kelpDir() + "/index/kelp.misc";
    std::ifstream in(index, std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GE(content.size(), 8u);
    ASSERT_EQ(::unlink(index.c_str()), 0);
    ASSERT_EQ(::mkfifo(index.c_str(), 0600), 0);

    PipeWriter pipe(index);
    launch();
    // Loading the newsrc reads the range, the first eight bytes, and closes: the first opening.
    ASSERT_TRUE(pipe.waitForReader()) << term->screenText();
    ASSERT_TRUE(pipe.write(content.substr(0, 8)));
    // Counting kelp.misc opens it again and waits there for the entries, with the Loading
    // window up.
    ASSERT_TRUE(term->waitForRowText(10, " Loading ")) << term->screenText();
    ASSERT_TRUE(term->waitForRowText(12, "kelp.misc")) << term->screenText();
    EXPECT_EQ(term->text(10, 19, 1), "\u250C");
    EXPECT_EQ(term->text(10, 20, 9), " Loading ");
    EXPECT_EQ(term->text(12, 21, 10), "kelp.misc ");
    EXPECT_EQ(term->attribute(21, 12), 0x17);
    EXPECT_EQ(term->attribute(19, 10), 0x13);
    ASSERT_TRUE(pipe.waitForReader()) << term->screenText();
    ASSERT_TRUE(pipe.write(content));
    pipe.close();
    ASSERT_TRUE(term->waitForText(" Newsgroup")) << term->screenText();
    EXPECT_EQ(rowOf(" Loading "), -1);
    EXPECT_EQ(term->text(1, 2, 38), "kelp.test                            6");
    EXPECT_EQ(term->text(2, 2, 38), "kelp.misc                            2");
    EXPECT_EQ(rowOf("kelp.other"), -1);
    quit();
}

} // namespace
