/*
 * Checks how a command template becomes a list of words and how that list is run as a child
 * program. The expansion tests compare words directly. The run tests mostly start a small shell
 * script that writes its arguments, working directory and standard output into files beside
 * itself, which the test reads back once runCommand has returned. Its exit status of 3 shows that
 * the script really ran, as against -1 for a command that was refused or could not be started. The
 * remaining tests cover the hook around each child and the choice of shell.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>

#include "mail_test_support.h"
#include "replies/external_command.h"

using namespace mailtest;

namespace {

// The newline ends a line rather than separating two, so "a\n\nb\n" gives "a", "" and "b" with no
// empty element at the end. An empty text gives no elements at all.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        result.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return result;
}

std::string currentDirectory() {
    char buffer[PATH_MAX];
    return getcwd(buffer, sizeof buffer) ? buffer : "";
}

// A program that records its arguments, working directory and standard output.
class RecordingProgram : public ::testing::Test {
  protected:
    void SetUp() override {
        program = dir / "record";
        // The records go to the directory of $0, so they are found wherever the child was started.
        // Descriptor 3 is a copy of the original standard output: readlink has its own output
        // redirected into a file, so looking at descriptor 1 there would not show what the script
        // was given.
        makeExecutable(program, "#!/bin/sh\n"
                                "out=\"$(dirname \"$0\")\"\n"
                                "pwd > \"$out/cwd\"\n"
                                "exec 3>&1\n"
                                "readlink /proc/$$/fd/3 > \"$out/stdout\"\n"
                                "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$out/args\"\n"
                                "exit 3\n");
    }
    // The script writes one argument to a line, so an argument containing a newline would come
    // back as two.
    std::vector<std::string> arguments() const { return lines(readFile(dir / "args")); }
    std::string childDirectory() const { return lines(readFile(dir / "cwd")).at(0); }
    std::string childOutput() const { return lines(readFile(dir / "stdout")).at(0); }

    TempDir dir;
    std::string program;
};

} // namespace

// Percent signs are handled from left to right, one at a time. In "x%%%d" the first two are each
// followed by another percent sign and dropped, and the third forms %d. The flag reports %d alone,
// because runCommand needs it to decide where a quiet child runs.
TEST(ExpandCommand, Placeholders) {
    struct Case {
        const char* commandTemplate;
        std::vector<std::string> words;
        bool usesDirectory;
    };
    const Case cases[] = {
        {"edit %f", {"edit", "/h/letter"}, false},
        {"edit %%f", {"edit", "/h/letter"}, false}, // the first % is dropped, then %f
        {"zip -jmqr %f %d", {"zip", "-jmqr", "/h/letter", "/h/rep"}, true},
        {"a  b   c", {"a", "b", "c"}, false}, // runs of blanks give no empty words
        {"  lead trail  ", {"lead", "trail"}, false},
        {"x%", {"x"}, false},               // a trailing % is dropped
        {"x %q y", {"x", "q", "y"}, false}, // % before another character drops the %
        {"x%%%d", {"x/h/rep"}, true},       // %% drops one, then %d
        {"prog %f,%d", {"prog", "/h/letter,/h/rep"}, true},
        {"% x", {"x"}, false},
    };
    for (const Case& c : cases) {
        ExpandedCommand command = expandCommand(c.commandTemplate, "/h/letter", "/h/rep");
        EXPECT_EQ(command.words, c.words) << c.commandTemplate;
        EXPECT_EQ(command.usesDirectory, c.usesDirectory) << c.commandTemplate;
    }
}

// Words are split at the blanks of the template, not at those of the inserted name, and the shell
// characters in the name stay plain text.
TEST(ExpandCommand, FileNameStaysOneWord) {
    const std::string file = "/tmp/a b;$(touch x)|`y` &z";
    ExpandedCommand command = expandCommand("edit %f", file, "/d");
    ASSERT_EQ(command.words.size(), 2u);
    EXPECT_EQ(command.words[1], file);
}

// The limit of 127 applies to the expanded line, and an empty word list is the sign of a refusal.
// In the last case the template has 129 characters, but both percent signs go and 127 remain.
TEST(ExpandCommand, LengthLimitWithoutOverrun) {
    // "e " is two characters, so a file of 125 fills the line to exactly 127.
    std::string fits(125, 'f');
    EXPECT_EQ(expandCommand("e %f", fits, "").words.size(), 2u);
    std::string tooLong(126, 'f');
    EXPECT_TRUE(expandCommand("e %f", tooLong, "").words.empty());
    EXPECT_TRUE(expandCommand(std::string(128, 'a'), "", "").words.empty());
    EXPECT_EQ(expandCommand(std::string(127, 'a'), "", "").words.size(), 1u);
    // Dropped percent signs do not count.
    EXPECT_EQ(expandCommand("%%" + std::string(127, 'a'), "", "").words.size(), 1u);
}

TEST(RunCommand, ATooLongLineIsRefusedAndSaid) {
    ErrorRecorder errors;
    EXPECT_EQ(runCommand("e %f", std::string(126, 'f'), "", false), -1);
    ASSERT_EQ(errors.errors.size(), 1u);
    // The message quotes the template, not the expanded line.
    EXPECT_EQ(errors.errors[0], "Command too long: e %f");
}

TEST_F(RecordingProgram, ArgumentsAndExitStatus) {
    // The directory's path goes into the line twice, once in the program and once in this name, so
    // it must be short enough for both to fit into 127 characters.
    const std::string file = dir / "a b;$(touch pwned)|`touch pwned2`'\"";
    EXPECT_EQ(runCommand(program + " -x %f", file, dir.path(), false), 3);
    EXPECT_EQ(arguments(), (std::vector<std::string>{"-x", file}));
    EXPECT_FALSE(exists(dir / "pwned"));
    EXPECT_FALSE(exists(dir / "pwned2"));
    // The first substitution names a relative file, so a shell would have created it in the test's
    // own directory.
    EXPECT_FALSE(exists("pwned"));
}

// A quiet run whose template does not mention the directory is started inside it, since the
// program has no other way to learn of it. The move must happen in the child alone.
TEST_F(RecordingProgram, QuietRunWithoutDirectoryPlaceholderRunsInDirectory) {
    TempDir work;
    const std::string before = currentDirectory();
    EXPECT_EQ(runCommand(program + " %f", "x", work.path(), true), 3);
    EXPECT_EQ(childDirectory(), work.path());
    EXPECT_EQ(childOutput(), "/dev/null");
    EXPECT_EQ(currentDirectory(), before); // the reader's own directory is not moved
}

// Here the directory arrives as an argument, so the child stays where the caller is; only its
// output is discarded.
TEST_F(RecordingProgram, QuietRunWithDirectoryPlaceholderKeepsDirectory) {
    TempDir work;
    EXPECT_EQ(runCommand(program + " %d", "x", work.path(), true), 3);
    EXPECT_EQ(childDirectory(), currentDirectory());
    EXPECT_EQ(childOutput(), "/dev/null");
    EXPECT_EQ(arguments(), (std::vector<std::string>{work.path()}));
}

// A run that is not quiet never enters the directory, even when the template lacks %d.
TEST_F(RecordingProgram, LoudRunKeepsOutputAndDirectory) {
    TempDir work;
    EXPECT_EQ(runCommand(program + " %f", "x", work.path(), false), 3);
    EXPECT_EQ(childDirectory(), currentDirectory());
    EXPECT_NE(childOutput(), "/dev/null");
}

// If the directory cannot be entered, the program must not run somewhere else instead; the missing
// args file proves that it did not start.
TEST_F(RecordingProgram, UnenterableDirectoryRunsNothing) {
    EXPECT_EQ(runCommand(program + " %f", "x", dir / "missing", true), -1);
    EXPECT_FALSE(exists(dir / "args"));
}

TEST_F(RecordingProgram, FoundAlongPath) {
    // The old PATH stays behind the new entry because the script itself needs dirname and
    // readlink.
    std::string path = dir.path() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "");
    ScopedEnv env("PATH", path.c_str());
    EXPECT_EQ(runCommand("record one", "", "", false), 3);
    EXPECT_EQ(arguments(), (std::vector<std::string>{"one"}));
}

TEST_F(RecordingProgram, RefusedTemplateRunsNothing) {
    EXPECT_EQ(runCommand(program + " %f", std::string(200, 'x'), dir.path(), false), -1);
    EXPECT_FALSE(exists(dir / "args"));
}

// A program that cannot be started gives -1, by path or by name, and so does an empty command,
// which has no word to run.
TEST(RunCommand, MissingProgramGivesMinusOne) {
    EXPECT_EQ(runCommand("/nonexistent/kelp-no-such-program %f", "x", "/", false), -1);
    EXPECT_EQ(runCommand("kelp-no-such-program-on-path", "", "", false), -1);
    EXPECT_EQ(runCommand("", "", "", false), -1);
}

TEST(RunCommand, ExitStatusPassesThrough) {
    EXPECT_EQ(runCommand("true", "", "", false), 0);
    EXPECT_EQ(runCommand("false", "", "", false), 1);
}

namespace {
struct CountingHook : ChildProgramHook {
    void suspend() override { ++suspended; }
    void resume() override { ++resumed; }
    int suspended = 0;
    int resumed = 0;
};
} // namespace

// The third command cannot be started, yet it counts as well: resume has to follow suspend even
// after a failure, or the two counts would differ.
TEST(RunCommand, HookWrapsEveryChild) {
    CountingHook hook;
    setChildProgramHook(&hook);
    runCommand("true", "", "", false);
    runCommand("true", "", "/", true);
    runCommand("kelp-no-such-program-on-path", "", "", false);
    // The hook is a local object, so it is unregistered before it goes out of scope and leaves a
    // dangling pointer to later runs.
    setChildProgramHook(nullptr);
    EXPECT_EQ(hook.suspended, 3);
    EXPECT_EQ(hook.resumed, 3);
}

// The exit status tells which program ran: 3 is the recording script, 1 is /bin/false. COMSPEC
// wins while it is set, and SHELL is used only without it.
TEST_F(RecordingProgram, ShellChoice) {
    {
        ScopedEnv comspec("COMSPEC", program.c_str());
        ScopedEnv shell("SHELL", "/bin/false");
        EXPECT_EQ(runShell(), 3);
    }
    {
        ScopedEnv comspec("COMSPEC", nullptr);
        ScopedEnv shell("SHELL", "/bin/false");
        EXPECT_EQ(runShell(), 1);
    }
}
