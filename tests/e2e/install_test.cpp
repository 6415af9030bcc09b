// The programs as `cmake --install` lays them out, run from a prefix that is not the one they
// were built for: F1 finds the installed help files beside them.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "tests/harness/terminal_session.h"

namespace {

using harness::Sandbox;
using harness::TerminalSession;

// Installs the build into a prefix inside the sandbox, then drives the installed kelp in terminal
// sessions that take their environment from the same sandbox. SetUp fills the prefix that the
// other helpers read, and start() and quit() bracket one session each, so a test can change the
// store between two runs.
class InstalledKelp : public ::testing::Test {
  protected:
    void SetUp() override {
        prefix = sandbox.path("prefix");
        // Both output streams go to install.log, so that a failed installation can show its own
        // messages in the assertion.
        std::string command = std::string("'") + KELP_CMAKE_COMMAND + "' --install '" +
                              KELP_BUILD_DIR + "' --prefix '" + prefix + "' >'" +
                              sandbox.path("install.log") + "' 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << sandbox.readFile("install.log");
    }
    bool installed(const std::string& relative) const {
        struct stat status;
        return ::stat((prefix + "/" + relative).c_str(), &status) == 0;
    }
    void start(TerminalSession& session) {
        harness::SessionOptions options;
        options.program = prefix + "/bin/kelp";
        options.environment = sandbox.environment();
        options.workingDirectory = sandbox.root();
        ASSERT_TRUE(session.start(options));
        ASSERT_TRUE(session.waitForText("Press F1 for help")) << session.screenText();
    }
    void quit(TerminalSession& session) {
        // Expects the help to be open: the first Esc closes it and brings the hint back, the
        // second ends the program.
        session.press("Esc");
        ASSERT_TRUE(session.waitForText("Press F1 for help")) << session.screenText();
        session.press("Esc");
        ASSERT_TRUE(session.waitExit());
        EXPECT_EQ(session.exitStatus(), 0) << session.errorOutput();
    }

    Sandbox sandbox;
    std::string prefix;
};

// One test, so that one installation is made at a time (each writes the build's manifest).
TEST_F(InstalledKelp, LaysOutTheFilesAndF1FindsTheInstalledHelp) {
    for (const char* file :
         {"bin/kelp", "bin/kelp-import", "bin/kelp-fetch", "share/kelp/kelp.hlp",
          "share/kelp/mail.hlp", "share/man/man1/kelp.1", "share/man/man1/kelp-import.1",
          "share/man/man1/kelp-fetch.1", "share/man/man5/kelp.5"})
        EXPECT_TRUE(installed(file)) << file;
    for (const std::string program : {"kelp", "kelp-import", "kelp-fetch"}) {
        // The redirection truncates the file, so each pass compares the output of one program
        // only.
        std::string command =
            "'" + prefix + "/bin/" + program + "' --version >'" + sandbox.path("version") + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << program;
        EXPECT_EQ(sandbox.readFile("version"), program + " " + KELP_VERSION + "\n");
    }

    // An empty store: the installed help.
    std::string help = sandbox.readFile("prefix/share/kelp/kelp.hlp");
    // The expected text comes from the installed file itself, so rewording the help does not break
    // the test. A first line of blanks only is erased whole and stops at the assertion below, as
    // an empty text would prove nothing.
    std::string firstLine = help.substr(0, help.find('\n'));
    firstLine.erase(0, firstLine.find_first_not_of(' '));
    ASSERT_FALSE(firstLine.empty());
    TerminalSession session;
    start(session);
    session.press("F1");
    // Row 0 holds the frame, so the text starts in row 1; 40 characters are enough to recognise a
    // longer line.
    ASSERT_TRUE(session.waitForRowText(1, firstLine.substr(0, 40))) << session.screenText();
    EXPECT_EQ(session.text(0, 0, 1), "┌");
    quit(session);

    // The store's own help comes first.
    TerminalSession again;
    // Written only after the first session has ended, which had to find the store without a help
    // file.
    sandbox.writeFile("store/kelp.hlp", "Help of this store\n");
    start(again);
    again.press("F1");
    ASSERT_TRUE(again.waitForRowText(1, "Help of this store")) << again.screenText();
    quit(again);
}

} // namespace
