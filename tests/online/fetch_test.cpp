// kelp-fetch against a private INN instance.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/online/cutting_proxy.h"
#include "tests/online/fetch_home.h"
#include "tests/online/inn_server.h"

using namespace onlinetest;

namespace {

// Waits until the process sleeps in poll: it has taken every byte it was sent and waits for
// more.
bool waitsOnNetwork(pid_t pid) {
    // Gives up after 3000 rounds of 10 ms, about 30 seconds. A process that is gone has no such
    // file, which reads as empty and so never matches.
    for (int i = 0; i < 3000; ++i) {
        if (readWhole("/proc/" + std::to_string(pid) + "/wchan").find("poll") != std::string::npos)
            return true;
        usleep(10000);
    }
    return false;
}

// Both ends are included; the articles are in ascending order, so a group fed for the first time
// numbers them the same way.
std::vector<std::string> numbered(const std::string& groups, const std::string& prefix, int from,
                                  int to) {
    std::vector<std::string> articles;
    for (int n = from; n <= to; ++n)
        articles.push_back(numberedArticle(groups, prefix, n));
    return articles;
}

// The Message-ID that numberedArticle() gives article n, without the angle brackets, as the
// group's index holds it.
std::string id(const std::string& prefix, int n) {
    return prefix + "-" + std::to_string(n) + "@kelp.test";
}

// Every article from..to of the prefix is in the group exactly once, and nothing else is.
void expectExactly(const FetchHome& user, const std::string& group, const std::string& prefix,
                   int from, int to) {
    std::map<std::string, int> ids = user.messageIds(group);
    // The size is checked before the loop because ids[...] adds a zero entry for an ID that is
    // missing. The right size and a count of 1 for each expected ID together rule out extra
    // articles. A range of 1 to 0 demands an empty group.
    EXPECT_EQ(ids.size(), size_t(to - from + 1)) << group;
    for (int n = from; n <= to; ++n)
        EXPECT_EQ(ids[id(prefix, n)], 1) << id(prefix, n);
}

// Each test gets a fresh INN instance and a fresh user subscribed to two of its three groups;
// test.unread stays unsubscribed, to show what happens to such a group.
class FetchFromInn : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(server.running()) << server.failure();
        user.subscribe({"test.one", "test.two"});
    }
    void feed(const std::vector<std::string>& articles) {
        std::string error;
        // A failed assertion leaves just this helper: the test is marked as failed but goes on.
        ASSERT_TRUE(server.feed(articles, error)) << error;
    }
    // 300 articles fetched through the proxy, which freezes inside the header of article 250:
    // the pid of kelp-fetch once it waits there, or -1.
    pid_t startStalled(CuttingProxy& proxy, FetchHome& home, bool feedFirst = true) {
        // A caller whose articles are already on the server passes false, since INN refuses a
        // Message-ID it has and feed() would then fail.
        if (feedFirst) feed(numbered("test.one", "one", 1, 300));
        // The limit of 1000 is well above the 300 articles, so the stall alone decides how far the
        // run gets.
        home.configurePlain(proxy.port(), 1000);
        pid_t pid = home.start();
        // Both waits are needed, in this order. The first says the bytes have reached the client's
        // socket, the second that kelp-fetch has read them and sleeps. A signal sent between the
        // two could arrive before article 249 was taken in.
        if (proxy.waitTriggered(60) && waitsOnNetwork(pid)) return pid;
        // The child is killed and collected even on failure, so that no process or pipe is left
        // over. The callers assert that the pid is above 0.
        kill(pid, SIGKILL);
        home.finish(pid);
        return -1;
    }
    InnServer server{{"test.one", "test.two", "test.unread"}};
    FetchHome user;
};

TEST_F(FetchFromInn, FirstFetchTakesTheNewestUpToTheLimitThenOnlyWhatCameSince) {
    // The limit of 10 counts per group: test.one gives its newest ten, 21 to 30, and test.two all
    // its four, which makes the 14 reported.
    feed(numbered("test.one", "one", 1, 30));
    feed(numbered("test.two", "two", 1, 4));
    user.configurePlain(server.port(), 10);
    RunResult first = user.fetch();
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out, "fetched 14 articles in 2 groups, 5 new groups\n");
    expectExactly(user, "test.one", "one", 21, 30);
    expectExactly(user, "test.two", "two", 1, 4);
    struct stat info;
    ASSERT_EQ(stat((user.home + "/kelp/fetch-state").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // A line of the state file holds the server with its port, the group and the highest article
    // number dealt with.
    std::string server1 = "127.0.0.1:" + std::to_string(server.port());
    EXPECT_NE(user.state().find(server1 + " test.one 30\n"), std::string::npos) << user.state();

    // These 15 are more than the limit of 10 and are still all fetched: once the state knows the
    // group, the run goes on from 30. The group then holds 10 + 15 = 25 articles.
    feed(numbered("test.one", "one", 31, 45));
    RunResult second = user.fetch();
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(second.out, "fetched 15 articles in 1 group\n");
    std::map<std::string, int> ids = user.messageIds("test.one");
    EXPECT_EQ(ids.size(), 25u);
    for (int n = 21; n <= 45; ++n)
        EXPECT_EQ(ids[id("one", n)], 1) << n;

    // With nothing new on the server, a run succeeds and leaves the counts at zero.
    RunResult third = user.fetch();
    ASSERT_EQ(third.status, 0) << third.err;
    EXPECT_EQ(third.out, "fetched 0 articles in 0 groups\n");
}

TEST_F(FetchFromInn, ServerGroupsReachTheActiveFileAndNewOnesLater) {
    user.configurePlain(server.port());
    ASSERT_EQ(user.fetch().status, 0);
    std::string active = readWhole(user.kelp + "/active");
    // The active file lists the server's groups whether subscribed or not. The space after the
    // name makes sure that the name ends there.
    EXPECT_NE(active.find("test.unread "), std::string::npos) << active;
    std::string error;
    ASSERT_TRUE(server.newGroup("test.brand-new", error)) << error;
    RunResult again = user.fetch();
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, "fetched 0 articles in 0 groups, 1 new group\n");
    EXPECT_NE(readWhole(user.kelp + "/active").find("test.brand-new "), std::string::npos);
}

TEST_F(FetchFromInn, WithoutANewsrcOnlyTheGroupListIsFetched) {
    feed(numbered("test.one", "one", 1, 3));
    // The fixture's own user already has a newsrc, so this case needs a second home on which
    // subscribe() is never called.
    FetchHome newcomer;
    newcomer.configurePlain(server.port());
    RunResult run = newcomer.fetch();
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "fetched 0 articles in 0 groups, 5 new groups; no newsrc yet: subscribe "
                       "to groups in kelp\n");
    EXPECT_TRUE(newcomer.messageIds("test.one").empty());
}

TEST_F(FetchFromInn, ALongThreadsReferencesPassThroughTheOverview) {
    std::string references;
    // Each ID brings its own leading space, so the header below is written without one. At 41 or
    // 42 characters each, the 80 IDs come to 3350.
    for (int n = 0; n < 80; ++n)
        references += " <an-ancestor-with-a-long-id-" + std::to_string(n) + "@kelp.test>";
    feed({article({"Path: feeder!not-for-mail", "From: t@kelp.test", "Newsgroups: test.one",
                   "Subject: deep", "Date: Mon, 02 Jan 2006 10:00:00 GMT",
                   "Message-ID: <deep@kelp.test>", "References:" + references},
                  "body\n")});
    ASSERT_GT(references.size(), 3000u); // beyond a status line's bound
    user.configurePlain(server.port());
    RunResult run = user.fetch();
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(user.messageIds("test.one")["deep@kelp.test"], 1);
}

TEST_F(FetchFromInn, CrossPostsAreFiledOnceIntoEveryGroup) {
    // Fed first, the cross-post is one article with a place in both groups. The run counts it
    // once, hence 3 articles, while the indexes hold four entries, one in test.one and three in
    // test.two.
    feed({numberedArticle("test.one,test.two", "cross", 1)});
    feed(numbered("test.two", "two", 1, 2));
    user.configurePlain(server.port());
    RunResult run = user.fetch();
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "fetched 3 articles in 2 groups, 5 new groups\n");
    EXPECT_EQ(user.messageIds("test.one")[id("cross", 1)], 1);
    EXPECT_EQ(user.messageIds("test.two")[id("cross", 1)], 1);
    EXPECT_EQ(user.messageIds("test.two").size(), 3u);
}

TEST_F(FetchFromInn, AConnectionCutInsideAnArticleLosesNothingAndFilesNothingTwice) {
    feed(numbered("test.one", "one", 1, 450));
    // The cut falls inside the header of article 321, after one batch was committed.
    CuttingProxy proxy(server.port(), CuttingProxy::Mode::Cut, "Subject: article 321\r\n");
    user.configurePlain(proxy.port(), 1000);
    RunResult cut = user.fetch();
    // The run is over by now, so this reads the flag without waiting and proves that the marker
    // was reached.
    EXPECT_TRUE(proxy.waitTriggered(0));
    EXPECT_EQ(cut.status, 1);
    std::vector<std::string> errors = lines(cut.err);
    ASSERT_EQ(errors.size(), 1u) << cut.err;
    // Closed or reset, as the timing of the cut has it.
    EXPECT_EQ(errors[0].rfind("kelp-fetch: connection to the server lost: ", 0), 0u) << errors[0];
    // Articles 1 to 320 had arrived whole and are kept; 321 was cut off and is neither filed nor
    // counted in the state.
    EXPECT_EQ(cut.out, "fetched 320 articles in 1 group, 5 new groups\n");
    expectExactly(user, "test.one", "one", 1, 320);
    EXPECT_NE(user.state().find(" test.one 320\n"), std::string::npos) << user.state();

    // The same proxy relays this second connection whole, so the run takes up at 321 and fetches
    // the remaining 450 - 320 = 130.
    RunResult rest = user.fetch();
    ASSERT_EQ(rest.status, 0) << rest.err;
    EXPECT_EQ(rest.out, "fetched 130 articles in 1 group\n");
    expectExactly(user, "test.one", "one", 1, 450);
}

TEST_F(FetchFromInn, KilledMidArticleThenRunAgainGivesEachArticleOnce) {
    // The header name belongs in the marker: an overview line gives the subject without it, so the
    // stall cannot come before the article itself is sent. The line end keeps the number whole.
    CuttingProxy proxy(server.port(), CuttingProxy::Mode::Stall, "Subject: article 250\r\n");
    pid_t pid = startStalled(proxy, user);
    ASSERT_GT(pid, 0);
    kill(pid, SIGKILL);
    EXPECT_EQ(user.finish(pid).status, 128 + SIGKILL);
    // SIGKILL leaves no time to file anything, so only what was already committed remains.
    // Articles 201 to 249 had arrived but were lost with the process.
    expectExactly(user, "test.one", "one", 1, 200);

    // The proxy takes this connection once it has seen the killed client's socket close. The run
    // repeats from 201, which makes 100 articles, and none appears twice.
    RunResult again = user.fetch();
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, "fetched 100 articles in 1 group\n");
    expectExactly(user, "test.one", "one", 1, 300);
}

TEST_F(FetchFromInn, InterruptKeepsWhatWasWholeAndSaysSo) {
    for (int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        // Each round needs its own home and its own proxy, because a proxy stalls only its first
        // connection. The server is shared, so only the SIGINT round, the first, feeds it.
        FetchHome fresh;
        fresh.subscribe({"test.one"});
        CuttingProxy proxy(server.port(), CuttingProxy::Mode::Stall, "Subject: article 250\r\n");
        pid_t pid = startStalled(proxy, fresh, signal == SIGINT);
        ASSERT_GT(pid, 0);
        kill(pid, signal);
        RunResult stopped = fresh.finish(pid);
        EXPECT_EQ(stopped.status, 1);
        EXPECT_EQ(stopped.err, "kelp-fetch: interrupted\n");
        // Unlike a kill, an interrupt lets the program file the whole articles it holds: 249 and
        // not just 200. Article 250, of which only a part had come, is left for the next run.
        EXPECT_EQ(stopped.out, "fetched 249 articles in 1 group, 5 new groups\n");
        expectExactly(fresh, "test.one", "one", 1, 249);
        EXPECT_NE(fresh.state().find(" test.one 249\n"), std::string::npos) << fresh.state();

        RunResult again = fresh.fetch();
        ASSERT_EQ(again.status, 0) << again.err;
        expectExactly(fresh, "test.one", "one", 1, 300);
    }
}

TEST_F(FetchFromInn, AServerThatStopsAnsweringTimesOutKeepingWhatCame) {
    feed(numbered("test.one", "one", 1, 300));
    CuttingProxy proxy(server.port(), CuttingProxy::Mode::Stall, "Subject: article 250\r\n");
    // The stalled proxy keeps the connection open, so nothing but the 3-second timeout can end
    // this run. No fetch-limit is set, so the program's own default applies.
    user.configure(
        {"nntp-server 127.0.0.1:" + std::to_string(proxy.port()), "nntp-tls no", "nntp-timeout 3"});
    RunResult run = user.fetch();
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "kelp-fetch: no answer from the server in 3 seconds\n");
    // On a machine so loaded that the server itself took longer, the wait ended earlier; what
    // was filed and what the state says must agree all the same.
    int kept = proxy.waitTriggered(0) ? 249 : int(user.messageIds("test.one").size());
    expectExactly(user, "test.one", "one", 1, kept);
    // With nothing kept, expectExactly() above has asked for an empty group, and there is no state
    // line to look for.
    if (kept > 0) {
        std::string line = " test.one " + std::to_string(kept) + "\n";
        EXPECT_NE(user.state().find(line), std::string::npos) << user.state();
    }
}

TEST_F(FetchFromInn, AFullDiskStopsTheRunAndRemembersNothingItCouldNotFile) {
    std::vector<std::string> articles;
    // The extra line of 4000 characters brings the 300 articles to more than 1.2 MB, far beyond
    // the limit of 512 << 10 = 524288 bytes given to the first run.
    for (int n = 1; n <= 300; ++n)
        articles.push_back(numberedArticle("test.one", "one", n) + std::string(4000, 'x') + "\n");
    feed(articles);
    user.configurePlain(server.port(), 1000);
    RunResult full = user.fetch(512 << 10);
    EXPECT_EQ(full.status, 1);
    ASSERT_EQ(lines(full.err).size(), 1u) << full.err;
    EXPECT_EQ(full.err.rfind("kelp-fetch: cannot write ", 0), 0u) << full.err;
    // Neither the index nor the state may mention the group. A state line without the articles
    // would make the next run skip them for good.
    EXPECT_TRUE(user.messageIds("test.one").empty());
    EXPECT_EQ(user.state().find(" test.one "), std::string::npos) << user.state();

    // Without the limit the same store works again, and the run starts from article 1.
    RunResult roomy = user.fetch();
    ASSERT_EQ(roomy.status, 0) << roomy.err;
    expectExactly(user, "test.one", "one", 1, 300);
}

TEST_F(FetchFromInn, PasswordsComeFromAPrivateFileOrACommand) {
    feed(numbered("test.one", "one", 1, 3));
    std::string file = user.home + "/nntp-password";
    std::string server1 = "nntp-server 127.0.0.1:" + std::to_string(server.port());
    struct Case {
        const char* what;
        std::string passwordLine;
        std::string passwordText;
        mode_t mode;
        int status;
        std::string error;
    } cases[] = {
        {"wrong password", "nntp-password-file " + file, "wrong\n", 0600, 1,
         "kelp-fetch: the server refused the user name or password (481 Authentication "
         "failed)\n"},
        {"file others may read", "nntp-password-file " + file, "secret\n", 0644, 1,
         "kelp-fetch: nntp-password-file " + file +
             " must be a file of yours that only you can read (chmod 600 " + file + ")\n"},
        {"failing command", "nntp-password-command /bin/false", "", 0600, 1,
         "kelp-fetch: nntp-password-command /bin/false failed with status 1\n"},
        {"right password in a file", "nntp-password-file " + file, "secret\n", 0600, 0, ""},
        {"command, no shell", "nntp-password-command /bin/echo secret", "", 0600, 0, ""},
    };
    // Error texts are compared whole, so a case fails on any extra output as well. The command
    // cases empty the password file first, so the password can come only from the command.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeWhole(file, c.passwordText, c.mode);
        user.configure({server1, "nntp-tls no", "nntp-user reader", c.passwordLine});
        RunResult run = user.fetch();
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err, c.error);
        // The password must not show up in the normal output either.
        EXPECT_EQ(run.out.find("secret"), std::string::npos);
    }
    // Two of the five cases fetch successfully, yet each article is there once, as the second goes
    // on from the first one's state.
    expectExactly(user, "test.one", "one", 1, 3);
}

// No server is started here: each case must be turned down from the configuration alone, with
// exactly one message. configure() replaces the file each time, so one home serves all the cases.
TEST(NewsServerConfigChecked, BeforeAnythingIsSent) {
    FetchHome user;
    struct Case {
        std::vector<std::string> config;
        std::string error;
    } cases[] = {
        {{}, "kelp-fetch: no news server: set nntp-server in the configuration file\n"},
        {{"nntp-server 192.0.2.1", "nntp-tls no"},
         "kelp-fetch: plain text is allowed only to a server on the loopback address, and "
         "192.0.2.1 is not one (set nntp-tls to yes or starttls)\n"},
        {{"nntp-server news.example:99999"},
         "kelp-fetch: nntp-server news.example:99999 is not host, host:port or "
         "[address]:port\n"},
        {{"nntp-server 127.0.0.1", "nntp-tls maybe"},
         "kelp-fetch: nntp-tls maybe is none of yes, starttls and no\n"},
        {{"nntp-server 127.0.0.1", "fetch-limit lots"},
         "kelp-fetch: fetch-limit lots is not a number from 1 on\n"},
        {{"nntp-server 127.0.0.1", "nntp-timeout 0"},
         "kelp-fetch: nntp-timeout 0 is not a number from 1 on\n"},
        {{"nntp-server 127.0.0.1", "nntp-user me"},
         "kelp-fetch: nntp-user is set but no password: set nntp-password-command or "
         "nntp-password-file\n"},
    };
    for (const Case& c : cases) {
        user.configure(c.config);
        RunResult run = user.fetch();
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, c.error);
    }
}

TEST(NewsServerConfigChecked, NoServerListeningIsOneLine) {
    FetchHome user;
    // The port was free a moment ago and nobody listens on it, so the connection is refused at
    // once and no timeout is involved.
    user.configurePlain(freePort());
    RunResult run = user.fetch();
    EXPECT_EQ(run.status, 1);
    ASSERT_EQ(lines(run.err).size(), 1u);
    EXPECT_EQ(run.err.rfind("kelp-fetch: cannot connect to 127.0.0.1 port ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find("Connection refused"), std::string::npos);
}

} // namespace
