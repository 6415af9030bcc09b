#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "import_test_support.h"

using namespace importtest;

namespace {

struct Result {
    int status = -1;
    std::string out, err;
};

// Runs kelp-import with exactly the given environment, its output and errors on pipes.
Result runImporter(std::vector<std::string> args, std::vector<std::string> env) {
    Result result;
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) return result;
    args.insert(args.begin(), KELP_IMPORT_BINARY);
    pid_t child = fork();
    if (child == 0) {
        dup2(out[1], 1);
        dup2(err[1], 2);
        close(out[0]);
        close(err[0]);
        std::vector<char*> argv, envp;
        for (auto& a : args)
            argv.push_back(a.data());
        for (auto& e : env)
            envp.push_back(e.data());
        argv.push_back(nullptr);
        envp.push_back(nullptr);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    char buffer[4096];
    ssize_t n;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0)
        result.out.append(buffer, size_t(n));
    while ((n = read(err[0], buffer, sizeof buffer)) > 0)
        result.err.append(buffer, size_t(n));
    close(out[0]);
    close(err[0]);
    int status = 0;
    waitpid(child, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

} // namespace

TEST(CommandLine, HelpAndBadUseAreAnsweredClearly) {
    Result help = runImporter({"--help"}, {});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: kelp-import", 0), 0u);
    for (const char* option :
         {"--mbox", "--mail", "--news", "--expire", "--keep-status", "--default-expiry",
          "--maximum-expiry", "--store", "--home", "--version"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    Result version = runImporter({"--version"}, {});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string("kelp-import ") + KELP_VERSION + "\n");
    EXPECT_EQ(version.err, "");

    TempDir dir;
    struct Case {
        std::vector<std::string> args, env;
        const char* message;
    } cases[] = {
        {{}, {"KELP=" + dir.path()}, "nothing to do"},
        {{"--bogus"}, {}, "unknown option --bogus"},
        {{"--default-expiry", "x"}, {}, "--default-expiry needs a number"},
        {{"--news"}, {}, "--news needs a file name"},
        {{"--news", dir / "missing"}, {"KELP=" + dir.path()}, "missing"},
        {{dir.path()}, {"KELP=" + dir.path()}, "no AREAS file"},
        {{"--expire"}, {"HOME=" + dir.path()}, "Must set environment variable KELP"},
    };
    for (const Case& c : cases) {
        Result r = runImporter(c.args, c.env);
        EXPECT_EQ(r.status, 1) << c.message;
        EXPECT_EQ(r.err.rfind("kelp-import: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

TEST(CommandLine, QuietOffATerminalWithASummaryAtTheEnd) {
    TempDir dir;
    writeFile(dir / "in.mbox", importtest::mbox({message({"Subject: a"}, "b\n")}));
    writeFile(dir / "news/1",
              message({"Newsgroups: g.a", "Subject: s", "Message-ID: <1@x>"}, "b\n"));
    Result r = runImporter({"--mbox", dir / "in.mbox", "--news", dir / "news", "--expire"},
                           {"KELP=" + dir.path() + "/store", "HOME=" + dir.path() + "/home"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "imported 1 article into 1 group, 1 mail message, 0 duplicates skipped; "
                     "expired 0 articles, deleted 0 news files\n");
    struct stat st;
    ASSERT_EQ(stat((dir.path() + "/home/mail/INBOX").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat((dir.path() + "/home/mail").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}
