/*
 * Runs the kelp-import binary as a separate process and judges it by what a shell would see: exit
 * status, standard output and standard error. The tests go through runImporter, which forks,
 * executes the program with a complete environment of the test's choosing and collects both
 * streams. They cover the help and version texts, the single error line of a bad call, the summary
 * of a good run, and a run that hits a memory limit and is then repeated without one.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "import_test_support.h"

using namespace importtest;

namespace {

// A status of -1 means that a pipe could not be made or that the child did not exit by itself, for
// instance because a signal ended it. A real exit status lies between 0 and 255, so the two cannot
// be confused.
struct Result {
    int status = -1;
    std::string out, err;
};

// Runs kelp-import with exactly the given environment, its output and errors on pipes.
// With an address-space limit when `addressSpace` is not 0.
Result runImporter(std::vector<std::string> args, std::vector<std::string> env,
                   rlim_t addressSpace = 0) {
    Result result;
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) return result;
    // The program path becomes args[0], which serves below both as the file to execute and as the
    // program's argv[0].
    args.insert(args.begin(), KELP_IMPORT_BINARY);
    pid_t child = fork();
    if (child == 0) {
        dup2(out[1], 1);
        dup2(err[1], 2);
        close(out[0]);
        close(err[0]);
        if (addressSpace) {
            // Soft and hard limit are set alike, so an unprivileged importer cannot raise its
            // limit again. This happens in the child, so the test process keeps its own limit.
            struct rlimit limit = {addressSpace, addressSpace};
            setrlimit(RLIMIT_AS, &limit);
        }
        // The arrays hold pointers into the strings of args and env, which must stay unchanged
        // until execve has copied them. Both need a null pointer at the end.
        std::vector<char*> argv, envp;
        for (auto& a : args)
            argv.push_back(a.data());
        for (auto& e : env)
            envp.push_back(e.data());
        argv.push_back(nullptr);
        envp.push_back(nullptr);
        execve(argv[0], argv.data(), envp.data());
        // Reached only when execve fails. _exit leaves out the exit handlers and the buffered
        // output that the child inherited from the test process, which would otherwise run or
        // appear twice.
        _exit(127);
    }
    // The parent has to give up its write ends, or the reads below would never see the end of the
    // stream and would wait forever.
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

// The environment passed is the whole one: with {} the importer has neither KELP nor HOME. The
// --help and --version calls must work even so.
TEST(CommandLine, HelpAndBadUseAreAnsweredClearly) {
    Result help = runImporter({"--help"}, {});
    EXPECT_EQ(help.status, 0);
    // rfind with position 0 can match only at the very start, so a result of 0 means that the text
    // begins with this prefix.
    EXPECT_EQ(help.out.rfind("Usage: kelp-import", 0), 0u);
    for (const char* option :
         {"--mbox", "--mail", "--news", "--expire", "--keep-status", "--default-expiry",
          "--maximum-expiry", "--store", "--home", "--version", "--maildir", "--remove"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    Result version = runImporter({"--version"}, {});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string("kelp-import ") + KELP_VERSION + "\n");
    EXPECT_EQ(version.err, "");

    TempDir dir;
    struct Case {
        std::vector<std::string> args, env;
        // A part of the expected error line, which also labels the case when a check fails.
        const char* message;
    } cases[] = {
        {{}, {"KELP=" + dir.path()}, "nothing to do"},
        {{"--bogus"}, {}, "unknown option --bogus"},
        {{"--default-expiry", "x"}, {}, "--default-expiry needs a number"},
        {{"--news"}, {}, "--news needs a file name"},
        {{"--news", dir / "missing"}, {"KELP=" + dir.path()}, "missing"},
        {{dir.path()}, {"KELP=" + dir.path()}, "no AREAS file"},
        {{"--expire"}, {"HOME=" + dir.path()}, "Must set environment variable KELP"},
        {{"--maildir"}, {}, "--maildir needs a directory"},
        {{"--maildir", dir.path()}, {"HOME=" + dir.path()}, "not a Maildir"},
        {{"--remove", "--mail", dir.path()},
         {"HOME=" + dir.path()},
         "--remove goes with --maildir"},
    };
    for (const Case& c : cases) {
        Result r = runImporter(c.args, c.env);
        EXPECT_EQ(r.status, 1) << c.message;
        EXPECT_EQ(r.err.rfind("kelp-import: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // One line break in all: a bad call gets one line, with no usage text after it.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

// Standard output is a pipe here and is compared as a whole, so any progress text would fail the
// test. KELP and HOME name directories that the test does not create, which leaves that to the
// importer.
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
    // The mask drops the file type bits from st_mode. The mailbox must be readable by its owner
    // alone, and so must the directory around it.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat((dir.path() + "/home/mail").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool addressSpaceCanBeLimited = false; // the sanitizer maps terabytes of shadow
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// This check has an #if of its own because a preprocessor without __has_feature could not parse
// the call within the #elif line.
constexpr bool addressSpaceCanBeLimited = false;
#else
constexpr bool addressSpaceCanBeLimited = true;
#endif
#else
constexpr bool addressSpaceCanBeLimited = true;
#endif

// A packet whose second area is larger than the memory the importer may have: the run stops
// with one clear line and status 1, the texts it had written for the first area are cut back
// and no index points anywhere; a later run with room files everything once.
TEST(CommandLine, OutOfMemoryStopsTheRunWithNothingFiled) {
    if (!addressSpaceCanBeLimited) GTEST_SKIP() << "an address-space limit needs a plain build";
    TempDir dir;
    std::string packet = dir / "packet";
    std::vector<std::string> articles;
    // 600 bodies of 3000 characters give about 1.8 MB of article text for the first area.
    for (int i = 0; i < 600; ++i)
        articles.push_back(message({"Newsgroups: g.first", "Subject: s" + std::to_string(i),
                                    "Message-ID: <" + std::to_string(i) + "@oom>"},
                                   std::string(3000, 'x') + "\n"));
    writeFile(packet + "/0000001.MSG", rnews(articles)); // over 1 MB: written before the end
    writeFile(packet + "/AREAS", "0000001\tg.first\tun\n0000002\tg.second\tun\n");
    {
        // Sparse: it takes no room on the disk, but reading it needs a buffer of its size.
        int fd = open((packet + "/0000002.MSG").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        // 1 << 30 bytes are 1 GiB, four times the 256 MiB (256 << 20) that the run below may use.
        ASSERT_EQ(ftruncate(fd, off_t(1) << 30), 0);
        close(fd);
    }
    std::string store = dir / "store";
    std::vector<std::string> env = {"KELP=" + store, "HOME=" + dir.path()};
    Result result = runImporter({"--quiet", packet}, env, rlim_t(256) << 20);
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_EQ(result.err.rfind("kelp-import: out of memory", 0), 0u) << result.err;
    // Files may remain in both directories, but each must be empty. directory_iterator throws if a
    // directory is missing, so news and index themselves have to exist after the failed run.
    for (const char* sub : {"/news", "/index"})
        for (const auto& item : std::filesystem::directory_iterator(store + sub))
            EXPECT_EQ(std::filesystem::file_size(item.path()), 0u) << item.path();

    // The oversized file and its AREAS line go together, as a listed area without its file would
    // bring a warning.
    std::filesystem::remove(packet + "/0000002.MSG");
    writeFile(packet + "/AREAS", "0000001\tg.first\tun\n");
    result = runImporter({packet}, env);
    EXPECT_EQ(result.status, 0) << result.err;
    // All 600 count as imported, so the failed run left no Message-ID behind that would make them
    // duplicates now.
    EXPECT_NE(result.out.find("imported 600 articles into 1 group"), std::string::npos)
        << result.out;
    ReadGroup first = readGroup(store, "g.first");
    EXPECT_EQ(first.entries.size(), 600u);
}
