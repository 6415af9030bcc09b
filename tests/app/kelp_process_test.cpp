// The real kelp binary, run with a controlled environment in fresh directories.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/app/temp_tree.h"

namespace {

struct Outcome {
    int status = -1; // exit status, or -1 when the program did not exit normally
    std::string out, err;
};

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs kelp with exactly `environment`, in `tree`'s root, on an 80 x 25 pseudo-terminal that
// presses Esc now and then (which leaves the first screen); `out` is what reached the terminal.
Outcome runKelp(const TempTree& tree, std::vector<std::string> words,
                const std::vector<std::string>& environment) {
    // Standard error goes to a file, because on the terminal it would be mixed with the screen
    // output. The file lies outside "home" and "store", so it does not upset the checks that
    // nothing was created there.
    std::string errPath = tree.path("stderr");
    // Both arrays only point into the strings of `words` and `environment`, which must therefore
    // stay unchanged until the child has called execve. `words` is taken by value to give writable
    // characters for argv.
    std::vector<char*> argv, envp;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    for (const std::string& entry : environment)
        envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);

    struct winsize size = {};
    size.ws_row = 25;
    size.ws_col = 80;
    int master = -1;
    // The child returns from here with the new terminal as its standard input, output and error;
    // the parent gets the other end in `master`.
    pid_t child = ::forkpty(&master, nullptr, nullptr, &size);
    if (child == 0) {
        // A failure before or at execve ends in 127, which no test expects, so it cannot pass for
        // kelp's own 0 or 1. _exit leaves the test program's exit handlers and buffered output
        // alone in the forked copy.
        int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (err < 0 || ::chdir(tree.root().c_str()) != 0) ::_exit(127);
        ::dup2(err, 2);
        // The Esc presses must not come back as echo from the terminal.
        struct termios mode;
        if (::tcgetattr(0, &mode) == 0) {
            mode.c_lflag &= ~tcflag_t(ECHO);
            ::tcsetattr(0, TCSANOW, &mode);
        }
        ::execve(KELP_BINARY, argv.data(), envp.data());
        ::_exit(127);
    }
    Outcome run;
    int status = 0;
    // If the fork failed there is no child to wait for: the loop is skipped and the status stays
    // -1.
    bool done = child < 0;
    using Clock = std::chrono::steady_clock;
    auto start = Clock::now(), lastEsc = start;
    // A program that hangs is given 20 seconds, then killed below, so that one bad run cannot
    // block the whole suite.
    while (!done && Clock::now() - start < std::chrono::seconds(20)) {
        struct pollfd p = {master, POLLIN, 0};
        char buffer[4096];
        // Waits at most 50 ms for output, so the Esc timer and the exit check get their turn even
        // when the program is silent. A timeout gives 0 and a hung-up terminal may give -1;
        // neither adds to the output.
        ssize_t n = ::poll(&p, 1, 50) > 0 ? ::read(master, buffer, sizeof buffer) : 0;
        if (n > 0)
            run.out.append(buffer, size_t(n));
        else
            ::usleep(5000); // the terminal may be hung up before the program is gone
        // The key is repeated because the moment at which the program starts to read keys is
        // unknown. The first press comes a little over 200 ms after the start, so a run that ends
        // sooner sees none.
        if (Clock::now() - lastEsc > std::chrono::milliseconds(200)) {
            [[maybe_unused]] ssize_t sent = ::write(master, "\x1b", 1);
            lastEsc = Clock::now();
        }
        // With WNOHANG the call gives 0 while the child still runs and its pid once it has ended,
        // which also fills `status`.
        done = ::waitpid(child, &status, WNOHANG) == child;
    }
    // After the time limit the child is killed and then waited for, so that no zombie is left. The
    // status stays -1 here, as it does when a signal ended the program.
    if (!done && child > 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    } else if (child > 0 && WIFEXITED(status)) {
        run.status = WEXITSTATUS(status);
    }
    if (master >= 0) ::close(master);
    // Read only after the child has ended, when everything it wrote is in the file.
    run.err = slurp(errPath);
    ::unlink(errPath.c_str());
    return run;
}

// The permissions must be exactly 0700: a directory with 0755 fails, and so does one that its
// owner cannot write.
bool isPrivateDirectory(const std::string& path) {
    struct stat status;
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
           (status.st_mode & 0777) == 0700;
}

// Every test gets a store path that does not exist yet and an empty HOME.
class KelpProcess : public ::testing::Test {
  protected:
    // Only "home" is made; the store path stays absent, so a test can tell whether kelp created
    // it.
    void SetUp() override { tree.makeDirectory("home"); }

    // This is all that kelp gets, since nothing is inherited from the test's own environment.
    // Without `withEditor` the editor has to come from a configuration file.
    std::vector<std::string> environment(bool withEditor = false) const {
        std::vector<std::string> env{"KELP=" + tree.path("store"), "HOME=" + tree.path("home"),
                                     "PATH=/usr/bin:/bin"};
        if (withEditor) env.push_back("EDITOR=vi");
        return env;
    }
    // Gives all five settings that the tests here see demanded: editor, host, name, user and
    // reply. It also brings home/kelp into being, so it does not suit a test that checks for an
    // empty home or for the creation of that directory.
    void writeRequiredSettings() const {
        tree.write("home/kelp/config", "editor vi\nhost example.org\nname A User\nuser au\n"
                                       "reply " +
                                           tree.path("home/reply.zip") + "\n");
    }
    // "home" itself comes from SetUp and must still be there, but with no entry at all, not even
    // home/kelp.
    void expectNothingCreated() const {
        EXPECT_FALSE(tree.exists("store"));
        EXPECT_TRUE(std::filesystem::is_empty(tree.path("home")));
    }

    TempTree tree;
};

TEST_F(KelpProcess, BadOptionsCreateNothing) {
    // In a group such as "-fmx" the good letters f and m do not save the word: x is still refused.
    // In "-mfc" the c ends the last word, so there is nothing left to be its argument.
    struct Case {
        std::vector<std::string> words;
        const char* message;
    } cases[] = {
        {{"kelp", "-x"}, "kelp: illegal option -- x\n"},
        {{"kelp", "-c"}, "kelp: option requires an argument -- c\n"},
        {{"kelp", "-fmx"}, "kelp: illegal option -- x\n"},
        {{"kelp", "-mfc"}, "kelp: option requires an argument -- c\n"},
        {{"kelp", "-f", "-c"}, "kelp: option requires an argument -- c\n"},
        {{"kelp", "-c+", "-?"}, "kelp: illegal option -- ?\n"},
        {{"./bin/my-kelp", "-q"}, "./bin/my-kelp: illegal option -- q\n"},
    };
    for (const Case& c : cases) {
        // The environment is good enough to get as far as creating directories, so their absence
        // shows that the options are checked first.
        Outcome run = runKelp(tree, c.words, environment(true));
        EXPECT_EQ(run.status, 1) << c.message;
        EXPECT_EQ(run.err, c.message);
        EXPECT_EQ(run.out, "");
        expectNothingCreated();
    }
}

// They answer before anything else, so that they work without a store, a home or a setting.
TEST_F(KelpProcess, HelpAndVersionAnswerAndCreateNothing) {
    // The terminal turns each "\n" that is written into "\r\n", so the returns are dropped before
    // the text is compared.
    auto withoutReturns = [](std::string text) {
        std::erase(text, '\r');
        return text;
    };
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"kelp", "--version"}, {"kelp", "-f", "--version", "-x"}}) {
        Outcome run = runKelp(tree, words, {});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(withoutReturns(run.out), std::string("kelp ") + KELP_VERSION + "\n");
        EXPECT_EQ(run.err, "");
        expectNothingCreated();
    }
    Outcome run = runKelp(tree, {"kelp", "--help"}, {});
    EXPECT_EQ(run.status, 0);
    std::string usage = withoutReturns(run.out);
    // rfind with position 0 can match only at the very start, so this checks the first line and
    // leaves the rest open.
    EXPECT_EQ(usage.rfind("Usage: kelp [-c CHAR] [-f] [-m]\n", 0), 0u) << usage;
    // The leading newline makes each option start a line of its own; a mention in the middle of a
    // sentence would not do.
    for (const char* option :
         {"\n  -c CHAR ", "\n  -f ", "\n  -m ", "\n  --help ", "\n  --version "})
        EXPECT_NE(usage.find(option), std::string::npos) << option;
    EXPECT_EQ(run.err, "");
    expectNothingCreated();
}

TEST_F(KelpProcess, MissingKelpIsNamedFirst) {
    // An empty KELP counts as a missing one. In the first case HOME is missing too, yet KELP is
    // the one named.
    for (const std::vector<std::string>& env : {std::vector<std::string>{},
                                                {"HOME=" + tree.path("home")},
                                                {"KELP=", "HOME=" + tree.path("home")}}) {
        Outcome run = runKelp(tree, {"kelp"}, env);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "Must set environment variable KELP\n");
        EXPECT_EQ(run.out, "");
        expectNothingCreated();
    }
}

// The store is set up before HOME is looked at, so its directories remain although the run fails.
// The empty home shows that the user's part was not begun.
TEST_F(KelpProcess, MissingHomeAfterTheStoreIsSetUp) {
    Outcome run = runKelp(tree, {"kelp"}, {"KELP=" + tree.path("store"), "EDITOR=vi"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "Must set environment variable HOME\n");
    EXPECT_TRUE(isPrivateDirectory(tree.path("store/index")));
    EXPECT_TRUE(isPrivateDirectory(tree.path("store/news")));
    EXPECT_TRUE(std::filesystem::is_empty(tree.path("home")));
}

TEST_F(KelpProcess, MissingRequiredSetting) {
    Outcome run = runKelp(tree, {"kelp"}, environment());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "Must set editor\n");
    EXPECT_EQ(run.out, "");

    // EDITOR stands in for the editor setting, so the complaint moves on to the next one missing,
    // the host.
    run = runKelp(tree, {"kelp"}, environment(true));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "Must set host\n");

    // The line behind "#" does not count. With EDITOR set only the reply is missing; without it
    // the editor is missing again, and it is reported before the reply.
    tree.write("home/kelp/config", "# editor vi\nhost h\nname n\nuser u\n");
    run = runKelp(tree, {"kelp"}, environment(true));
    EXPECT_EQ(run.err, "Must set reply\n");
    run = runKelp(tree, {"kelp"}, environment());
    EXPECT_EQ(run.err, "Must set editor\n");

    // The directories are made before the configuration is read.
    EXPECT_TRUE(tree.exists("home/kelp"));
    EXPECT_TRUE(tree.exists("home/mail"));
    EXPECT_TRUE(tree.exists("home/news"));
    EXPECT_FALSE(tree.exists("home/replies"));
}

TEST_F(KelpProcess, GoodRunCreatesTheDirectories) {
    // The settings come from KELPRC so that nothing exists under HOME before the run.
    tree.write("rc", "editor vi\nhost example.org\nname A User\nuser au\nreply r\n");
    std::vector<std::string> env = environment();
    env.push_back("KELPRC=" + tree.path("rc"));
    Outcome run = runKelp(tree, {"kelp"}, env);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    // Searched for rather than compared, as the output holds a whole screen with its control
    // sequences.
    EXPECT_NE(run.out.find(std::string("Kelp version ") + KELP_VERSION), std::string::npos);
    for (const char* dir :
         {"store", "store/index", "store/news", "home/kelp", "home/mail", "home/news"})
        EXPECT_TRUE(isPrivateDirectory(tree.path(dir))) << dir;
    EXPECT_FALSE(tree.exists("home/replies"));
    EXPECT_FALSE(tree.exists("store/active")); // no active file: an empty group list
}

TEST_F(KelpProcess, GoodRunsWithOptionsAndOtherSources) {
    writeRequiredSettings();
    tree.write("store/active", "comp.lang.c clc 14 30\njunk junk 7 0\n");
    // The "-x" in the last two cases would end the run with status 1 if it were parsed, but it
    // stands behind "--" or behind a plain word. Each list needs a second word, since words[1]
    // labels the failures.
    for (const std::vector<std::string>& words : {std::vector<std::string>{"kelp", "-fm"},
                                                  {"kelp", "-c+", "-m", "-f"},
                                                  {"kelp", "-c", "|", "--", "-x"},
                                                  {"kelp", "ignored", "-x"}}) {
        Outcome run = runKelp(tree, words, environment());
        EXPECT_EQ(run.status, 0) << words[1];
        EXPECT_EQ(run.err, "") << words[1];
    }

    // KELPRC instead of HOME/kelp/config, after the store's own config.
    tree.write("store/config", "host example.org\nname A User\n");
    tree.write("rc", "user au\nreply r\n");
    // The five settings now come from three places: the editor from EDITOR, host and name from the
    // store's config, user and reply from the KELPRC file.
    std::vector<std::string> env = environment(true);
    env.push_back("KELPRC=" + tree.path("rc"));
    EXPECT_EQ(runKelp(tree, {"kelp"}, env).status, 0);
    tree.write("rc", "user au\n");
    // home/kelp/config still holds a reply, so the failure shows that it is not read when KELPRC
    // is set.
    Outcome run = runKelp(tree, {"kelp"}, env);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "Must set reply\n");
}

TEST_F(KelpProcess, ExistingDirectoriesAreKept) {
    tree.makeDirectory("store/index");
    tree.write("store/news/1000", "x");
    tree.makeDirectory("home/mail");
    tree.write("home/mail/INBOX", "mail");
    ::chmod(tree.path("home/mail").c_str(), 0755);
    writeRequiredSettings();
    Outcome run = runKelp(tree, {"kelp"}, environment());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(slurp(tree.path("home/mail/INBOX")), "mail");
    EXPECT_EQ(slurp(tree.path("store/news/1000")), "x");
    // The mode was 0755 before the run; a setup that forced 0700 on existing directories would
    // change it.
    struct stat status;
    ASSERT_EQ(::stat(tree.path("home/mail").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0755u);
}

} // namespace

namespace {

// What killed runs left under HOME, and look-alikes that are not Kelp's.
const char* const leftByKilledRuns[] = {
    "home/mail/.INBOX.a1B2c3",       "home/kelp/.newsrc.Zz9Yy8",
    "home/kelp/.letter.q1w2e3",      "home/replies/.mail.abcDEF",
    "home/replies/.MAIL.MSG.x0x0x0", "home/replies/.MAIL.MSG~mail.p9o8i7",
};
// Each of these misses one mark of a temporary: ".INBOX.a1B2c" has five characters at the end
// instead of six, and ".profile.a1B2c3" has the right ending but not a name that kelp uses. The
// plain INBOX is needed as well, as it is the folder that makes ".INBOX.a1B2c3" a leftover.
const char* const notKelps[] = {
    "home/mail/.notes.txt",       "home/mail/.gone.a1B2c3", // no folder "gone"
    "home/mail/.INBOX.a1B2c",     "home/kelp/.profile.a1B2c3",
    "home/replies/.other.a1B2c3", "home/mail/INBOX",
};

TEST_F(KelpProcess, TemporariesOfKilledRunsAreRemovedWhenNoOtherKelpRuns) {
    writeRequiredSettings();
    for (const char* path : leftByKilledRuns)
        tree.write(path, "partial");
    for (const char* path : notKelps)
        tree.write(path, "keep");
    // A second kelp holding the session lock: nothing is removed.
    tree.makeDirectory("home/kelp");
    // The lock lasts as long as this file stays open, so `other` must not be closed before the run
    // below has ended. The lock is shared, and kelp still starts and exits with 0 beside it; it
    // only leaves the leftovers alone.
    int other = ::open(tree.path("home/kelp/session.lock").c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_SH), 0);
    EXPECT_EQ(runKelp(tree, {"kelp", "-f"}, environment()).status, 0);
    for (const char* path : leftByKilledRuns)
        EXPECT_TRUE(tree.exists(path)) << path;
    ::close(other);

    // The same command again, now with the lock gone, so the lock alone accounts for the different
    // result.
    Outcome run = runKelp(tree, {"kelp", "-f"}, environment());
    EXPECT_EQ(run.status, 0) << run.err;
    for (const char* path : leftByKilledRuns)
        EXPECT_FALSE(tree.exists(path)) << path;
    // The content is compared, not just the existence, so a file that was emptied or rewritten
    // would be noticed too.
    for (const char* path : notKelps)
        EXPECT_EQ(slurp(tree.path(path)), "keep") << path;
}

} // namespace
