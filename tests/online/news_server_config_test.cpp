/*
 * Checks how configuration lines turn into NNTP connection settings, and how the fetch state for
 * servers and groups survives a save and a load. Two tests pass text lines through settingsOf()
 * and hand the result to connectionSettings(), which either fills an NntpSettings or gives an
 * error text. The last test works on a real file below the home of a FetchHome and reads it back
 * with a second object.
 */
#include "online/news_server_config.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "online/fetch_state.h"
#include "tests/online/fetch_home.h"

using namespace onlinetest;

namespace {

// Applies the lines in order to one object, so a later line can replace what an earlier one set,
// and an empty list gives the defaults. Each line is passed with its line end.
NewsServerConfig settingsOf(const std::vector<std::string>& lines) {
    NewsServerConfig settings;
    for (const std::string& line : lines)
        applyNewsServerSetting(line + "\n", settings);
    return settings;
}

// Without a port in the setting the TLS mode decides it: 563 for implicit TLS, which also holds
// when no nntp-tls line is given, and 119 for starttls. Setting names and the value YES count in
// any letter case, and the brackets around an IPv6 address are not part of the host.
TEST(NewsServerConfig, ServerPortAndTls) {
    struct Case {
        std::vector<std::string> lines;
        std::string host;
        uint16_t port;
        NntpTls tls;
    } cases[] = {
        {{"nntp-server news.example"}, "news.example", 563, NntpTls::Implicit},
        {{"NNTP-SERVER=news.example:8563", "nntp-tls YES"},
         "news.example",
         8563,
         NntpTls::Implicit},
        {{"nntp-server news.example", "nntp-tls starttls"}, "news.example", 119, NntpTls::StartTls},
        {{"nntp-server [::1]:1119", "nntp-tls no"}, "::1", 1119, NntpTls::None},
        {{"nntp-server a", "nntp-server b:2"}, "b", 2, NntpTls::Implicit}, // the last line wins
        {{"# nntp-server commented", "nntp-server c"}, "c", 563, NntpTls::Implicit},
    };
    for (const Case& c : cases) {
        NntpSettings out;
        std::string error;
        ASSERT_TRUE(connectionSettings(settingsOf(c.lines), out, error)) << error;
        EXPECT_EQ(out.host, c.host);
        // The port is asked of effectivePort(), so the cases that name no port check the default.
        EXPECT_EQ(effectivePort(out), c.port);
        EXPECT_EQ(out.tls, c.tls);
    }
}

// The complaint comes from connectionSettings(), once all lines are applied, since some errors lie
// in a combination: a password file is fine alone but not beside a password command, nor without a
// user.
TEST(NewsServerConfig, MalformedSettingsAreNamed) {
    struct Case {
        std::vector<std::string> lines;
        std::string error;
    } cases[] = {
        {{"nntp-server news.example:"},
         "nntp-server news.example: is not host, host:port or "
         "[address]:port"},
        {{"nntp-server news.example:0"},
         "nntp-server news.example:0 is not host, host:port or "
         "[address]:port"},
        {{"nntp-server ::1"}, "nntp-server ::1: write an IPv6 address as [address]:port"},
        {{"nntp-server [::1"}, "nntp-server [::1 is not host, host:port or [address]:port"},
        {{"nntp-server n", "fetch-limit 0"}, "fetch-limit 0 is not a number from 1 on"},
        {{"nntp-server n", "nntp-timeout 86401"}, "nntp-timeout 86401 is not a number from 1 on"},
        {{"nntp-server n", "nntp-password-file /p", "nntp-password-command c"},
         "set nntp-password-command or nntp-password-file, not both"},
        {{"nntp-server n", "nntp-password-file /p"}, "a password is set but no nntp-user"},
    };
    for (const Case& c : cases) {
        NntpSettings out;
        std::string error;
        EXPECT_FALSE(connectionSettings(settingsOf(c.lines), out, error));
        EXPECT_EQ(error, c.error);
    }
    // These read the settings object itself, so no nntp-server line is needed.
    EXPECT_EQ(settingsOf({"fetch-limit 25"}).fetchLimit, 25);
    EXPECT_EQ(settingsOf({}).fetchLimit, 500);
    EXPECT_EQ(settingsOf({}).timeoutSeconds, 60);
    EXPECT_EQ(settingsOf({"nntp-timeout 5"}).timeoutSeconds, 5);
}

TEST(FetchState, RoundTripInAPrivateFile) {
    FetchHome user;
    std::string path = user.home + "/kelp/fetch-state";
    FetchState state;
    std::string error;
    // The load is needed even with no file there: save() takes no path and writes to the one given
    // here.
    ASSERT_TRUE(state.load(path, error)) << error; // none yet
    EXPECT_EQ(state.lastArticle("s:563", "g"), 0u);
    // This number is above 2147483647, so it would not survive a signed 32-bit integer on its way
    // to the file and back.
    state.setLastArticle("s:563", "g", 4000000000ull);
    state.setLastArticle("t:119", "g", 7);
    state.setGroupListTime("s:563", 1800000000);
    ASSERT_TRUE(state.save(error)) << error;
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // A line this program never wrote is passed over.
    writeWhole(path, readWhole(path) + "garbage line\ns:563 h 12x\n");
    // A fresh object, so what it knows can only come from the file.
    FetchState again;
    ASSERT_TRUE(again.load(path, error)) << error;
    EXPECT_EQ(again.lastArticle("s:563", "g"), 4000000000ull);
    EXPECT_EQ(again.lastArticle("t:119", "g"), 7u);
    // "12x" is not read as 12: a number with something after it spoils the line, and the group
    // counts as never fetched.
    EXPECT_EQ(again.lastArticle("s:563", "h"), 0u);
    EXPECT_EQ(again.groupListTime("s:563"), 1800000000);
    // Article numbers and group list times are kept apart: t:119 has a number for g but no list
    // time, which reads as 0.
    EXPECT_EQ(again.groupListTime("t:119"), 0);
}

} // namespace
