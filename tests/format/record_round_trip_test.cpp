// Message records and status marks as kelp-import writes them and the reader takes them up.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../import/import_test_support.h"
#include "format/message_record.h"
#include "format/status_mark.h"
#include "import/mailbox.h"
#include "import/news_store.h"
#include "store/group_index.h"
#include "store/status_marks.h"

namespace {

using importtest::TempDir;

// The two directions are checked against the literal bytes and not against each other, so an
// encoder and decoder that shared the same wrong order would still fail.
TEST(RecordLength, BothOrdersRoundTrip) {
    struct Case {
        uint32_t value;
        ByteOrder order;
        unsigned char bytes[4];
    } cases[] = {
        {0x01020304, ByteOrder::little, {4, 3, 2, 1}},
        {0x01020304, ByteOrder::big, {1, 2, 3, 4}},
        {0xFFFFFFFF, ByteOrder::big, {255, 255, 255, 255}},
        {0x80, ByteOrder::little, {0x80, 0, 0, 0}},
    };
    // The value with its top bit set and the one with all bits set show that bytes are handled as
    // unsigned: 0x80 in little order is 80 00 00 00 and must not come back sign-extended.
    for (const Case& c : cases) {
        unsigned char bytes[4];
        encodeRecordLength(c.value, bytes, c.order);
        EXPECT_EQ(0, std::memcmp(bytes, c.bytes, 4)) << c.value;
        EXPECT_EQ(decodeRecordLength(c.bytes, c.order), c.value);
    }
}

// Each text the importer files reads back whole through the reader's record opening.
TEST(NewsRecord, FiledTextsReadBackThroughTheReader) {
    TempDir dir;
    ImportLog log(false);
    NewsStore store(dir / "store", GroupDefaults(), 1000000000, log);
    std::string error;
    ASSERT_TRUE(store.open(error)) << error;
    // The three texts differ in how they end: a body with a line feed, a body without one, and an
    // empty body. The end of a text is where filing may add a byte.
    std::vector<std::string> texts = {
        importtest::message({"Newsgroups: a.b", "Subject: s", "Message-ID: <1@x>"}, "one\n"),
        importtest::message({"Newsgroups: a.b", "Subject: t", "Message-ID: <2@x>"}, "no end"),
        importtest::message({"Newsgroups: a.b", "Subject: u", "Message-ID: <3@x>"}, ""),
    };
    // The header scan comes first because file() takes the scanned header along with the text; the
    // last argument numbers the messages from 1.
    for (size_t i = 0; i < texts.size(); ++i) {
        MessageHeader header;
        std::string reason;
        ASSERT_TRUE(scanMessageHeader(texts[i], header, reason)) << reason;
        EXPECT_EQ(store.file(texts[i], header, "", "test", long(i + 1)), NewsStore::Result::Filed);
    }
    // The index and the message files are read back from disk below, so the commit has to come
    // before them.
    ASSERT_TRUE(store.commit(error)) << error;

    Newsgroup group;
    group.name = "a.b";
    std::string indexPath;
    // The name of the group's index file is not assumed. The file is recognised by its content,
    // the id of the first message, and if none matches, indexPath stays empty and the open below
    // fails.
    for (const auto& item : std::filesystem::directory_iterator(dir / "store/index"))
        if (importtest::readFile(item.path()).find("1@x") != std::string::npos)
            indexPath = item.path();
    GroupIndex index(group, indexPath);
    ASSERT_TRUE(index.open());
    // Entries are expected in the order of filing, so the n-th text is compared with the n-th
    // index entry.
    for (const std::string& text : texts) {
        auto entry = index.nextEntry(false);
        ASSERT_TRUE(entry);
        MessageText record = openMessageText(*entry, newsMessagePath(dir / "store/news", *entry));
        ASSERT_TRUE(record);
        // The buffer takes its size from the record, and fread must fill it completely; a length
        // larger than the bytes left in the file fails here and not in the comparison.
        std::string read(record.length, '\0');
        ASSERT_EQ(std::fread(read.data(), 1, read.size(), record.file.get()), read.size());
        // A text that does not end in a line feed is expected back with one added: "no end" reads
        // as "no end\n". The others must return unchanged.
        std::string expected = text.empty() || text.back() != '\n' ? text + "\n" : text;
        EXPECT_EQ(read, expected);
    }
}

// The X-Status letter the importer puts into INBOX records is the one the reader changes when it
// marks the message again, and the record length stays that of the bytes.
TEST(StatusMark, ImportedRecordsAreRemarkedInPlace) {
    // The rows cover what decides the letter: whether the field exists, whether its letter is
    // known and whether keepStatus is set. R survives with keepStatus and becomes N without it,
    // while the unknown Q becomes N even with it.
    struct Case {
        const char* name;
        std::vector<std::string> header;
        bool keepStatus;
        char expectedFirst; // the letter the importer writes
    } cases[] = {
        {"no field", {"From: a@b", "Subject: s"}, false, 'N'},
        {"field with a letter kept", {"From: a@b", "X-Status: R", "Subject: s"}, true, 'R'},
        {"field with a letter replaced", {"From: a@b", "X-Status: R"}, false, 'N'},
        {"empty field", {"From: a@b", "X-Status: ", "Subject: s"}, false, 'N'},
        {"unknown letter", {"X-Status: Q", "From: a@b"}, true, 'N'},
    };
    for (const Case& c : cases) {
        // Each row gets a folder of its own, so the file holds one record and its length must
        // equal the file size less the length field.
        TempDir dir;
        std::string text = importtest::message(c.header, "body\n");
        MessageHeader header;
        std::string reason;
        ASSERT_TRUE(scanMessageHeader(text, header, reason)) << c.name;
        ImportLog log(false);
        Mailbox inbox(dir / "INBOX", log);
        std::string error;
        ASSERT_TRUE(inbox.open(error)) << error;
        // 'N' is the letter to use when no letter of the message is kept.
        inbox.add(text, header, 'N', c.keepStatus);
        ASSERT_TRUE(inbox.commit(error)) << error;
        std::string folder = importtest::readFile(dir / "INBOX");
        ASSERT_GE(folder.size(), recordLengthSize);
        uint32_t length = decodeRecordLength(reinterpret_cast<const unsigned char*>(folder.data()));
        ASSERT_EQ(length, folder.size() - recordLengthSize) << c.name;
        std::string record = folder.substr(recordLengthSize);
        size_t field = record.find("X-Status: ");
        ASSERT_NE(field, std::string::npos) << c.name;
        EXPECT_EQ(record[field + statusLetterOffset], c.expectedFirst) << c.name;
        // A second field would leave two letters in the record; an existing field must be changed,
        // not joined by another.
        EXPECT_EQ(record.find("X-Status: ", field + 1), std::string::npos) << c.name;

        // The reader's copy with a new letter changes that one byte and nothing else.
        FileHandle in(std::fopen((dir / "INBOX").c_str(), "rb"));
        FileHandle out(std::fopen((dir / "copy").c_str(), "w+b"));
        ASSERT_TRUE(in && out);
        // The source is placed behind the length field because copyWithStatus takes the length as
        // an argument. The copy is compared with the whole folder, so the call writes the length
        // field itself.
        std::fseek(in.get(), long(recordLengthSize), SEEK_SET);
        ASSERT_TRUE(copyWithStatus(out.get(), in.get(), length, 'D')) << c.name;
        // Closing the file writes out what stdio still buffers; without this the read below could
        // see a short copy.
        out.reset();
        std::string copied = importtest::readFile(dir / "copy");
        std::string expected = folder;
        // The field offset was found in the record without its length field, so recordLengthSize
        // is added to reach the same byte in the folder.
        expected[recordLengthSize + field + statusLetterOffset] = 'D';
        EXPECT_EQ(copied, expected) << c.name;
    }
}

} // namespace
