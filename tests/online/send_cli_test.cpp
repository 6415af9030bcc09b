// kelp-send's command line: help, version and each kind of bad use, one clear line each.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/online/send_home.h"

using namespace onlinetest;

namespace {

TEST(SendCommandLine, HelpVersionAndBadUse) {
    SendHome home;
    RunResult help = home.send({"--help"});
    EXPECT_EQ(help.status, 0);
    // rfind() with position 0 can match only at the very start, so this tests for a prefix.
    EXPECT_EQ(help.out.rfind("Usage: kelp-send", 0), 0u);
    for (const char* option : {"--dry-run", "--home", "--quiet", "--version"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    RunResult version = home.send({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("kelp-send ", 0), 0u);

    const struct {
        std::vector<std::string> settings, arguments;
        const char* message;
    } cases[] = {
        {{}, {"--bogus"}, "unknown argument --bogus"},
        {{}, {"--home"}, "--home needs a directory"},
        {{"sendmail /bin/true"}, {}, "no reply packet: set reply"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // This goes past SendHome::configure(), which would add a reply line; the last case needs
        // that setting to be absent.
        home.user.configure(c.settings);
        RunResult run = home.send(c.arguments);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err.rfind("kelp-send: ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        // Exactly one line end means the complaint is a single line, with no usage text after it.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
    // Nothing queued: nothing to do, and that is no failure.
    home.configure({"sendmail /bin/false"});
    // No packet was ever packed here. /bin/false fails whenever it is run, so a status of 0 also
    // shows that the sendmail program was not needed.
    RunResult empty = home.send();
    EXPECT_EQ(empty.status, 0) << empty.err;
    EXPECT_EQ(empty.out, "sent 0 mails and 0 articles\n");
}

} // namespace
