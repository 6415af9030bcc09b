// kelp-import --maildir: the messages of a Maildir into INBOX with the letters of their flags.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "import/maildir.h"
#include "import_test_support.h"

using namespace importtest;

namespace {

// Only an S in an info part that begins with "2," gives 'R'. The flag R means replied, not read,
// so "FR" still gives 'N'.
TEST(MaildirFlags, TheSeenFlagMakesAMessageRead) {
    const struct {
        const char* name;
        bool inNew;
        char letter;
    } cases[] = {
        {"1703250000.M1P2.host:2,S", false, 'R'},
        {"1703250000.M1P2.host:2,RS", false, 'R'},
        {"1703250000.M1P2.host:2,FRST", false, 'R'},
        {"1703250000.M1P2.host:2,FR", false, 'N'},
        {"1703250000.M1P2.host:2,", false, 'N'},
        {"1703250000.M1P2.host", false, 'N'},
        // Where ':' cannot be in a file name.
        {"1703250000.M1P2.host;2,S", false, 'R'},
        {"1703250000.M1P2.host!2,S", false, 'R'},
        // An S before the info part is part of the unique name, not a flag.
        {"1703250000.SSS.host:2,F", false, 'N'},
        {"1703250000.M1.host:1,S", false, 'N'},
        // new/ holds what no reader has seen, whatever its name says.
        {"1703250000.M1P2.host:2,S", true, 'N'},
        {"1703250000.M1P2.host", true, 'N'},
    };
    for (const auto& c : cases)
        EXPECT_EQ(maildirStatus(c.name, c.inNew), c.letter)
            << c.name << (c.inNew ? " in new/" : "");
}

// An empty id leaves the Message-ID out, so that the import has to recognise the message by its
// bytes. The subject is repeated in the body, which keeps messages with different subjects
// different there too.
std::string mail(const std::string& subject, const std::string& id) {
    std::vector<std::string> header = {"From: A <a@kelp.test>", "To: me@kelp.test",
                                       "Subject: " + subject};
    if (!id.empty()) header.push_back("Message-ID: <" + id + ">");
    return message(header, "Body of " + subject + ".\n");
}

// INBOX as subject -> letter, and the number of records.
struct Inbox {
    // Keyed by subject, so two records with one subject would collapse into one entry; records
    // counts them apart and shows a message filed twice.
    std::map<std::string, char> letters;
    size_t records = 0;
};

// Steps over the length-prefixed records as the import left them. A record without a Subject or
// X-Status line is noted as '?', which matches no expected letter and so fails the comparison.
Inbox readInbox(const std::string& home) {
    Inbox inbox;
    std::string folder = readFile(home + "/mail/INBOX");
    size_t pos = 0;
    while (folder.size() - pos >= 4) {
        uint32_t length =
            decodeRecordLength(reinterpret_cast<const unsigned char*>(folder.data() + pos));
        // A torn record ends the walk without a failure, because the kill test also reads folders
        // that an interrupted run left behind.
        if (length == 0 || length > folder.size() - pos - 4) break;
        std::string text = folder.substr(pos + 4, length);
        pos += 4 + length;
        ++inbox.records;
        // The leading line feed ties the match to the start of a line, so a field on the very
        // first line would be missed; mail() puts From there. It also counts in the offsets:
        // "\nSubject: " is 10 characters long and "\nX-Status: " is 11.
        size_t subject = text.find("\nSubject: ");
        size_t status = text.find("\nX-Status: ");
        std::string name =
            subject == std::string::npos
                ? "?"
                : text.substr(subject + 10, text.find('\n', subject + 1) - subject - 10);
        inbox.letters[name] = status == std::string::npos ? '?' : text[status + 11];
    }
    return inbox;
}

// GoogleTest builds a new fixture for each test, so each one starts with its own empty store and
// an empty Maildir with all three parts.
class MaildirImport : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* part : {"new", "cur", "tmp"})
            std::filesystem::create_directories(maildir + "/" + part);
    }
    // The name includes the part, as in "cur/1703250003.M3.host:2,S".
    void put(const std::string& name, const std::string& text) {
        writeFile(maildir + "/" + name, text);
    }
    // The usual content: two new messages, three seen or not in cur/, one without Message-ID.
    void fill() {
        // Five messages are to be imported, two from new/ and three from cur/; the sixth, in tmp/,
        // is still being delivered and must not turn up in INBOX.
        put("new/1703250001.M1.host", mail("new one", "n1@kelp.test"));
        put("new/1703250002.M2.host", mail("new two", ""));
        put("cur/1703250003.M3.host:2,S", mail("seen", "c1@kelp.test"));
        put("cur/1703250004.M4.host:2,RS", mail("replied", "c2@kelp.test"));
        put("cur/1703250005.M5.host:2,F", mail("flagged unseen", "c3@kelp.test"));
        put("tmp/1703250006.M6.host", mail("still being delivered", "t1@kelp.test"));
    }
    // Counts what is left in one part. is_regular_file follows symbolic links, so a link to a
    // regular file would count as well.
    size_t filesIn(const std::string& part) const {
        size_t n = 0;
        for (const auto& entry : std::filesystem::directory_iterator(maildir + "/" + part))
            n += entry.is_regular_file();
        return n;
    }
    // Has to stay declared before maildir: members are initialised in the order of their
    // declaration, and maildir is built from store.dir.
    Store store;
    std::string maildir = store.dir / "Maildir";
};

// Compared as a whole map, so an additional subject such as the one from tmp/ fails the test just
// as a wrong letter does.
const std::map<std::string, char> expectedLetters = {
    {"new one", 'N'}, {"new two", 'N'}, {"seen", 'R'}, {"replied", 'R'}, {"flagged unseen", 'N'}};

// Without the remove option an import only reads: both parts hold as many files afterwards as
// fill() put there.
TEST_F(MaildirImport, NewAndSeenMessagesGetTheirLettersAndTheSourceStays) {
    fill();
    ASSERT_TRUE(store.run({{Kind::Maildir, maildir}})) << store.error;
    EXPECT_EQ(store.summary.mail, 5u);
    EXPECT_EQ(store.warnings(), "");
    Inbox inbox = readInbox(store.home);
    EXPECT_EQ(inbox.records, 5u);
    EXPECT_EQ(inbox.letters, expectedLetters);
    EXPECT_EQ(filesIn("new"), 2u);
    EXPECT_EQ(filesIn("cur"), 3u);
}

TEST_F(MaildirImport, ImportingTheSameMaildirAgainFilesNothing) {
    fill();
    ASSERT_TRUE(store.run({{Kind::Maildir, maildir}})) << store.error;
    // The whole folder is kept for comparison, so even a changed status letter would show. The
    // moved message therefore stays 'N' in INBOX although its new name carries the S flag.
    std::string before = readFile(store.home + "/mail/INBOX");
    // A reader elsewhere saw the new ones meanwhile: moved to cur/ with the S flag.
    std::filesystem::rename(maildir + "/new/1703250001.M1.host",
                            maildir + "/cur/1703250001.M1.host:2,S");
    ASSERT_TRUE(store.run({{Kind::Maildir, maildir}})) << store.error;
    EXPECT_EQ(store.summary.mail, 0u);
    // Four messages are recognised by their Message-ID; "new two" has none and is recognised by
    // its bytes.
    EXPECT_EQ(store.summary.duplicates, 5u);
    EXPECT_EQ(readFile(store.home + "/mail/INBOX"), before);
}

TEST_F(MaildirImport, RemoveTakesOutOnlyWhatInboxHolds) {
    fill();
    put("cur/1703250007.M7.host:2,S", "no header at all\n");
    // Removal is tied to filing: of the six messages in new/ and cur/, the five that INBOX takes
    // are removed, and the one without a header is neither filed nor removed.
    store.options.removeFromMaildir = true;
    ASSERT_TRUE(store.run({{Kind::Maildir, maildir}})) << store.error;
    EXPECT_EQ(store.summary.mail, 5u);
    EXPECT_EQ(store.summary.removed, 5u);
    EXPECT_EQ(readInbox(store.home).letters, expectedLetters);
    EXPECT_EQ(filesIn("new"), 0u);
    // The damaged message was not filed, so it stays; tmp/ is not the reader's.
    EXPECT_EQ(filesIn("cur"), 1u);
    EXPECT_EQ(filesIn("tmp"), 1u);
}

// Only the plain file may be filed. The FIFO has no writer, so an import that simply opened it for
// reading would block; a file's type therefore has to be known before its content is read.
TEST_F(MaildirImport, LinksDevicesHiddenAndHostileNamesAreSkipped) {
    put("cur/1703250010.M10.host:2,S", mail("plain", "p1@kelp.test"));
    std::string outside = store.dir / "outside-message";
    // A valid message, so that following the link to it would show up as an additional subject in
    // INBOX.
    writeFile(outside, mail("outside", "o1@kelp.test"));
    ::symlink(outside.c_str(), (maildir + "/cur/1703250011.M11.host:2,S").c_str());
    ::symlink("/etc/passwd", (maildir + "/new/1703250012.M12.host").c_str());
    ::mkfifo((maildir + "/new/1703250013.M13.host").c_str(), 0600);
    std::filesystem::create_directories(maildir + "/cur/1703250014.M14.host:2,S");
    put("new/.hidden", mail("hidden", "h1@kelp.test"));
    put("new/1703250015.\x1b[2J.host", mail("escape", "e1@kelp.test"));
    put("new/1703250016.M16\n.host", mail("newline", "e2@kelp.test"));
    // With removal on, the test also shows that a skipped entry is not deleted.
    store.options.removeFromMaildir = true;
    ASSERT_TRUE(store.run({{Kind::Maildir, maildir}})) << store.error;
    EXPECT_EQ(readInbox(store.home).letters, (std::map<std::string, char>{{"plain", 'R'}}));
    std::string warnings = store.warnings();
    EXPECT_NE(warnings.find("1703250011.M11.host:2,S: a symbolic link, skipped"), std::string::npos)
        << warnings;
    EXPECT_NE(warnings.find("1703250012.M12.host: a symbolic link, skipped"), std::string::npos);
    EXPECT_NE(warnings.find("1703250013.M13.host: not a regular file, skipped"), std::string::npos);
    EXPECT_NE(warnings.find("1703250014.M14.host:2,S: not a regular file, skipped"),
              std::string::npos);
    // Control characters are replaced by '?' in the warning, so a file name cannot send an escape
    // sequence to the terminal or break the line.
    EXPECT_NE(warnings.find("1703250015.?[2J.host: a file name with control characters"),
              std::string::npos);
    EXPECT_NE(warnings.find("1703250016.M16?.host: a file name with control characters"),
              std::string::npos);
    EXPECT_EQ(warnings.find('\x1b'), std::string::npos);
    // Hidden names are passed over without a warning, unlike the other skipped entries.
    EXPECT_EQ(warnings.find("hidden"), std::string::npos);
    // What was skipped is left alone, the link's target too.
    EXPECT_TRUE(exists(outside));
    EXPECT_TRUE(exists(maildir + "/new/.hidden"));
    // access follows the link, so success means that both the link and its target still exist.
    EXPECT_EQ(::access((maildir + "/cur/1703250011.M11.host:2,S").c_str(), F_OK), 0);
}

// A link in place of cur/ itself is refused with a warning, while new/ is still imported and the
// run succeeds.
TEST_F(MaildirImport, APartThatIsALinkIsNotFollowed) {
    std::string elsewhere = store.dir / "elsewhere";
    writeFile(elsewhere + "/1703250020.M20.host:2,S", mail("elsewhere", "x1@kelp.test"));
    // Works because nothing has been put into cur/ yet: remove does not delete a directory with
    // content.
    std::filesystem::remove(maildir + "/cur");
    ::symlink(elsewhere.c_str(), (maildir + "/cur").c_str());
    put("new/1703250021.M21.host", mail("here", "x2@kelp.test"));
    ASSERT_TRUE(store.run({{Kind::Maildir, maildir}})) << store.error;
    EXPECT_EQ(readInbox(store.home).letters, (std::map<std::string, char>{{"here", 'N'}}));
    EXPECT_NE(store.warnings().find("/cur: not a directory, skipped"), std::string::npos);
}

// Here the run itself fails, unlike for a single bad part, and it fails before an INBOX is
// created.
TEST_F(MaildirImport, ADirectoryWithoutNewOrCurIsNoMaildir) {
    std::string plain = store.dir / "plain";
    writeFile(plain + "/message", mail("m", "m@kelp.test"));
    EXPECT_FALSE(store.run({{Kind::Maildir, plain}}));
    EXPECT_EQ(store.error, plain + ": not a Maildir (it has neither new/ nor cur/)");
    EXPECT_FALSE(exists(store.home + "/mail/INBOX"));
}

// kelp-import --maildir DIR --remove, killed (SIGKILL) right after each call that changes a
// file of INBOX, the last being the flush: the messages are then in INBOX or still in the
// Maildir, none lost, and the next run files none twice and empties the Maildir.
int runKilled(const Store& store, const std::string& maildir, long at, const std::string& count) {
    // The import runs as a separate process because SIGKILL would otherwise end the test program
    // too. An empty count asks for a kill at call number at; otherwise the run goes to its end and
    // the number of calls is written to the file named by count.
    pid_t child = fork();
    if (child == 0) {
        setenv("LD_PRELOAD", KELP_FAULT_POINT_LIBRARY, 1);
        // AddressSanitizer refuses to start when another library is loaded ahead of its runtime,
        // as the preloaded one is; this turns that check off.
        setenv("ASAN_OPTIONS", "verify_asan_link_order=0", 1);
        // Limits the counted calls to files below mail/, so removals from the Maildir are not
        // among them.
        setenv("KELP_FAULT_PREFIX", (store.home + "/mail").c_str(), 1);
        setenv("KELP_FAULT_MODE", count.empty() ? "kill" : "count", 1);
        setenv("KELP_FAULT_AT", std::to_string(at).c_str(), 1);
        if (!count.empty()) setenv("KELP_FAULT_COUNT", count.c_str(), 1);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        execl(KELP_IMPORT_BINARY, KELP_IMPORT_BINARY, "--quiet", "--home", store.home.c_str(),
              "--maildir", maildir.c_str(), "--remove", (char*)nullptr);
        // Reached only if execl fails. _exit leaves without running the exit handlers or flushing
        // the buffers copied from the test program.
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A normal end gives the exit code, 0 or more, and a signal gives its negative number, so a
    // kill is -9 and cannot be mistaken for an exit.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

// A first run on a probe store counts the calls, then each call number gets a run of its own that
// is killed there, followed by an undisturbed rerun on the same store.
TEST_F(MaildirImport, AKillBetweenFlushAndRemoveLeavesBothAndTheRerunFilesNothingTwice) {
    long calls = 0;
    {
        Store probe;
        std::string probeDir = probe.dir / "Maildir";
        for (const char* part : {"new", "cur"})
            std::filesystem::create_directories(probeDir + "/" + part);
        // Fills the fixture's Maildir, which serves as the template: each run works on a copy, so
        // it stays complete for the next one.
        fill();
        std::filesystem::copy(maildir, probeDir,
                              std::filesystem::copy_options::recursive |
                                  std::filesystem::copy_options::overwrite_existing);
        std::string countFile = probe.dir / "count";
        ASSERT_EQ(runKilled(probe, probeDir, 0, countFile), 0);
        calls = std::atol(readFile(countFile).c_str());
        // A missing or unreadable count becomes 0 through atol; the loop below would then not run
        // at all and prove nothing.
        ASSERT_GT(calls, 0);
    }
    for (long at = 1; at <= calls; ++at) {
        SCOPED_TRACE("killed after call " + std::to_string(at));
        Store user;
        std::string dir = user.dir / "Maildir";
        std::filesystem::copy(maildir, dir, std::filesystem::copy_options::recursive);
        // Also proves that the kill took place: a run that reached its end would return 0.
        ASSERT_EQ(runKilled(user, dir, at, ""), -SIGKILL);
        Inbox killed = readInbox(user.home);
        size_t left = 0;
        for (const char* part : {"new", "cur"})
            for (const auto& entry : std::filesystem::directory_iterator(dir + "/" + part))
                left += entry.is_regular_file();
        // Nothing removed before INBOX was on disk.
        EXPECT_EQ(left, 5u);
        // Before the last call INBOX may be incomplete, so its content is checked only here; the
        // rerun has to complete it in each case.
        if (at == calls) {
            EXPECT_EQ(killed.letters, expectedLetters) << "the flush was made";
        }

        ASSERT_TRUE(user.run({{Kind::Maildir, dir}})) << user.error;
        Inbox after = readInbox(user.home);
        // Five records, not just five subjects: a message filed before the kill and again by the
        // rerun would make six.
        EXPECT_EQ(after.records, 5u);
        EXPECT_EQ(after.letters, expectedLetters);
    }
    // And the same with --remove on the rerun: the Maildir is emptied, INBOX unchanged.
    Store user;
    std::string dir = user.dir / "Maildir";
    std::filesystem::copy(maildir, dir, std::filesystem::copy_options::recursive);
    // Killed after the last call, the run leaves INBOX complete and the Maildir still full.
    ASSERT_EQ(runKilled(user, dir, calls, ""), -SIGKILL);
    user.options.removeFromMaildir = true;
    ASSERT_TRUE(user.run({{Kind::Maildir, dir}})) << user.error;
    // Nothing new is filed, yet all five files go: a duplicate is removed as well, since INBOX
    // already holds its message.
    EXPECT_EQ(user.summary.mail, 0u);
    EXPECT_EQ(user.summary.removed, 5u);
    EXPECT_EQ(readInbox(user.home).records, 5u);
}

} // namespace
