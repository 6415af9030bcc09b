// The whole way of a follow-up: fetched by kelp-fetch from a private INN, answered in the real
// kelp with a scripted editor, posted by kelp-send and fetched back into the group.
#include <gtest/gtest.h>

#include "format/record_scan.h"
#include "tests/e2e/compose_support.h"
#include "tests/online/send_home.h"

using namespace onlinetest;

namespace {

// Adds a private news server to the compose fixture, whose store and terminal are used by kelp and
// by the command line programs alike.
class FollowUpRoundTrip : public ComposeRun {
  protected:
    // Runs a program on the fixture's store, with the store's own environment, so it sees the same
    // files as the kelp in the terminal.
    RunResult run(const char* binary) {
        std::vector<std::string> environment = store.environment();
        return runProgramWith({binary, "--home", store.homeDir()}, environment);
    }
    InnServer server{{"kelp.test"}};
};

// The article is fed as if by another news server, so it brings its own Path, Date and Message-ID,
// which a posting client may leave to the server.
const std::string question = article(
    {"Path: feeder!not-for-mail", "From: Ann Example <ann@kelp.test>", "Newsgroups: kelp.test",
     "Subject: Printer help", "Date: Mon, 21 Dec 2026 10:00:00 GMT", "Message-ID: <q1@kelp.test>"},
    "My printer prints blank pages.\n");

// The order is fixed: the question must be fetched before kelp can answer it, and the follow-up
// must be packed before kelp-send can post it.
TEST_F(FollowUpRoundTrip, AFollowUpWrittenInKelpIsPostedAndComesBackWithItsHeaderIntact) {
    ASSERT_TRUE(server.running()) << server.failure();
    std::string error;
    ASSERT_TRUE(server.feed({question}, error)) << error;
    importMessages({});
    ASSERT_TRUE(store.writeConfig("nntp-server 127.0.0.1:" + std::to_string(server.port()) +
                                  "\nnntp-tls no\n"));
    writeHome("kelp/newsrc", "kelp.test:\n");
    RunResult fetched = run(KELP_FETCH_BINARY);
    ASSERT_EQ(fetched.status, 0) << fetched.err;

    editWith("", "Check the toner.\n");
    openFirstArticle("Printer help", "My printer prints blank pages.");
    term->press("F");
    send("Printer help");
    quitFromPager();

    // The queued text is taken from the packet before kelp-send runs and serves as the reference
    // for what comes back.
    std::string packet = readFile(unpackPacket() + "/NEWS.MSG");
    RecordScan scan = scanRecords(packet, ByteOrder::big);
    ASSERT_EQ(scan.records.size(), 1u);
    std::string queued = packet.substr(scan.records[0].offset, scan.records[0].length);

    RunResult sent = run(KELP_SEND_BINARY);
    ASSERT_EQ(sent.status, 0) << sent.err;
    // Only the start of the line is compared, up to the reply code 240, because the words after it
    // are the server's.
    EXPECT_EQ(sent.out.rfind("news to kelp.test: Re: Printer help: 240 ", 0), 0u) << sent.out;

    RunResult back = run(KELP_FETCH_BINARY);
    ASSERT_EQ(back.status, 0) << back.err;
    importtest::ReadGroup group = importtest::readGroup(store.kelpDir(), "kelp.test");
    // The question and its follow-up, in the order they were fetched, so index 1 is the follow-up.
    ASSERT_EQ(group.entries.size(), 2u);
    std::string text = importtest::articleText(store.kelpDir(), *group.entries[1]);
    // The first empty line splits header from body; adding 2 skips both line ends.
    size_t end = text.find("\n\n"), queuedEnd = queued.find("\n\n");
    ASSERT_NE(end, std::string::npos);
    ASSERT_NE(queuedEnd, std::string::npos);
    EXPECT_EQ(text.substr(end + 2), queued.substr(queuedEnd + 2));
    EXPECT_NE(text.find("References: <q1@kelp.test>\n"), std::string::npos) << text;
    // Every line of the header Kelp wrote is in the article as the server gives it back.
    std::string header = "\n" + text.substr(0, end + 1);
    // Each field is searched for with a line end on both sides, so only a whole line matches; that
    // is why the header above gets one in front. Fields added by the server do no harm. For "A:
    // 1\nB: 2\n\n" queuedEnd is 9: line goes 0, 5, 10 and the loop stops after both fields.
    size_t line = 0;
    while (line < queuedEnd) {
        size_t next = queued.find('\n', line);
        std::string field = queued.substr(line, next - line);
        EXPECT_NE(header.find("\n" + field + "\n"), std::string::npos) << field;
        line = next + 1;
    }
}

} // namespace
