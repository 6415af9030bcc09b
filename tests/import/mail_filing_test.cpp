// Mail into INBOX: filed once across runs, a torn end cut off, mailboxes read in pieces.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <random>

#include "format/message_record.h"
#include "import/mbox_reader.h"
#include "import/message_split.h"
#include "import_test_support.h"

using namespace importtest;

namespace {

// Walks the folder record by record, each a 4-byte length followed by that many bytes of text. It
// stops at a zero length or one reaching past the end, then expects to stand at the end of the
// file, so a torn tail fails the calling test.
std::vector<std::string> inboxMessages(const Store& store) {
    std::string folder = readFile(store.home + "/mail/INBOX");
    std::vector<std::string> out;
    size_t pos = 0;
    // pos cannot pass the size, because the check below breaks before a step that would go too
    // far, so the unsigned subtraction does not wrap.
    while (folder.size() - pos >= 4) {
        uint32_t length =
            decodeRecordLength(reinterpret_cast<const unsigned char*>(folder.data() + pos));
        if (length == 0 || length > folder.size() - pos - 4) break;
        out.push_back(folder.substr(pos + 4, length));
        pos += 4 + length;
    }
    EXPECT_EQ(pos, folder.size()) << "bytes after the last whole record";
    return out;
}

// Imports two mailboxes into one store in separate runs. An equal Message-ID makes a duplicate
// even when subject and body differ; without an ID the bytes decide, but a changed X-Status letter
// or a missing final line feed does not make a message new.
TEST(MailFiling, TheSameMailIsFiledOnceAcrossRunsByIdOrByItsBytes) {
    struct Case {
        const char* name;
        std::vector<std::string> first, second;
        size_t filed; // in INBOX after both runs
    } cases[] = {
        {"same Message-ID",
         {message({"Message-ID: <1@x>", "Subject: a"}, "a\n")},
         {message({"Message-ID: <1@x>", "Subject: a (resent)"}, "other\n")},
         1},
        {"no ID, same bytes",
         {message({"Subject: a"}, "a\n")},
         {message({"Subject: a"}, "a\n")},
         1},
        {"no ID, its X-Status changed",
         {message({"Subject: a", "X-Status: R"}, "a\n")},
         {message({"Subject: a", "X-Status: D"}, "a\n")},
         1},
        {"no ID, no empty line", {"Subject: a\n"}, {"Subject: a"}, 1},
        {"no ID, other bytes",
         {message({"Subject: a"}, "a\n")},
         {message({"Subject: a"}, "b\n")},
         2},
        {"other IDs",
         {message({"Message-ID: <1@x>"}, "a\n")},
         {message({"Message-ID: <2@x>"}, "a\n")},
         2},
        {"twice in one run",
         {},
         {message({"Subject: a"}, "a\n"), message({"Subject: a"}, "a\n")},
         1},
    };
    for (const Case& c : cases) {
        Store store;
        writeFile(store.dir / "1.mbox", mbox(c.first));
        writeFile(store.dir / "2.mbox", mbox(c.second));
        ASSERT_TRUE(store.run({{Kind::Mbox, store.dir / "1.mbox"}})) << store.error;
        ASSERT_TRUE(store.run({{Kind::Mbox, store.dir / "2.mbox"}})) << store.error;
        EXPECT_EQ(inboxMessages(store).size(), c.filed) << c.name;
        // The summary covers the second run alone: for the first case that is 0 filed + 1
        // duplicate = 1, although INBOX got its one message in the run before.
        EXPECT_EQ(store.summary.mail + store.summary.duplicates, c.second.size()) << c.name;
    }
}

TEST(MailFiling, ATornLastRecordIsCutOffBeforeAnythingIsAppended) {
    // Ends a run's INBOX as a kill would: a length field alone, or a record cut short.
    for (size_t keep : {size_t(2), size_t(4), size_t(40)}) {
        // A new store for each cut: 2 leaves half a length field, 4 the whole field without text,
        // 40 the field and 36 bytes of a message said to have 5000.
        Store store;
        writeFile(store.dir / "a.mbox", mbox({message({"Message-ID: <1@x>"}, "one\n")}));
        ASSERT_TRUE(store.run({{Kind::Mbox, store.dir / "a.mbox"}})) << store.error;
        std::string folder = readFile(store.home + "/mail/INBOX");
        std::string torn;
        appendLittleEndian32(torn, 5000);
        // With 40 bytes kept, the fragment includes the whole 17-byte Message-ID line of <2@x>. If
        // it counted as filed, the real message in b.mbox would be dropped as a duplicate and
        // "two" would be missing below.
        torn += message({"Message-ID: <2@x>"}, std::string(4996, 'x'));
        writeFile(store.home + "/mail/INBOX", folder + torn.substr(0, keep));
        writeFile(store.dir / "b.mbox", mbox({message({"Message-ID: <2@x>"}, "two\n"),
                                              message({"Message-ID: <3@x>"}, "three\n")}));
        ASSERT_TRUE(store.run({{Kind::Mbox, store.dir / "b.mbox"}})) << store.error;
        std::vector<std::string> filed = inboxMessages(store);
        ASSERT_EQ(filed.size(), 3u) << keep;
        EXPECT_NE(filed[1].find("two"), std::string::npos);
        EXPECT_NE(filed[2].find("three"), std::string::npos);
        EXPECT_NE(store.warnings().find("the incomplete message at its end"), std::string::npos);
    }
}

// Messages of a few kilobytes to a megabyte, with postmark-like lines inside, so that pieces of
// the reader end at every kind of place.
std::string bigMailbox(size_t count, std::mt19937& random) {
    std::vector<std::string> messages;
    for (size_t i = 0; i < count; ++i) {
        // About one message in eight gets a size of up to 1 MiB, the others less than 5000 bytes.
        // The body overshoots that size by less than one line, and a size of 0 gives an empty
        // body.
        size_t size = random() % 8 == 0 ? random() % (1u << 20) : random() % 5000;
        std::string body;
        while (body.size() < size)
            body += random() % 7 == 0 ? "From the start, a line\n" : "some text of a line\n";
        messages.push_back(message({"Message-ID: <" + std::to_string(i) + "@x>"}, body));
    }
    return mbox(messages);
}

TEST(MboxReader, PiecesGiveTheMessagesTheWholeFileGives) {
    // The fixed seed builds the same mailbox in every run, so a failure can be repeated.
    std::mt19937 random(7);
    TempDir dir;
    std::string data =
        "stray text\n" + bigMailbox(120, random) + "From a@b Tue Jul  5 13:05:00 1994";
    writeFile(dir / "m", data);
    ImportLog wholeLog(false), pieceLog(false);
    std::vector<RawMessage> whole;
    // Both ways get the same path, since the warnings, which name the file, are compared line by
    // line at the end.
    splitMessages(data, MessageFormat::Mbox, dir / "m", wholeLog, whole);
    MboxReader reader;
    std::string error;
    ASSERT_TRUE(reader.open(dir / "m", error)) << error;
    std::vector<RawMessage> batch;
    size_t n = 0;
    while (reader.next(batch, pieceLog, error)) {
        for (const RawMessage& message : batch) {
            ASSERT_LT(n, whole.size());
            EXPECT_EQ(message.text, whole[n].text) << n;
            EXPECT_EQ(message.offset, whole[n].offset) << n;
            EXPECT_EQ(message.record, whole[n].record) << n;
            ++n;
        }
    }
    // The loop ends on a false from next, at the end of the file or on a failure; only the error
    // text tells the two apart.
    EXPECT_TRUE(error.empty()) << error;
    EXPECT_EQ(n, whole.size());
    EXPECT_EQ(pieceLog.lines(), wholeLog.lines());
}

TEST(NewsFileLimit, ArticlesPastTheLimitAreCountedAndNamedAsSuch) {
    Store store;
    // News files are named by day number, here that of 14 days from now: a clock of 8640005 gives
    // 9849605 / 86400 = 114. The prepared file has to be the one the import picks, or the limit is
    // not met.
    int64_t day = (store.options.now + 14 * 86400) / 86400;
    std::string path = store.kelp + "/news/" + std::to_string(day);
    writeFile(path, "");
    // Leaves room for 10 bytes below INT32_MAX, less than the article needs.
    ASSERT_EQ(truncate(path.c_str(), off_t(INT32_MAX) - 10), 0); // sparse
    writeFile(store.dir / "a", message({"Newsgroups: g.a", "Message-ID: <1@x>"}, "body\n"));
    ASSERT_TRUE(store.run({{Kind::News, store.dir / "a"}})) << store.error;
    unlink(path.c_str());
    EXPECT_EQ(store.summary.newsFileFull, 1u);
    EXPECT_EQ(store.summary.skipped, 0u);
    std::string line = summaryLine(store.summary);
    EXPECT_EQ(line.find("damaged"), std::string::npos) << line;
    EXPECT_NE(line.find("1 article not stored: their news file reached its 2 GB limit"),
              std::string::npos)
        << line;
}

} // namespace
