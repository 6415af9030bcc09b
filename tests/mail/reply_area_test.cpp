/*
 * Follows a composed letter from the work file into the reply area. cleanUpMessage rewrites the
 * letter in place, expandAliases replaces names in address lines, and queueMessage appends the
 * finished text as a length-prefixed record to a reply file and can file a sent copy. For a
 * message edited again, the tests take the size of the reply file before queueing, hand it to
 * addRequeuedMessage to find the new record, and let closeFolder drop or keep the old version. The
 * fixture gives each test a home directory of its own, so no files are shared between tests.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "mail/mail_folder.h"
#include "mail/reply_area.h"
#include "mail_test_support.h"
#include "mime/address_text.h"
#include "store/article_header.h"
#include "store/user_profile.h"
#include "tests/shared_corpus.h"

using namespace mailtest;

namespace {

class Queueing : public ::testing::Test {
  protected:
    // The program and mail directories are made here, the replies directory is not: queueMessage
    // has to create it, and tests that write a reply file themselves make it first.
    Queueing() {
        profile.home = home.path();
        profile.programDir = home / "kelp";
        profile.mailDir = home / "mail";
        profile.repliesDir = home / "replies";
        ::mkdir(profile.programDir.c_str(), 0700);
        ::mkdir(profile.mailDir.c_str(), 0700);
        area.directory = profile.repliesDir;
        area.packetPath = home / "reply.zip";
        area.compress = "zip -jmqr %f %d";
        area.uncompress = "unzip -oq %f -d %d";
        letter = profile.programDir + "/letter";
    }
    std::string cleaned(const std::string& text) {
        writeFile(letter, text);
        // An ASSERT macro returns without a value and so cannot be used in a function that returns
        // a string. After a failure here the file is still read back and compared.
        EXPECT_TRUE(cleanUpMessage(letter));
        return readFile(letter);
    }

    TempDir home;
    UserProfile profile;
    ReplyArea area;
    std::string letter;
};

} // namespace

// Dropping a field takes its continuation lines along, as with the charset line of Content-Type,
// and names match in any letter case. An empty first line is not enough to drop a field: Cc has
// its value on the next line, and "X:" stays although it has none. The old count of 99 gives way
// to 3, since the blank line in the body counts too.
TEST_F(Queueing, CleanUpDropsFieldsAndCountsLines) {
    EXPECT_EQ(cleaned("To: a@x.org\n"
                      "Subject: kept\n"
                      "Summary: \n"
                      "Keywords:\n"
                      "Lines: 99\n"
                      "X-Status: U\n"
                      "Content-Type: text/plain;\n"
                      "\tcharset=utf-8\n"
                      "mime-version: 1.0\n"
                      "Cc: \n"
                      "\tfolded@x.org\n"
                      "X:\n"
                      "\n"
                      "one\n"
                      "\n"
                      "three\n"),
              "To: a@x.org\n"
              "Subject: kept\n"
              "Cc: \n"
              "\tfolded@x.org\n"
              "X:\n"
              "Lines: 3\n"
              "\n"
              "one\n\nthree\n");
}

// A subject or name carried over from another message cannot start a field of its own.
TEST_F(Queueing, CleanUpTurnsBareReturnsInTheHeaderIntoBlanks) {
    // Only a return without a line feed after it is replaced. The one that ends the To line stays,
    // and so does the one in the body, which adds nothing to the line count.
    EXPECT_EQ(cleaned("Subject: x\rBcc: evil@x.org (fwd)\nTo: a@x.org\r\n\nbody\rkept\n"),
              "Subject: x Bcc: evil@x.org (fwd)\nTo: a@x.org\r\nLines: 1\n\nbody\rkept\n");
}

TEST_F(Queueing, CleanUpMimeLinesForBytesAboveA0) {
    struct Case {
        std::string body;
        bool mime;
        unsigned lines;
    };
    // The limit lies between 0xA0 and 0xA1: only a byte above 0xA0 brings the MIME lines. A last
    // line without a line break still counts, so the fourth body has 2 lines, and an empty body
    // has 0.
    const Case cases[] = {
        {"caf\xe9\n", true, 1},
        {"\xa1\n", true, 1},
        {"only \xa0 and \x80 and \x9f\n", false, 1},
        {"plain\nlast without newline", false, 2},
        {"", false, 0},
    };
    for (const Case& c : cases) {
        std::string result = cleaned("Subject: s\n\n" + c.body);
        std::string expected = "Subject: s\nLines: " + std::to_string(c.lines) + "\n";
        if (c.mime)
            expected += "MIME-Version: 1.0\n"
                        "Content-Type: TEXT/PLAIN; charset=ISO-8859-1\n"
                        "Content-Transfer-Encoding: 8BIT\n";
        EXPECT_EQ(result, expected + "\n" + c.body) << c.body;
    }
    // Bytes above 0xA0 in the header do not count.
    EXPECT_EQ(cleaned("Subject: caf\xe9\n\nx\n"), "Subject: caf\xe9\nLines: 1\n\nx\n");
}

TEST_F(Queueing, CleanUpOfMissingFileFails) {
    EXPECT_FALSE(cleanUpMessage(home / "missing"));
}

TEST_F(Queueing, AliasExpansion) {
    profile.aliases.set("team", "Ann <a@x.org>, b@y.org");
    profile.aliases.set("loop", "loop2");
    profile.aliases.set("loop2", "never@x.org");
    struct Case {
        const char* line;
        const char* expanded;
    };
    // Text in parentheses is left alone, even if the parenthesis is never closed. A name must
    // match in its exact case, so "Team" stays. A line that starts with a tab is expanded like the
    // field it continues, and the spacing around the commas is kept.
    const Case cases[] = {
        {"To: team, c@z.org\n", "To: Ann <a@x.org>, b@y.org, c@z.org\n"},
        {"Cc: c@z.org (team)\n", "Cc: c@z.org (team)\n"},
        {"\tteam\n", "\tAnn <a@x.org>, b@y.org\n"},
        {"To: loop\n", "To: loop2\n"}, // an expansion is not expanded again
        {"To: Team,team\n", "To: Team,Ann <a@x.org>, b@y.org\n"},
        {"To: (open team\n", "To: (open team\n"},
        {"To: team", "To: Ann <a@x.org>, b@y.org"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(expandAliases(c.line, profile.aliases), c.expanded);
}

TEST_F(Queueing, QueueExpandsAliasesAndFilesSentCopy) {
    profile.aliases.set("team", "a@x.org, b@y.org");
    profile.sentMail = "sent-mail";
    // The same word stands in To, its continuation line, Subject, Bcc and the body, to show that
    // only the address fields are expanded.
    writeFile(letter, "To: team,\n"
                      " team\n"
                      "Subject: team\n"
                      "Bcc: team\n"
                      "\n"
                      "team body\n");
    ASSERT_TRUE(queueMessage(profile, area, "mail", letter));
    std::string queued = "To: a@x.org, b@y.org,\n"
                         " a@x.org, b@y.org\n"
                         "Subject: team\n"
                         "Bcc: a@x.org, b@y.org\n"
                         "Lines: 1\n"
                         "\n"
                         "team body\n";
    EXPECT_EQ(readFile(area.replyFile("mail")), record(queued));
    std::string sent = queued;
    // The position is that of the blank line, so the status line becomes the last line of the
    // header. Only the sent copy has it, and its record length grows accordingly.
    sent.insert(sent.find("\n\n") + 1, "X-Status: U\n");
    EXPECT_EQ(readFile(profile.mailDir + "/sent-mail"), record(sent));
    EXPECT_TRUE(exists(letter)); // the work file stays

    struct stat info;
    ASSERT_EQ(::stat(area.replyFile("mail").c_str(), &info), 0);
    // The mask leaves out the file type bits. Both the file and its directory are open to their
    // owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(area.directory.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(Queueing, QueueNewsUsesSentNewsAndAppends) {
    profile.sentMail = "sent-mail";
    writeFile(letter, "Newsgroups: a.b\nSubject: one\n\nx\n");
    ASSERT_TRUE(queueMessage(profile, area, "news", letter));
    writeFile(letter, "Newsgroups: a.b\nSubject: two\n\ny\n");
    ASSERT_TRUE(queueMessage(profile, area, "news", letter));
    EXPECT_EQ(readFile(area.replyFile("news")),
              record("Newsgroups: a.b\nSubject: one\nLines: 1\n\nx\n") +
                  record("Newsgroups: a.b\nSubject: two\nLines: 1\n\ny\n"));
    // The sentMail setting does not apply to news, so queueing two posts leaves this folder
    // uncreated.
    EXPECT_FALSE(exists(profile.mailDir + "/sent-mail"));
    EXPECT_EQ(listReplyFiles(area), std::vector<std::string>{"news"});

    profile.sentMail.reset();
    writeFile(letter, "To: x@y\n\nz\n");
    ASSERT_TRUE(queueMessage(profile, area, "mail", letter));
    EXPECT_EQ(countMessages(profile.mailDir + "/sent-mail"), 0);
    // The names come back as mail, then news, although the news file was queued first.
    EXPECT_EQ(listReplyFiles(area), (std::vector<std::string>{"mail", "news"}));
}

TEST_F(Queueing, QueueWithoutWorkFileFails) {
    EXPECT_FALSE(queueMessage(profile, area, "mail", home / "missing"));
    EXPECT_FALSE(exists(area.replyFile("mail")));
}

TEST_F(Queueing, RequeuedMessageReplacesTheOldOne) {
    ::mkdir(area.directory.c_str(), 0700);
    std::string a = "To: a@x\nSubject: a\n\nold a\n", b = "To: b@x\nSubject: b\n\nold b\n";
    writeFile(area.replyFile("mail"), record(a) + record(b));
    LoadedFolder folder;
    ASSERT_TRUE(loadFolder(folder, FolderFile{area.directory, "mail", true}));

    // Must be read before queueMessage appends, because the new record starts where the file
    // ended. The two old records take 4 + 26 bytes each, so the new one is expected at offset 60.
    int64_t before = replyFileSize(area.replyFile("mail"));
    writeFile(letter, "To: b@x\nSubject: b edited\n\nnew b\n");
    ASSERT_TRUE(queueMessage(profile, area, "mail", letter));
    ASSERT_TRUE(addRequeuedMessage(folder, 1, before));
    ASSERT_EQ(folder.count(), 3);
    // The old version is only marked at this point and still counts among the 3 messages. It
    // leaves the file when closeFolder is called with true, which returns the 2 that remain.
    EXPECT_EQ(folder.message(1).status, 'D');
    EXPECT_STREQ(folder.message(2).subject, "b edited");
    EXPECT_EQ(folder.message(2).offset, before);

    std::string edited = "To: b@x\nSubject: b edited\nLines: 1\n\nnew b\n";
    EXPECT_EQ(closeFolder(folder, true), 2);
    EXPECT_EQ(readFile(area.replyFile("mail")), record(a) + record(edited));
}

TEST_F(Queueing, DecliningKeepsBothVersions) {
    ::mkdir(area.directory.c_str(), 0700);
    std::string a = "To: a@x\nSubject: a\n\nold a\n";
    writeFile(area.replyFile("mail"), record(a));
    LoadedFolder folder;
    ASSERT_TRUE(loadFolder(folder, FolderFile{area.directory, "mail", true}));
    int64_t before = replyFileSize(area.replyFile("mail"));
    writeFile(letter, "To: a@x\nSubject: a2\n\nnew a\n");
    ASSERT_TRUE(queueMessage(profile, area, "mail", letter));
    ASSERT_TRUE(addRequeuedMessage(folder, 0, before));
    // With false the marked message is written back as well, so both versions stay, in the order
    // they were queued.
    EXPECT_EQ(closeFolder(folder, false), 2);
    EXPECT_EQ(readFile(area.replyFile("mail")),
              record(a) + record("To: a@x\nSubject: a2\nLines: 1\n\nnew a\n"));
}

// Real, messy messages: every field helper and the clean-up take them, and the body of each
// comes out of the clean-up unchanged.
TEST_F(Queueing, RealMessagesThroughCleanUp) {
    std::string corpus;
    ASSERT_TRUE(sharedCorpus("notmuch-mail", corpus));
    int checked = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus)) {
        if (!entry.is_regular_file()) continue;
        std::string text = readFile(entry.path().string());
        writeFile(letter, text);
        ASSERT_TRUE(cleanUpMessage(letter)) << entry.path();
        std::string result = readFile(letter);
        size_t bodyAt = text.find("\n\n");
        // A message without this separator only has to pass the clean-up; there is no body to
        // compare.
        if (bodyAt == std::string::npos) continue;
        std::string body = text.substr(bodyAt + 2);
        // Without this check a shorter result would make the unsigned subtraction below wrap, and
        // substr would throw.
        ASSERT_GE(result.size(), body.size());
        EXPECT_EQ(result.substr(result.size() - body.size()), body) << entry.path();
        EXPECT_NE(result.find("\nLines: "), std::string::npos);
        ++checked;
    }
    // Keeps the test from passing when the corpus is empty or nearly every file is skipped.
    EXPECT_GT(checked, 100);
}

// From a UTF-8 editor: the alias's name is encoded after it is expanded, the body labelled,
// and the sent copy is the message as it went out.
TEST_F(Queueing, Utf8MessageIsEncodedAfterAliasExpansion) {
    profile.utf8Terminal = true;
    profile.aliases.set("joerg", "J\xC3\xB6rg M\xC3\xBC"
                                 "ller <j@x.org>");
    profile.sentMail = "sent-mail";
    writeFile(letter, "To: joerg, ann@x.org\n"
                      "Subject: Gr\xC3\xBC\xC3\x9F"
                      "e\n"
                      "\n"
                      "caf\xC3\xA9\n");
    ASSERT_TRUE(queueMessage(profile, area, "mail", letter));
    std::string queued = readFile(area.replyFile("mail")).substr(4);
    size_t end = queued.find("\n\n");
    ASSERT_NE(end, std::string::npos);
    // The letter itself has only an ASCII name in To, so a raw byte here would mean that the alias
    // was expanded after the header had been encoded.
    for (size_t i = 0; i < end; ++i)
        ASSERT_LT(uint8_t(queued[i]), 0x80) << queued;
    EXPECT_NE(queued.find("Content-Type: text/plain; charset=UTF-8\n"), std::string::npos);
    EXPECT_EQ(queued.substr(end), "\n\ncaf\xC3\xA9\n");
    size_t to = queued.find("To: ") + 4;
    // Reads up to the first line break, which holds as long as the encoded To field fits on one
    // line.
    EXPECT_EQ(decodeAddressList(queued.substr(to, queued.find('\n', to) - to)),
              "J\xC3\xB6rg M\xC3\xBCller <j@x.org>, ann@x.org");
    std::string sent = readFile(profile.mailDir + "/sent-mail");
    // Only the header up to its last field is looked for, since the sent copy has its status line
    // between that and the blank line.
    EXPECT_NE(sent.find(queued.substr(0, end)), std::string::npos);
}
