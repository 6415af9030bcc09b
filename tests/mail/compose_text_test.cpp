/*
 * Checks the text a composed message is built from: the date and Message-ID stamp, references,
 * quoted body and signature, and the header values and addresses read out of a stored message.
 * Helpers that return a string are compared directly, while those that write to a stream go
 * through a temporary file whose contents are compared. The stamp takes its time and number as
 * arguments, so only the time zone has to be set around it. Several stored messages have a second
 * record behind them, to show that reading stops at the end of the first. The last test runs the
 * reading helpers over real mail and compares line counts instead of fixed texts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <functional>

#include "mail/compose_text.h"
#include "mail_test_support.h"
#include "replies/record_file.h"
#include "tests/shared_corpus.h"

using namespace mailtest;

namespace {

class FixedZone {
  public:
    // The member is initialised before the body runs, so tzset already reads the new zone. What it
    // reads is kept by the C library for the whole process.
    explicit FixedZone(const char* zone) : env_("TZ", zone) { tzset(); }
    ~FixedZone() { tzset(); }

  private:
    ScopedEnv env_;
};

std::string written(const std::function<void(std::FILE*)>& write) {
    TempDir dir;
    FileHandle out(std::fopen((dir / "out").c_str(), "w+b"));
    write(out.get());
    // Closing the stream flushes what stdio still buffers; read any earlier, the file could be
    // short or empty.
    out.reset();
    return readFile(dir / "out");
}

} // namespace

TEST(Stamp, NameHashAndIdentifier) {
    EXPECT_EQ(userNameHash(""), 0u);
    EXPECT_EQ(userNameHash("jdoe"), 0x3bd842u);
    // Six bits make one character, lowest bits first, with 0-9, A-Z and a-z standing for 0 to 61.
    // 786654189 % 64 is 45, which gives "j"; the next six bits are 15, which gives "F". The hash
    // follows above the 32 bits of the time, and the last number above the 24 bits of the hash: 72
    // bits, twelve characters.
    EXPECT_EQ(messageIdCharacters(786654189, 0x3bd842, 12345), "jFsuk84sxa3C");
    EXPECT_EQ(messageIdCharacters(0, 0, 0), "000000000000");
    // 63 in every six bits gives "$"; 62 gives "-".
    EXPECT_EQ(messageIdCharacters(0xFFFFFFFF, 0xFFFFFF, 0xFFFF), "$$$$$$$$$$$$");
}

TEST(Stamp, FullTextWithFixedClock) {
    FixedZone zone("EST5EDT");
    StampFields fields{"jdoe", "example.org", std::string("Acme Widgets"), std::string("j@x.org")};
    EXPECT_EQ(stampText(fields, 786654189, 12345), "Date: Mon, 05 Dec 1994 14:03:09 -0500\n"
                                                   "Organization: Acme Widgets\n"
                                                   "Reply-To: j@x.org\n"
                                                   "Message-ID: <jFsuk84sxa3C057kp@example.org>\n");
    // An unset field drops its whole line rather than leaving a name with no value.
    fields.organization.reset();
    fields.replyTo.reset();
    EXPECT_EQ(stampText(fields, 786654189, 12345), "Date: Mon, 05 Dec 1994 14:03:09 -0500\n"
                                                   "Message-ID: <jFsuk84sxa3C057kp@example.org>\n");
}

// TZ counts hours west of Greenwich, so its sign is the reverse of the one in the date: "IST-5:30"
// gives +0530. There 19:03:09 UTC becomes 00:33:09, and the weekday and the day must move on with
// it. The half-hour zones on both sides of zero check the minutes of the offset.
TEST(Stamp, DateZones) {
    struct Case {
        const char* zone;
        std::time_t when;
        const char* date;
    };
    const Case cases[] = {
        {"UTC0", 786654189, "Date: Mon, 05 Dec 1994 19:03:09 +0000"},
        {"EST5EDT", 773427900, "Date: Tue, 05 Jul 1994 13:05:00 -0400"}, // daylight saving
        {"CET-1CEST", 786654189, "Date: Mon, 05 Dec 1994 20:03:09 +0100"},
        {"IST-5:30", 786654189, "Date: Tue, 06 Dec 1994 00:33:09 +0530"},
        {"NST3:30", 786654189, "Date: Mon, 05 Dec 1994 15:33:09 -0330"},
    };
    StampFields fields{"u", "h", std::nullopt, std::nullopt};
    for (const Case& c : cases) {
        FixedZone zone(c.zone);
        std::string text = stampText(fields, c.when, 0);
        EXPECT_EQ(text.substr(0, text.find('\n')), c.date) << c.zone;
    }
}

TEST(HeaderValue, FindsFirstFieldWithContinuations) {
    StoredMessage stored("From: A <a@x.org>\n"
                         "cc:  b@x.org,\n"
                         "\tc@x.org\n"
                         " d@x.org\n"
                         "Subject: s\n"
                         "Cc: second@x.org\n"
                         "Ccx: no\n"
                         "\n"
                         "Cc: in the body\n",
                         "Reply-To: next record\n\n");
    EXPECT_EQ(headerValue(stored.message, "Cc:"), " b@x.org,\n\tc@x.org\n d@x.org");
    EXPECT_EQ(headerValue(stored.message, "from:"), "A <a@x.org>");
    EXPECT_EQ(headerValue(stored.message, "Subject:"), "s");
    EXPECT_EQ(headerValue(stored.message, "Reply-To:"), std::nullopt);
    EXPECT_EQ(headerValue(stored.message, "Ccx:"), "no");
}

// A colon with no blank or tab behind it does not end the search: the first line is passed over
// and the second one supplies the value.
TEST(HeaderValue, NeedsBlankOrTabAfterColon) {
    StoredMessage stored("To:nobody\nTo:\tsomebody\n\n");
    EXPECT_EQ(headerValue(stored.message, "To:"), "somebody");
}

TEST(HeaderValue, HeaderWithoutEndStaysInsideItsRecord) {
    StoredMessage stored("Subject: only", "Newsgroups: elsewhere\n\n");
    EXPECT_EQ(headerValue(stored.message, "Subject:"), "only");
    EXPECT_EQ(headerValue(stored.message, "Newsgroups:"), std::nullopt);
}

TEST(ExtractAddresses, Table) {
    struct Case {
        const char* value;
        const char* addresses;
    };
    const Case cases[] = {
        {"Jane Doe <jane@x.org>", " jane@x.org"},
        {"jane@x.org (Jane Doe)", " jane@x.org"},
        {"a@x.org (Ann, the first), b@y.org", " a@x.org b@y.org"},
        {"a@x.org,b@y.org", " a@x.org b@y.org"},
        {"\"Doe, Jane\" <jane@x.org>, other <o@x.org>", " jane@x.org"},
        {"<unclosed@x.org", " unclosed@x.org"},
        {"a@x.org (open comment", " a@x.org"},
        {"a@x.org,\n\tb@y.org", " a@x.org b@y.org"}, // a folded value
        {"", ""},
        {"(only a comment)", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(extractAddresses(c.value), c.addresses) << c.value;
}

// Empty lines get the prefix too, and a last line without a newline is given one. With a null
// prefix the body is copied unprefixed, but still ends in a newline.
TEST(QuoteBody, PrefixesEveryBodyLine) {
    StoredMessage stored("Subject: s\nFrom: f\n\nfirst\n\n> already quoted\nlast", "Next: x\n\n");
    EXPECT_EQ(written([&](std::FILE* out) { quoteBody(stored.message, out, "> "); }),
              "> first\n> \n> > already quoted\n> last\n");
    EXPECT_EQ(written([&](std::FILE* out) { quoteBody(stored.message, out, nullptr); }),
              "first\n\n> already quoted\nlast\n");
}

TEST(QuoteBody, LongLinesAreQuotedWhole) {
    std::string line(2000, 'y');
    StoredMessage stored("Subject: s\n\n" + line + "\nshort\n");
    EXPECT_EQ(written([&](std::FILE* out) { quoteBody(stored.message, out, ": "); }),
              ": " + line + "\n: short\n");
}

// The length compared with 240 is that of the old references plus the bare identifier, without its
// brackets or the blank: 230 + 20 = 250 is cut, 230 + 10 = 240 is not. A cut keeps the first
// reference and the new identifier and drops everything between.
TEST(WriteReferences, CutAt240) {
    std::string first = "<" + std::string(20, 'a') + "@x>";
    std::string refs230 = first;
    while (refs230.size() < 230)
        refs230 += " <" + std::string(8, 'b') + "@y>";
    refs230.resize(230);
    std::string id20(20, 'i');
    std::string id10(10, 'i');
    EXPECT_EQ(written([&](std::FILE* out) { writeReferences(out, refs230, id20); }),
              "References: " + first + " <" + id20 + ">\n");
    // Exactly 240 is not cut.
    EXPECT_EQ(written([&](std::FILE* out) { writeReferences(out, refs230, id10); }),
              "References: " + refs230 + " <" + id10 + ">\n");
    EXPECT_EQ(written([&](std::FILE* out) { writeReferences(out, std::nullopt, "m@x"); }),
              "References: <m@x>\n");
}

// A signature file that cannot be found counts the same as none set: nothing is written.
TEST(Signature, CopiedWhenSetAndReadable) {
    TempDir dir;
    writeFile(dir / "sig", "-- \nJane\n");
    EXPECT_EQ(written([&](std::FILE* out) { appendSignature(out, dir / "sig"); }), "-- \nJane\n");
    EXPECT_EQ(written([&](std::FILE* out) { appendSignature(out, dir / "missing"); }), "");
    EXPECT_EQ(written([&](std::FILE* out) { appendSignature(out, std::nullopt); }), "");
}

TEST(Ownership, UserNameAtStartIgnoringCase) {
    EXPECT_TRUE(isOwnArticle(std::string("JDoe@x.org (J)"), std::string("jdoe")));
    EXPECT_FALSE(isOwnArticle(std::string("jdo@x.org"), std::string("jdoe")));
    EXPECT_FALSE(isOwnArticle(std::nullopt, std::string("jdoe")));
    // An empty user name would match the start of any address, so it has to own nothing.
    EXPECT_FALSE(isOwnArticle(std::string("x"), std::string("")));
}

TEST(RealMessages, FieldHelpersTakeAnyMessage) {
    std::string corpus;
    ASSERT_TRUE(sharedCorpus("notmuch-mail", corpus));
    for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus)) {
        if (!entry.is_regular_file()) continue;
        std::string text = readFile(entry.path().string());
        StoredMessage stored(text);
        // The values are not compared here; the calls only have to cope with whatever the headers
        // contain.
        for (const char* name : {"From:", "Reply-To:", "Cc:", "References:", "Subject:"}) {
            std::optional<std::string> value = headerValue(stored.message, name);
            if (value) extractAddresses(*value);
        }
        std::string quoted = written([&](std::FILE* out) { quoteBody(stored.message, out, "> "); });
        size_t bodyAt = text.find("\n\n");
        // Without a blank line there is no body to count, and without a final newline quoteBody
        // adds one, which would put the two counts one apart.
        if (bodyAt == std::string::npos || text.back() != '\n') continue;
        size_t bodyLines = size_t(std::count(text.begin() + long(bodyAt) + 2, text.end(), '\n'));
        EXPECT_EQ(size_t(std::count(quoted.begin(), quoted.end(), '\n')), bodyLines)
            << entry.path();
    }
}
