// kelp-send and the mail Kelp queued: through msmtp to a real SMTP server (aiosmtpd).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>

#include "online/send_run.h"
#include "tests/kill_points/kill_points.h"
#include "tests/online/send_home.h"
#include "tests/online/smtp_server.h"

using namespace onlinetest;

namespace {

// Takes mail from a scratch home's queue through kelp-send and msmtp to a local SMTP server, then
// compares what the run printed, what the server stored and what is still queued. The usual order
// is queue(), pack(), send(). SetUp writes the msmtp configuration after the server is up, because
// the file holds the port the server got. Tests that need several fresh starts make their own
// SendHome but share the fixture's server, so they count its messages from an earlier count or by
// subject.
class SendMail : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(smtp.running()) << smtp.failure();
        // The value is a whole configuration line, keyword included. With -t the program takes the
        // recipients from the To, Cc and Bcc lines, so the tests set them in the article alone.
        msmtp = "sendmail msmtp -C " + smtp.msmtpConfig(home.user.home) + " -oi -t";
        home.configure({msmtp});
    }
    SmtpServer smtp;
    SendHome home;
    std::string msmtp;
};

// Bytes a mail transport could be tempted to change: lines of a lone dot or starting with one
// (the protocol stuffs them), "From " at a line start, 8-bit text, trailing blanks, a long line.
const std::string awkwardBody = ".\n..two\n.one\nFrom the start\n\xc3\xa4rger \xe2\x82\xac  \n" +
                                std::string(900, 'x') + "\n\nlast line\n";

TEST_F(SendMail, QueuedMailArrivesWithItsBodyByteForByte) {
    // The Bcc address has to reach the envelope and the report, but not the header that is
    // delivered.
    std::string first =
        article({"From: Kelp User <kelp-user@kelp.test>", "To: ann@kelp.test",
                 "Bcc: hidden@kelp.test", "Subject: Awkward bytes", "Message-ID: <m1@kelp.test>"},
                awkwardBody);
    std::string second =
        article({"From: kelp-user@kelp.test", "To: bob@kelp.test", "Cc: carol@kelp.test",
                 "Subject: Second", "Message-ID: <m2@kelp.test>"},
                "Short.\n");
    home.queue("mail", first);
    home.queue("mail", second);
    ASSERT_TRUE(home.pack());

    RunResult run = home.send();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "mail to ann@kelp.test, hidden@kelp.test: Awkward bytes: accepted\n"
                       "mail to bob@kelp.test, carol@kelp.test: Second: accepted\n"
                       "sent 2 mails and 0 articles\n");
    std::vector<SmtpServer::Message> got = smtp.messages();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(bodyOf(got[0].text), awkwardBody);
    EXPECT_EQ(bodyOf(got[1].text), "Short.\n");
    EXPECT_EQ(got[0].recipients, (std::vector<std::string>{"ann@kelp.test", "hidden@kelp.test"}));
    EXPECT_EQ(got[1].recipients, (std::vector<std::string>{"bob@kelp.test", "carol@kelp.test"}));
    EXPECT_EQ(headerOf(got[0].text).find("Bcc:"), std::string::npos);
    EXPECT_NE(headerOf(got[0].text).find("\nSubject: Awkward bytes\n"), std::string::npos);
    // Nothing left to send: the packet and the journal are gone.
    EXPECT_FALSE(home.packetExists());
    EXPECT_FALSE(std::filesystem::exists(sendJournalPath(home.user.home)));

    RunResult again = home.send();
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, "sent 0 mails and 0 articles\n");
    EXPECT_EQ(smtp.messages().size(), 2u);
}

TEST_F(SendMail, AMailTheSendmailProgramRefusesStaysQueued) {
    // Holds the files that the table's settings name. They are read when send() runs, so the
    // directory has to live through the whole loop.
    ScratchDir scratch;
    SmtpServer::Message none;
    // The lambdas run while the table is built: each writes a file and gives its path to the
    // setting. For msmtp the expected reason stops before the number, since the exit code is
    // msmtp's own choice.
    const struct {
        const char* what;
        std::string setting;
        const char* reason;
    } cases[] = {
        {"no server on the port",
         "sendmail msmtp -C " +
             [&] {
                 std::string path = scratch / "closed";
                 writeWhole(path, "account default\nhost 127.0.0.1\nport " +
                                      std::to_string(freePort()) +
                                      "\nauth off\ntls off\nfrom k@kelp.test\n");
                 return path;
             }() +
             " -oi -t",
         "msmtp failed with exit status "},
        {"a program that fails", "sendmail /bin/false", "/bin/false failed with exit status 1"},
        {"no such program", "sendmail /nonexistent/sendmail -t",
         "cannot run /nonexistent/sendmail: No such file or directory"},
        {"killed by a signal",
         "sendmail " +
             [&] {
                 std::string path = scratch / "selfkill";
                 // $$ is the shell's own process id, so the program ends by a signal and has no
                 // exit status. Mode 0700 makes the script executable.
                 writeWhole(path, "#!/bin/sh\nkill -9 $$\n", 0700);
                 return path;
             }(),
         "selfkill was killed by signal 9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SendHome user;
        user.configure({c.setting});
        std::string letter = article({"To: ann@kelp.test", "Subject: Waits"}, "Body.\n");
        user.queue("mail", letter);
        ASSERT_TRUE(user.pack());
        RunResult run = user.send();
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("kelp-send: mail to ann@kelp.test: Waits: kept ("),
                  std::string::npos)
            << run.err;
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("kelp-send: 1 not sent, kept for the next run\n"), std::string::npos)
            << run.err;
        EXPECT_EQ(user.queued("mail"), std::vector<std::string>{letter});

        // Set right, the next run sends it, once.
        user.configure({msmtp});
        // The server is shared by all cases and keeps earlier mail, so only the growth counts:
        // from 0 to 1 in the first case, from 1 to 2 in the second.
        size_t before = smtp.messages().size();
        RunResult fixed = user.send();
        EXPECT_EQ(fixed.status, 0) << fixed.err;
        ASSERT_EQ(smtp.messages().size(), before + 1);
        EXPECT_EQ(bodyOf(smtp.messages().back().text), "Body.\n");
        EXPECT_FALSE(user.packetExists());
    }
}

// The failing mail is queued second, so the third shows that the run goes on after a failure. The
// exit status is 1 all the same.
TEST_F(SendMail, OneRefusedMailDoesNotHoldBackTheOthers) {
    // msmtp refuses a mail without any recipient; the others go.
    std::string lost = article({"Subject: Nobody"}, "No recipient.\n");
    home.queue("mail", article({"To: ann@kelp.test", "Subject: One"}, "1\n"));
    home.queue("mail", lost);
    home.queue("mail", article({"To: bob@kelp.test", "Subject: Three"}, "3\n"));
    ASSERT_TRUE(home.pack());
    RunResult run = home.send();
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("mail to (nobody): Nobody: kept ("), std::string::npos) << run.err;
    EXPECT_NE(run.out.find("sent 2 mails and 0 articles, 1 kept for the next run\n"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(smtp.messages().size(), 2u);
    EXPECT_EQ(home.queued("mail"), std::vector<std::string>{lost});
}

TEST_F(SendMail, ADamagedRecordIsNeitherSentNorLost) {
    // The reply area as kelp left it unpacked, its file cut short in its second record.
    home.queue("mail", article({"To: ann@kelp.test", "Subject: Whole"}, "Whole.\n"));
    std::string path = home.area().replyFile("mail");
    // The first four bytes are the record's length, low byte first: 0x50 is 80, but only 30 bytes
    // follow. The explicit size 4 is needed because a plain C string would end at the first zero
    // byte.
    std::string damage = std::string("\x50\0\0\0", 4) + "To: bob@kelp.test\nSubject: Cut";
    writeWhole(path, readWhole(path) + damage);
    writeWhole(home.area().directory + "/REPLIES", "MAIL\tmail\tb\n");
    // The first run delivers the whole mail. The second finds only the cut record, reports it
    // again and must leave the server's count at 1.
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        RunResult result = home.send();
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.err.find("/replies/mail: a damaged record stays where it is"),
                  std::string::npos)
            << result.err;
        EXPECT_EQ(smtp.messages().size(), 1u);
    }
    // The cut record goes back into the packet as it was, but for its byte order.
    EXPECT_TRUE(home.queued("mail").empty());
    // Four length bytes, now high byte first, and the 30 bytes of text: the delivered record in
    // front of them is gone.
    EXPECT_EQ(home.packetBytes("mail"), std::string("\0\0\0\x50", 4) + damage.substr(4));
}

TEST_F(SendMail, ADryRunListsWhatWouldBeSentAndSendsNothing) {
    std::string letter =
        article({"To: ann@kelp.test", "Cc: bob@kelp.test", "Subject: Hello"}, "Hi\n");
    std::string posting = article({"Newsgroups: test.one,test.two", "Subject: Posted"}, "News\n");
    home.queue("mail", letter);
    home.queue("news", posting);
    ASSERT_TRUE(home.pack());
    // The second spelling runs on the same queue as the first, so its equal output also shows that
    // the first run changed nothing. No news server is configured here, yet the article is listed
    // and the status is 0.
    for (const char* option : {"--dry-run", "-n"}) {
        RunResult run = home.send({option});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, "mail to ann@kelp.test, bob@kelp.test: Hello\n"
                           "news to test.one,test.two: Posted\n"
                           "would send 1 mail and 1 article\n");
        EXPECT_EQ(run.err, "");
    }
    EXPECT_TRUE(smtp.messages().empty());
    EXPECT_EQ(home.queued("mail"), std::vector<std::string>{letter});
    EXPECT_EQ(home.queued("news"), std::vector<std::string>{posting});
}

TEST_F(SendMail, NothingIsSentWhileKelpRuns) {
    home.queue("mail", article({"To: ann@kelp.test", "Subject: Later"}, "Later.\n"));
    ASSERT_TRUE(home.pack());
    // A running kelp holds the session lock shared.
    int fd = ::open((home.user.home + "/kelp/session.lock").c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    // A shared lock lets other shared holders in, so the refusal below shows that the sender wants
    // the lock for itself. The lock ends when fd is closed, after the run.
    ASSERT_EQ(::flock(fd, LOCK_SH), 0);
    RunResult run = home.send();
    ::close(fd);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("kelp-send: kelp is running; quit it first"), std::string::npos)
        << run.err;
    EXPECT_TRUE(smtp.messages().empty());
    EXPECT_EQ(home.queued("mail").size(), 1u);
    EXPECT_EQ(home.send().status, 0);
    EXPECT_EQ(smtp.messages().size(), 1u);
}

TEST_F(SendMail, TheProgramKilledBetweenTwoMailsAndRunAgainSendsEachOnce) {
    // The sendmail program kills kelp-send (SIGKILL) when it is started for the third mail:
    // the first two were accepted, the third not yet sent.
    std::string counter = home.user.home + "/calls";
    std::string wrapper = home.user.home + "/killing-sendmail";
    // With no counter file yet, cat fails and echo gives 0, so the first call gets n = 1. Calls 1
    // and 2 exec msmtp, which takes over the shell's input and exit status; call 3 kills its
    // parent and sends nothing. The exec line needs the bare command, so the keyword is cut off
    // the setting.
    writeWhole(wrapper,
               "#!/bin/sh\n"
               "n=$(($(cat '" +
                   counter +
                   "' 2>/dev/null || echo 0) + 1))\n"
                   "echo $n > '" +
                   counter +
                   "'\n"
                   "if [ $n -eq 3 ]; then kill -9 $PPID; exit 1; fi\n"
                   "exec " +
                   msmtp.substr(std::string("sendmail ").size()) + "\n",
               0700);
    home.configure({"sendmail " + wrapper});
    for (int i = 1; i <= 4; ++i)
        home.queue("mail", article({"To: ann@kelp.test", "Subject: Mail " + std::to_string(i)},
                                   "Text " + std::to_string(i) + ".\n"));
    ASSERT_TRUE(home.pack());
    RunResult killed = home.send();
    // 128 plus the signal number, the shell's way of showing a death by signal: 128 + 9 = 137.
    EXPECT_EQ(killed.status, 128 + SIGKILL) << killed.err;
    EXPECT_EQ(smtp.messages().size(), 2u);

    home.configure({msmtp});
    RunResult rerun = home.send();
    EXPECT_EQ(rerun.status, 0) << rerun.err;
    EXPECT_NE(rerun.out.find("sent 2 mails and 0 articles, 2 messages sent by an earlier run"),
              std::string::npos)
        << rerun.out;
    std::vector<std::string> subjects;
    for (const SmtpServer::Message& got : smtp.messages())
        subjects.push_back(got.text.substr(got.text.find("Subject: ")));
    // The numbers have one digit, so text order is number order. Four entries, each with a
    // different expected start, leave no room for a lost or a doubled mail.
    std::sort(subjects.begin(), subjects.end());
    ASSERT_EQ(subjects.size(), 4u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(subjects[size_t(i)].rfind("Subject: Mail " + std::to_string(i + 1) + "\n", 0),
                  0u);
    EXPECT_FALSE(home.packetExists());
}

TEST_F(SendMail, ARunKilledAtAnyStepAndRunAgainSendsEachMailExactlyOnce) {
    // Every point where the run makes a change lasting (rename, unlink, fsync): unpacking, the
    // journal after each accepted mail, the rewritten reply file, packing again.
    int killedRuns = 0;
    // Round n dies before its nth lasting step, and the rounds end with the first one that runs to
    // its end, so every step has been a place to die once.
    for (int n = 1;; ++n) {
        SCOPED_TRACE("killed before lasting step " + std::to_string(n));
        SendHome user;
        user.configure({msmtp});
        std::vector<std::string> subjects;
        for (int i = 1; i <= 3; ++i) {
            // The server keeps the mail of earlier rounds, so the round number in the subject
            // tells the rounds apart.
            subjects.push_back("Kill " + std::to_string(n) + " mail " + std::to_string(i));
            user.queue("mail", article({"To: ann@kelp.test", "Subject: " + subjects.back()},
                                       "Text of " + subjects.back() + "\n"));
        }
        ASSERT_TRUE(user.pack());
        SendOptions options;
        options.home = user.user.home;
        options.configFiles = {user.user.home + "/kelp/config"};
        bool killed = killpoints::runKilledAt(n, [&] {
            SendSummary summary;
            std::string error;
            runSend(
                options, [](bool, const std::string&) {}, summary, error);
        });
        RunResult rerun = user.send();
        EXPECT_EQ(rerun.status, 0) << rerun.err;
        for (const std::string& subject : subjects) {
            // 0 copies would mean a lost mail, 2 a mail sent again because its acceptance was not
            // on record.
            int copies = 0;
            for (const SmtpServer::Message& got : smtp.messages())
                copies += got.text.find("Subject: " + subject + "\n") != std::string::npos;
            EXPECT_EQ(copies, 1) << subject;
        }
        EXPECT_FALSE(user.packetExists());
        // Leaving only after the checks puts the run that was not killed under them as well; there
        // the rerun has nothing left to do.
        if (!killed) break;
        ++killedRuns;
        ASSERT_LT(n, 200) << "the run never finishes";
    }
    // Three mails each need their journal line on disk: at least that many places to die.
    EXPECT_GE(killedRuns, 3);
}

} // namespace
