/*
 * Checks the steps that turn a raw file into stored records: cutting it into messages, reading
 * their headers, preparing newsgroup and reference lists, and writing an INBOX record. The
 * splitting tests go through one helper that cuts and then cleans the text, so they see a message
 * as later steps would. The header tests scan text directly, and the record test passes the
 * scanned header on to a Mailbox and reads back the file it commits. Most tests walk a table of
 * cases and print the case's name or text when one fails.
 */
#include <gtest/gtest.h>

#include "import/mailbox.h"
#include "import/message_header.h"
#include "import/message_split.h"
#include "import/news_store.h"
#include "import_test_support.h"

using namespace importtest;

namespace {

// Cuts data into messages and undoes the quoting and line ends of the format. "F" stands in for
// the file name that warnings mention. Each cleaned text is copied into texts before scratch is
// handed to the next call.
std::vector<std::string> split(const std::string& data, MessageFormat format,
                               std::vector<std::string>* warnings = nullptr) {
    ImportLog log(false);
    std::vector<RawMessage> raw;
    splitMessages(data, format, "F", log, raw);
    std::vector<std::string> texts;
    std::string scratch;
    for (const RawMessage& m : raw)
        texts.emplace_back(cleanMessageText(m.text, format, scratch));
    if (warnings) *warnings = log.lines();
    return texts;
}

const std::string a = message({"Subject: a"}, "one\n");
// The body line starting with "From " looks like a postmark, so an mbox has to quote it and the
// reader has to take the quote off again.
const std::string b = message({"Subject: b"}, "two\nFrom the start\n");

} // namespace

// Each format marks its messages differently: by a byte count in a text line, a postmark, lines of
// four \1 bytes, or a binary length. Whichever is used, the same two texts must come back without
// a warning.
TEST(SplitMessages, EachFormatGivesBackItsMessages) {
    struct Case {
        const char* name;
        MessageFormat format;
        std::string data;
    } cases[] = {
        {"rnews", MessageFormat::Rnews, rnews({a, b})},
        {"rnews with trailing text after the number", MessageFormat::Rnews,
         "#! rnews " + std::to_string(a.size()) + " extra\n" + a + "#! rnews " +
             std::to_string(b.size()) + "\n" + b},
        {"mbox, From quoted in the body", MessageFormat::Mbox, mbox({a, b})},
        {"mmdf", MessageFormat::Mmdf, "\1\1\1\1\n" + a + "\1\1\1\1\n\1\1\1\1\n" + b + "\1\1\1\1\n"},
        {"binary", MessageFormat::Binary, binaryRecords({a, b})},
    };
    for (const Case& c : cases) {
        std::vector<std::string> warnings;
        std::vector<std::string> texts = split(c.data, c.format, &warnings);
        // Stops here on a wrong count, because the next lines index both elements.
        ASSERT_EQ(texts.size(), 2u) << c.name;
        EXPECT_EQ(texts[0], a) << c.name;
        EXPECT_EQ(texts[1], b) << c.name;
        // The streamed text is evaluated only when the check fails, and then warnings has a first
        // element.
        EXPECT_TRUE(warnings.empty()) << c.name << ": " << warnings[0];
    }
}

TEST(SplitMessages, LineEndsAndQuotingAreMadePlain) {
    EXPECT_EQ(split("Subject: x\r\n\r\nbody\r\n", MessageFormat::Single)[0],
              "Subject: x\n\nbody\n");
    // Only the text formats are changed; binary messages keep every byte.
    std::string crlf = "Subject: x\r\n\r\nb\r\n";
    EXPECT_EQ(split(binaryRecords({crlf}), MessageFormat::Binary)[0], crlf);
    // Both lines come back unchanged, so a line that already begins with ">From " gains one more
    // '>' when the mailbox is written and loses just one when it is read.
    EXPECT_EQ(split(mbox({message({"Subject: q"}, ">From x\nFrom y\n")}), MessageFormat::Mbox)[0],
              message({"Subject: q"}, ">From x\nFrom y\n"));
    // A saved single message may start with its postmark.
    EXPECT_EQ(split("From a@b Tue Jul  5 13:05:00 1994\n" + a, MessageFormat::Single)[0], a);
}

// After damage, rnews input is picked up again at the next "#! rnews" line: with a length of 5,
// the first message is cut short and the second still read. Binary records have no such marker, so
// nothing after a bad length is read, not even the whole message b in the negative case. The
// strings with NUL bytes are given an explicit length, as a plain literal would end at the first
// NUL.
TEST(SplitMessages, DamagedDelimitersAreReportedAndTheRestKept) {
    struct Case {
        const char* name;
        MessageFormat format;
        std::string data;
        size_t messages;
        const char* warning; // part of the one warning expected
    } cases[] = {
        {"rnews length beyond the file", MessageFormat::Rnews, rnews({a}) + "#! rnews 99999\n" + b,
         1, "message 2: length 99999 reaches beyond"},
        {"rnews negative length", MessageFormat::Rnews, "#! rnews -5\n" + b + rnews({a}), 1,
         "message 1: bad length"},
        {"rnews length too short", MessageFormat::Rnews, "#! rnews 5\n" + a + rnews({b}), 2,
         "length does not match"},
        {"rnews without its line", MessageFormat::Rnews, "garbage\n" + rnews({a}), 1,
         "no \"#! rnews\" line"},
        {"binary length beyond the file", MessageFormat::Binary,
         binaryRecords({a}) + std::string("\0\0\x10\0", 4) + "x", 1, "reaches beyond the end"},
        {"binary negative length", MessageFormat::Binary,
         binaryRecords({a}) + std::string("\xff\xff\xff\xf0", 4) + b, 1, "negative length"},
        {"binary truncated length", MessageFormat::Binary,
         binaryRecords({a}) + std::string("\0\0", 2), 1, "truncated length"},
        {"mbox without postmark", MessageFormat::Mbox, a, 0, "not an mbox"},
        {"mbox with text first", MessageFormat::Mbox, "junk\n" + mbox({a}), 1,
         "text before the first"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> warnings;
        EXPECT_EQ(split(c.data, c.format, &warnings).size(), c.messages) << c.name;
        // Exactly one warning: the damage must be reported, but not again for each line skipped
        // while looking for the next message.
        ASSERT_EQ(warnings.size(), 1u) << c.name;
        EXPECT_NE(warnings[0].find(c.warning), std::string::npos) << c.name << ": " << warnings[0];
        EXPECT_NE(warnings[0].find("F"), std::string::npos) << c.name;
    }
}

// Field names match in any case, so "subject: second" is a repeat and is ignored. A folded line is
// joined with a single space, whatever its indentation, and blanks around a value are dropped.
TEST(MessageHeader, FieldsComeFromTheirFirstOccurrenceWithFoldedLinesJoined) {
    std::string text = "From: Ann <ann@x.org>\n"
                       "Subject: first\n"
                       "subject: second\n"
                       "Newsgroups: a.b,\n"
                       "  c.d\n"
                       "References: <1@x>\n"
                       "\t<2@y>\n"
                       "Message-ID:  <3@z> \n"
                       "X-Status: R\n"
                       "Expires: Tue, 5 Jul 1994 13:05:00 GMT\n"
                       "\n"
                       "body\n";
    MessageHeader h;
    std::string reason;
    ASSERT_TRUE(scanMessageHeader(text, h, reason)) << reason;
    EXPECT_EQ(h.subject, "first");
    EXPECT_EQ(h.from, "Ann <ann@x.org>");
    EXPECT_EQ(h.newsgroups, "a.b, c.d");
    EXPECT_EQ(h.references, "<1@x> <2@y>");
    EXPECT_EQ(h.messageId, "<3@z>");
    EXPECT_EQ(h.status, 'R');
    EXPECT_EQ(h.expires, "Tue, 5 Jul 1994 13:05:00 GMT");
    // bodyStart lies after the empty line, so the body does not include it.
    EXPECT_EQ(text.substr(h.bodyStart), "body\n");
    std::vector<std::string_view> names;
    splitNewsgroups(h.newsgroups, names);
    EXPECT_EQ(names, (std::vector<std::string_view>{"a.b", "c.d"}));
    // The second call replaces the earlier names instead of adding to them. Blanks, the tab and
    // the carriage return are trimmed, the empty entry is dropped and the repeated x is kept once,
    // which leaves three names of five entries.
    splitNewsgroups("x, y,,x ,\t z\r", names);
    EXPECT_EQ(names, (std::vector<std::string_view>{"x", "y", "z"}));
}

// The empty line after the header may be missing; headerEnded records whether it was there.
// bodyStart is the text's size in each case, for example 12 for "Subject: a\n\n", so taking the
// body from there gives an empty string.
TEST(MessageHeader, MessagesEndingWithinTheirHeaderAreMessages) {
    struct Case {
        std::string text;
        bool ended;
        const char* subject;
        const char* id;
    } cases[] = {
        {"Subject: a\n\n", true, "a", ""}, // an empty body
        {"Subject: a\nMessage-ID: <1@x>\n", false, "a", "<1@x>"},
        {"Message-ID: <1@x>\nSubject: a", false, "a", "<1@x>"}, // no line feed at the end
        {"Subject: a\n b", false, "a b", ""},                   // a folded last line
    };
    for (const Case& c : cases) {
        MessageHeader h;
        std::string reason;
        ASSERT_TRUE(scanMessageHeader(c.text, h, reason)) << c.text << ": " << reason;
        EXPECT_EQ(h.headerEnded, c.ended) << c.text;
        EXPECT_EQ(h.subject, c.subject) << c.text;
        EXPECT_EQ(h.messageId, c.id) << c.text;
        EXPECT_EQ(h.bodyStart, c.text.size()) << c.text;
    }
}

// The length 19 takes in the NUL and all that follows it; without it the string would end after
// "Subject: a" and be accepted as a message.
TEST(MessageHeader, TextsThatAreNoMessageAreRefused) {
    struct Case {
        std::string text;
        const char* reason;
    } cases[] = {
        {"just text\n\nbody\n", "does not begin with a header field"},
        {std::string("Subject: a\0b\n\nbody\n", 19), "NUL byte"},
        {"\nbody\n", "empty header"},
        {"", "empty header"},
    };
    for (const Case& c : cases) {
        MessageHeader h;
        std::string reason;
        EXPECT_FALSE(scanMessageHeader(c.text, h, reason)) << c.text;
        EXPECT_NE(reason.find(c.reason), std::string::npos) << c.text << ": " << reason;
    }
}

// An overload of the function under test, told apart by its number of arguments, that returns the
// result so it can be compared in one line.
std::string indexReferences(std::string_view value) {
    std::string out;
    ::indexReferences(value, out);
    return out;
}

TEST(IndexReferences, IdsLoseTheirBracketsAndLongListsKeepTheirEnds) {
    EXPECT_EQ(indexReferences("<a@x>  <b@y>"), "a@x b@y");
    EXPECT_EQ(indexReferences("<a@x>\t(comment) <b@y>"), "a@x b@y");
    EXPECT_EQ(indexReferences("a@x b@y"), "a@x b@y");
    // A token with a bracket it does not close is no ID, alone or beside a good one.
    EXPECT_EQ(indexReferences("<id@host|"), "");
    EXPECT_EQ(indexReferences("<a@x> <id@host|"), "a@x");
    EXPECT_EQ(indexReferences("<id@host| <a@x>"), "a@x");
    EXPECT_EQ(indexReferences("id@host>"), "");
    EXPECT_EQ(indexReferences(""), "");
    // Sixty IDs of 21 or 22 characters with spaces between them make 1369 bytes, well over the 511
    // allowed, so some have to be left out.
    std::string many;
    for (int i = 0; i < 60; ++i)
        many += "<id" + std::to_string(i) + "@some.host.example> ";
    std::string kept = indexReferences(many);
    EXPECT_LE(kept.size(), 511u);
    // rfind with position 0 matches only at the very start. The first ID and the last, 22
    // characters long, must both survive whole; the ones dropped come from between them.
    EXPECT_EQ(kept.rfind("id0@some.host.example ", 0), 0u);
    EXPECT_EQ(kept.substr(kept.size() - 22), "id59@some.host.example");
}

// With keep set, the message's own letter wins over the given status, but only if it is an
// accepted one: R stays, Q becomes N. Without keep the given status replaces it. A missing final
// line feed is added, so "Subject: a\nFrom: b" gets its line feed, the status line and the empty
// line.
TEST(MailboxRecord, StatusLetterIsSetAddedOrKept) {
    struct Case {
        std::string text;
        char status;
        bool keep;
        std::string record;
    } cases[] = {
        {"Subject: a\n\nb\n", 'N', false, "Subject: a\nX-Status: N\n\nb\n"},
        {"Subject: a\nX-Status: R\n\nb\n", 'N', false, "Subject: a\nX-Status: N\n\nb\n"},
        {"Subject: a\nX-Status: R\n\nb\n", 'N', true, "Subject: a\nX-Status: R\n\nb\n"},
        {"Subject: a\nX-Status: Q\n\nb\n", 'N', true, "Subject: a\nX-Status: N\n\nb\n"},
        // Not the field: a letter right after the colon.
        {"Subject: a\nX-Status:R\n\nb", 'N', true, "Subject: a\nX-Status:R\nX-Status: N\n\nb\n"},
        // Messages that end within their header get the empty line that ends it.
        {"Subject: a\n\n", 'N', false, "Subject: a\nX-Status: N\n\n"},
        {"Subject: a\n", 'N', false, "Subject: a\nX-Status: N\n\n"},
        {"Subject: a\nFrom: b", 'N', false, "Subject: a\nFrom: b\nX-Status: N\n\n"},
        {"Subject: a\nX-Status: R\n", 'N', true, "Subject: a\nX-Status: R\n\n"},
    };
    for (const Case& c : cases) {
        MessageHeader h;
        std::string reason, record;
        ASSERT_TRUE(scanMessageHeader(c.text, h, reason)) << c.text;
        // A new directory for each case: INBOX then holds a single record, and no case can be
        // refused as a duplicate of an earlier one.
        TempDir dir;
        ImportLog log(false);
        Mailbox inbox(dir / "INBOX", log);
        std::string error;
        // The order matters: open before add, and commit before the file is read back.
        ASSERT_TRUE(inbox.open(error)) << error;
        EXPECT_EQ(inbox.add(c.text, h, c.status, c.keep), Mailbox::Result::Added);
        ASSERT_TRUE(inbox.commit(error)) << error;
        std::string folder = readFile(dir / "INBOX");
        ASSERT_GE(folder.size(), 4u);
        // The first 4 bytes are the record's length; the text follows.
        EXPECT_EQ(folder.substr(4), c.record) << c.text;
    }
}
