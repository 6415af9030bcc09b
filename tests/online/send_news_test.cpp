// kelp-send and the news Kelp queued: posted to a private INN and fetched back by kelp-fetch.
#include <gtest/gtest.h>

#include "tests/online/send_home.h"

using namespace onlinetest;

namespace {

// Posts queued news through kelp-send to a private INN server with two groups, and judges the run
// by its output and by what is still queued; one test also fetches the article back into the same
// home. SetUp writes the port of the running server into the configuration, with TLS off, and a
// test that needs other settings replaces them.
class SendNews : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(server.running()) << server.failure();
        home.configure({"nntp-server 127.0.0.1:" + std::to_string(server.port()), "nntp-tls no"});
    }
    InnServer server{{"test.one", "test.two"}};
    SendHome home;
};

// Serves both as the header sent and as the one expected after the fetch, so a line changed or
// dropped on the way shows.
const std::vector<std::string> followUpHeader = {
    "From: Kelp User <kelp-user@kelp.test>",
    "Newsgroups: test.one,test.two",
    "Subject: Re: article 1",
    "Message-ID: <sent-1@kelp.test>",
    "References: <one-1@kelp.test>",
    "X-Kelp-Test: kept as it was",
};
// Tests dot-stuffing both ways: NNTP sends the lone dot as two and "..two" with three, and the
// receiver takes one off again.
const std::string followUpBody = "In article <one-1@kelp.test> you wrote:\n> one\n.\n..two\nlast\n";

TEST_F(SendNews, AFollowUpIsPostedAndComesBackWithItsHeaderIntact) {
    home.queue("news", article(followUpHeader, followUpBody));
    ASSERT_TRUE(home.pack());
    RunResult run = home.send();
    ASSERT_EQ(run.status, 0) << run.err;
    // 240 is the NNTP reply for an accepted article. The rest of the line is the server's wording,
    // so only the prefix is checked.
    EXPECT_EQ(run.out.rfind("news to test.one,test.two: Re: article 1: 240 ", 0), 0u) << run.out;
    EXPECT_NE(run.out.find("\nsent 0 mails and 1 article\n"), std::string::npos) << run.out;
    EXPECT_FALSE(home.packetExists());

    home.user.subscribe({"test.one", "test.two"});
    RunResult fetched = home.user.fetch();
    ASSERT_EQ(fetched.status, 0) << fetched.err;
    // One posting to two groups has to show up once in each.
    for (const char* group : {"test.one", "test.two"})
        expectOneArticle(home.user.kelp, group, followUpBody, followUpHeader);
}

// The refused article is queued between two good ones, so "Third" shows that posting goes on after
// a 441, the NNTP reply for a failed posting. Accepted articles are listed in the output, the kept
// one on the error stream.
TEST_F(SendNews, ARefusedArticleIsReportedAndKeptTheOthersArePosted) {
    std::string refused = article({"From: kelp-user@kelp.test", "Newsgroups: no.such.group",
                                   "Subject: Nowhere", "Message-ID: <refused@kelp.test>"},
                                  "Where does this go?\n");
    home.queue("news", article({"From: kelp-user@kelp.test", "Newsgroups: test.one",
                                "Subject: First", "Message-ID: <first@kelp.test>"},
                               "1\n"));
    home.queue("news", refused);
    home.queue("news", article({"From: kelp-user@kelp.test", "Newsgroups: test.two",
                                "Subject: Third", "Message-ID: <third@kelp.test>"},
                               "3\n"));
    ASSERT_TRUE(home.pack());
    RunResult run = home.send();
    EXPECT_EQ(run.status, 1);
    std::vector<std::string> out = lines(run.out);
    ASSERT_EQ(out.size(), 3u) << run.out;
    EXPECT_EQ(out[0].rfind("news to test.one: First: 240 ", 0), 0u) << out[0];
    EXPECT_EQ(out[1].rfind("news to test.two: Third: 240 ", 0), 0u) << out[1];
    EXPECT_EQ(out[2], "sent 0 mails and 2 articles, 1 kept for the next run");
    EXPECT_EQ(run.err.rfind("kelp-send: news to no.such.group: Nowhere: kept (441 ", 0), 0u)
        << run.err;
    EXPECT_EQ(home.queued("news"), std::vector<std::string>{refused});

    // The next run tries only the refused one again.
    RunResult again = home.send();
    // The summary is the only output line, so neither accepted article was posted a second time.
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(lines(again.out),
              std::vector<std::string>{"sent 0 mails and 0 articles, 1 kept for the next run"});
}

TEST_F(SendNews, WithoutTheServerTheNewsWaits) {
    std::string posting = article(
        {"From: kelp-user@kelp.test", "Newsgroups: test.one", "Subject: Waiting"}, "Text.\n");
    home.queue("news", posting);
    home.queue("news", posting + "Second.\n");
    ASSERT_TRUE(home.pack());
    const struct {
        const char* what;
        std::vector<std::string> settings;
        const char* reason;
    } cases[] = {
        {"no server setting", {}, "no news server: set nntp-server"},
        {"nothing listening",
         {"nntp-server 127.0.0.1:" + std::to_string(freePort()), "nntp-tls no"},
         "127.0.0.1"},
    };
    // Both cases use the same home and queue, since a failed run must leave both articles.
    // configure() replaces the settings, so the empty list also removes the server SetUp named.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        home.configure(c.settings);
        RunResult run = home.send();
        EXPECT_EQ(run.status, 1);
        std::vector<std::string> err = lines(run.err);
        ASSERT_EQ(err.size(), 3u) << run.err;
        EXPECT_NE(err[0].find("news to test.one: Waiting: kept ("), std::string::npos) << err[0];
        EXPECT_NE(err[0].find(c.reason), std::string::npos) << err[0];
        EXPECT_EQ(home.queued("news").size(), 2u);
    }
}

} // namespace
