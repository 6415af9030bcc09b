// POST through net/ to INN, and the article fetched back by kelp-fetch.
#include <gtest/gtest.h>

#include "net/nntp_post.h"
#include "tests/online/fetch_home.h"
#include "tests/online/inn_server.h"

using namespace onlinetest;

namespace {

// Each test gets a fixture of its own, hence a fresh server and connection, so an article posted
// in one test is unknown in the other. If an assertion in SetUp() fails, the test body is not run.
class PostToInn : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(server.running()) << server.failure();
        NntpSettings settings;
        settings.host = "127.0.0.1";
        settings.port = server.port();
        settings.tls = NntpTls::None;
        settings.limits.timeoutMs = 20000;
        std::string error;
        ASSERT_TRUE(client.connect(settings, error)) << error;
    }
    // Declared before the client, so it is destroyed after it and the connection goes away while
    // the server still exists.
    InnServer server{{"test.one", "test.two"}};
    NntpClient client;
};

const std::vector<std::string> followUpHeader = {
    "From: Poster <poster@kelp.test>", "Newsgroups: test.one,test.two",
    "Subject: Re: article 1",          "Message-ID: <posted-1@kelp.test>",
    "References: <one-1@kelp.test>",   "X-Kelp-Test: kept as it was",
};
// The lines with dots test NNTP's dot-stuffing: a lone dot would end the article early, so the
// sender doubles a dot at the start of a line and the receiver takes one away. "..two dots"
// travels as "...two dots".
const std::string followUpBody = "Quoted:\n> one\n.\n..two dots\n.one dot\nlast line\n";

// Posts one article to two groups, then lets kelp-fetch bring it into an empty store, so header
// and body are compared after the whole way through the server.
TEST_F(PostToInn, APostedFollowUpComesBackWithItsHeaderAndBodyIntact) {
    PostResult result = postArticle(client, article(followUpHeader, followUpBody));
    ASSERT_EQ(result.status, PostResult::Status::Accepted) << result.reason;
    EXPECT_EQ(result.code, 240);
    client.quit();

    FetchHome user;
    user.configurePlain(server.port());
    user.subscribe({"test.one", "test.two"});
    RunResult run = user.fetch();
    ASSERT_EQ(run.status, 0) << run.err;
    // The crossposted article counts once in the summary although it lands in both groups.
    EXPECT_EQ(run.out, "fetched 1 article in 2 groups, 4 new groups\n");
    for (const char* group : {"test.one", "test.two"}) {
        expectOneArticle(user.kelp, group, followUpBody, followUpHeader);
        importtest::ReadGroup read = importtest::readGroup(user.kelp, group);
        ASSERT_EQ(read.entries.size(), 1u) << group;
        // The stored message ids carry no angle brackets, unlike the header lines.
        EXPECT_STREQ(read.entries[0]->messageId.get(), "posted-1@kelp.test");
        EXPECT_STREQ(read.entries[0]->references.get(), "one-1@kelp.test");
    }
}

// The cases share one connection and run in order: "the same again" is refused only because the
// case before it was accepted. An accepted case after a refused one also shows that a 441 leaves
// the connection usable.
TEST_F(PostToInn, EachAnswerIsReportedPerArticle) {
    struct Case {
        const char* what;
        std::string text;
        PostResult::Status status;
        int code;
    } cases[] = {
        {"no Newsgroups", article({"From: p@kelp.test", "Subject: s"}, "b\n"),
         PostResult::Status::Refused, 441},
        {"accepted", article({"From: p@kelp.test", "Newsgroups: test.one", "Subject: s"}, "b\n"),
         PostResult::Status::Accepted, 240},
        {"duplicate Message-ID",
         article({"From: p@kelp.test", "Newsgroups: test.one", "Subject: s",
                  "Message-ID: <twice@kelp.test>"},
                 "b\n"),
         PostResult::Status::Accepted, 240},
        {"the same again",
         article({"From: p@kelp.test", "Newsgroups: test.one", "Subject: s",
                  "Message-ID: <twice@kelp.test>"},
                 "b\n"),
         PostResult::Status::Refused, 441},
        {"no header end", "From: p@kelp.test\nSubject: s", PostResult::Status::Refused, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PostResult result = postArticle(client, c.text);
        EXPECT_EQ(result.status, c.status) << result.reason;
        // The code is the server's reply, 240 for accepted and 441 for refused. The text without a
        // header end gives 0, which is no NNTP reply code: postArticle() refuses it by itself.
        EXPECT_EQ(result.code, c.code) << result.reason;
        EXPECT_FALSE(result.reason.empty());
    }
}

} // namespace
