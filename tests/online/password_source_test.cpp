/*
 * Checks the two sources of a news password, the output of a command and the first line of a file.
 * Both functions return whether they got one and fill either the password or an error text; the
 * password is expected to be empty after a failure.
 */
#include "online/password_source.h"

#include <gtest/gtest.h>

#include "tests/online/fetch_home.h"

using namespace onlinetest;

namespace {

// The two blanks in the first command must not make an empty argument, or echo would print a blank
// before the word. printf itself turns the backslash and n into a line end, and only the first
// line of its output is the password.
TEST(PasswordSource, CommandsRunWithoutAShell) {
    struct Case {
        std::string command;
        bool ok;
        std::string password, error;
    } cases[] = {
        {"/bin/echo  s3cret", true, "s3cret", ""},
        {"/bin/printf first\\nsecond", true, "first", ""},
        // No shell: the metacharacters are plain arguments.
        {"/bin/echo $HOME;rm", true, "$HOME;rm", ""},
        {"/bin/true", false, "", "nntp-password-command /bin/true printed no password"},
        {"/bin/false", false, "", "nntp-password-command /bin/false failed with status 1"},
        {"/no/such/program", false, "",
         "nntp-password-command /no/such/program failed (cannot run it)"},
        {"   ", false, "", "nntp-password-command is empty"},
        {"/bin/sleep 30", false, "",
         "nntp-password-command /bin/sleep did not finish within 1 second"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        std::string password, error;
        // The last argument is the time limit in seconds, so the sleep case ends after about one
        // second instead of 30.
        EXPECT_EQ(passwordFromCommand(c.command, password, error, 1), c.ok);
        EXPECT_EQ(password, c.password);
        EXPECT_EQ(error, c.error);
    }
}

// A read bit for the group (0640) or for others (0604) is enough for a refusal, while 0400 is as
// good as 0600. An empty first line is no password.
TEST(PasswordSource, OnlyAPrivateFileIsRead) {
    FetchHome user;
    std::string path = user.home + "/password";
    struct Case {
        std::string text;
        mode_t mode;
        bool ok;
        std::string password;
    } cases[] = {
        {"s3cret\n", 0600, true, "s3cret"},
        {"s3cret\r\nmore\n", 0400, true, "s3cret"},
        {"s3cret\n", 0640, false, ""},
        {"s3cret\n", 0604, false, ""},
        {"\n", 0600, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + " " + std::to_string(c.mode));
        writeWhole(path, c.text, c.mode);
        std::string password, error;
        EXPECT_EQ(passwordFromFile(path, password, error), c.ok);
        EXPECT_EQ(password, c.password);
        // Whatever the outcome, the password must not show up in the error text, which may end up
        // on a terminal.
        EXPECT_EQ(error.find("s3cret"), std::string::npos);
    }
    std::string password, error;
    EXPECT_FALSE(passwordFromFile(user.home + "/missing", password, error));
    EXPECT_EQ(error, "cannot open nntp-password-file " + user.home +
                         "/missing: No such file or directory");
}

} // namespace
