// The reading view of whole messages: real corpus messages, then built ones for each MIME
// shape, then damaged ones that must still show what they can.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "mime/message_view.h"

namespace {

// A file that cannot be opened gives an empty string and no error. The bytes are read unchanged,
// since offsets into the message depend on them.
std::string corpus(const char* name) {
    std::ifstream in(std::string(KELP_SHARED_DIR) + "/corpora/notmuch-mail/" + name,
                     std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

TEST(MessageViewCorpus, QuotedPrintableIso88591) {
    std::string message = corpus("default/cur/53:2,");
    // Catches a missing corpus file, which would otherwise show up as puzzling failures below.
    ASSERT_FALSE(message.empty());
    EXPECT_FALSE(isPlainMessage(message));
    MessageView view = viewMessage(message);
    EXPECT_TRUE(contains(view.text, "Subject: Essai accentu\xC3\xA9\n"));
    // Neither an escape nor a soft line break may be left in the body once quoted-printable is
    // decoded.
    EXPECT_FALSE(contains(view.body(), "=E9"));
    EXPECT_FALSE(contains(view.body(), "=\n"));
    // The message names its charset, so the text was converted to UTF-8 and no range needs the
    // mark for unknown 8-bit bytes.
    EXPECT_TRUE(view.eightBit.empty());
}

TEST(MessageViewCorpus, AlternativeShowsItsPlainText) {
    std::string message = corpus("html/embedded-image");
    MessageView view = viewMessage(message);
    EXPECT_TRUE(contains(view.text, "Subject: Tack alla trafikanter och fotg\xC3\xA4ngare!\n"));
    EXPECT_TRUE(contains(view.body(), "Malm\xC3\xB6 2016-07-09"));
    EXPECT_FALSE(contains(view.body(), "<table"));
    EXPECT_FALSE(contains(view.body(), "--=-1468922508"));
    // The list still holds the other parts of the message, although the body shows only the plain
    // text.
    ASSERT_GE(view.parts.size(), 2u);
    EXPECT_EQ(view.parts[0].type, "text/plain");
}

TEST(MessageViewCorpus, HtmlOnlyIsShownAsTextWithANote) {
    MessageView view = viewMessage(corpus("html/attribute-text"));
    EXPECT_TRUE(contains(view.body(), "shown as text without its markup"));
    EXPECT_TRUE(contains(view.body(), "hunter2"));
    EXPECT_FALSE(contains(view.body(), "swordfish"));
    EXPECT_FALSE(contains(view.body(), "<html>"));
}

TEST(MessageViewCorpus, AttachmentIsOneLineAndDecodesWhole) {
    std::string message = corpus("attachment/x-gtar-compressed.eml");
    MessageView view = viewMessage(message);
    EXPECT_TRUE(contains(view.text, "From: Antoine Beaupr\xC3\xA9 <anarcat@orangeseeds.org>"));
    EXPECT_TRUE(contains(view.body(), "And obviously I forget the frigging attachment."));
    ASSERT_EQ(view.parts.size(), 3u);
    const MessagePart& tgz = view.parts[1];
    EXPECT_EQ(tgz.fileName, "zendesk-email-loop2.tgz");
    EXPECT_EQ(tgz.type, "application/x-gtar-compressed");
    // A part refers to its place in the message, so partContent needs the same message text that
    // was given to viewMessage.
    std::string bytes = partContent(message, tgz);
    // The recorded size is that of the decoded bytes, not of the base64 text.
    EXPECT_EQ(bytes.size(), tgz.size);
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(uint8_t(bytes[0]), 0x1F); // gzip magic
    EXPECT_EQ(uint8_t(bytes[1]), 0x8B);
    // Part numbers shown to the reader start at 1, so parts[1] is called Part 2.
    EXPECT_TRUE(contains(view.body(), "[Part 2: zendesk-email-loop2.tgz, "
                                      "application/x-gtar-compressed, "));
    EXPECT_FALSE(contains(view.body(), "H4sIAJX1r1oAA"));
}

TEST(MessageViewCorpus, EveryCorpusMessageGivesAView) {
    const char* names[] = {"broken/empty-part", "broken/loop", "broken/broken-cc",
                           "attachment/text-calendar.eml", "crypto/basic-encrypted.eml"};
    for (const char* name : names) {
        std::string message = corpus(name);
        MessageView view = viewMessage(message);
        // For odd or broken messages only the basics are required: some header text before the
        // body, and parts that end within the message, so that reading one does not run past its
        // end.
        EXPECT_GT(view.bodyStart, 0u) << name;
        for (const MessagePart& part : view.parts)
            EXPECT_LE(part.bodyEnd, message.size()) << name;
    }
}

// True means that the message can be shown as it stands. The check is strict: a comment after the
// type or an extended charset* parameter gives false although the text may be plain. Letter case,
// folding, quotes and extra blanks make no difference.
TEST(MessageView, PlainMessagesAreRecognised) {
    struct Case {
        const char* header;
        bool plain;
    } cases[] = {
        {"Subject: x\n\nbody", true},
        {"Content-Type: text/plain; charset=utf-8\n\n", true},
        {"Content-Type: text/plain; charset=US-ASCII\nContent-Transfer-Encoding: 7bit\n\n", true},
        {"Content-Transfer-Encoding: 8bit\n\n", true},
        {"Subject: =?utf-8?q?x?=\n\n", false},
        {"Content-Type: text/plain; charset=iso-8859-1\n\n", false},
        {"Content-Transfer-Encoding: base64\n\n", false},
        {"Content-Type: multipart/mixed; boundary=x\n\n", false},
        {"Content-Type: text/html\n\n", false},
        {"Content-Type: text/plain; format=flowed; charset=\"UTF-8\"\n\n", true},
        {"Content-Type: TEXT/PLAIN;\n charset=us-ascii\n\n", true},
        {"Content-Type: text/plain; charset*=utf-8''x\n\n", false},
        {"Content-Type: text/plain (comment); charset=utf-8\n\n", false},
        {"Content-Type: text/plainish\n\n", false},
        {"Content-Transfer-Encoding: quoted-printable\n\n", false},
        {"Subject: x\nContent-Transfer-Encoding:  8BIT \n\n", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isPlainMessage(c.header), c.plain) << c.header;
}

// The mark covers more than the odd byte itself: it already holds at the "F" of the name and at
// the first letter of the body, while the clean Subject line between them has none.
TEST(MessageView, EightBitWithoutCharsetIsMarked) {
    MessageView view = viewMessage("From: Fran\xE7ois <f@x>\nSubject: s\n\ncaf\xE9\nok\n");
    EXPECT_TRUE(contains(view.body(), "caf\xE9\n"));
    EXPECT_TRUE(view.isEightBit(view.text.find("Fran")));
    EXPECT_FALSE(view.isEightBit(view.text.find("Subject")));
    EXPECT_TRUE(view.isEightBit(view.bodyStart));
}

// A body that names no charset and is UTF-8 but for a few bytes: only those bytes are EightBit.
// Where such bytes are as many as the characters, the whole body stays EightBit as before.
TEST(MessageView, StrayBytesInUtf8WithoutCharset) {
    // The body has three valid two-byte characters and one stray FC, so it is taken for UTF-8 and
    // only the stray byte is marked.
    MessageView view = viewMessage("Subject: =?utf-8?q?x?=\n\n"
                                   "Gr\xC3\xBC\xC3\x9F"
                                   "e aus Malm\xC3\xB6\n-- \nListe f\xFCr\n");
    EXPECT_EQ(view.body(), "Gr\xC3\xBC\xC3\x9F"
                           "e aus Malm\xC3\xB6\n-- \nListe f\xFCr\n");
    size_t stray = view.text.find('\xFC');
    ASSERT_EQ(view.eightBit.size(), 1u);
    EXPECT_EQ(view.eightBit[0].begin, stray);
    // Ranges are half open, so a single byte ends at begin + 1.
    EXPECT_EQ(view.eightBit[0].end, stray + 1);
    EXPECT_FALSE(view.isEightBit(view.bodyStart));

    // One valid pair, C3 A9, stands against the two stray bytes E9 and E0, so the whole body is
    // marked, the valid pair and the ASCII words included.
    MessageView latin = viewMessage("Subject: s\n\n\xC3\xA9t\xE9 \xE0 Paris\n");
    EXPECT_TRUE(latin.isEightBit(latin.bodyStart));
    EXPECT_TRUE(latin.isEightBit(latin.text.find("Paris")));
}

// One message with the three ways a part can be shown: text inline, an image as a single line, and
// an enclosed message with its own headers. Preamble, epilogue and the inner Received line must
// not appear in the view.
const char* const mixed = "MIME-Version: 1.0\n"
                          "Content-Type: multipart/mixed; boundary=\"b1\"\n"
                          "\n"
                          "preamble\n"
                          "--b1\n"
                          "Content-Type: text/plain; charset=utf-8\n"
                          "Content-Transfer-Encoding: base64\n"
                          "\n"
                          "R3LDvMOfZQo=\n"
                          "--b1\n"
                          "Content-Type: image/png; name=\"pic.png\"\n"
                          "Content-Transfer-Encoding: base64\n"
                          "\n"
                          "iVBORw0KGgo=\n"
                          "--b1\n"
                          "Content-Type: message/rfc822\n"
                          "\n"
                          "From: inner@example.org\n"
                          "Subject: =?utf-8?q?inner_=C3=A9?=\n"
                          "Received: hidden\n"
                          "\n"
                          "inner body\n"
                          "--b1--\n"
                          "epilogue\n";

TEST(MessageView, MixedShowsTextInlineAndOtherPartsAsLines) {
    MessageView view = viewMessage(mixed);
    // The enclosed message counts 86 bytes and not 87, because the line break before a delimiter
    // belongs to the delimiter and not to the part.
    EXPECT_EQ(view.body(), "Gr\xC3\xBC\xC3\x9F"
                           "e\n"
                           "\n"
                           "[Part 2: pic.png, image/png, 8 bytes]\n"
                           "\n"
                           "[Part 3: message/rfc822, 86 bytes, a message]\n"
                           "From: inner@example.org\n"
                           "Subject: inner \xC3\xA9\n"
                           "\n"
                           "inner body\n");
    // Three parts of the outer message and the text inside the enclosed one, which comes last and
    // lies one level deeper.
    ASSERT_EQ(view.parts.size(), 4u);
    EXPECT_EQ(partContent(mixed, view.parts[1]), "\x89PNG\r\n\x1A\n");
    EXPECT_EQ(view.parts[3].depth, 2);
}

// A '=' at the end of a line joins it to the next, so "lai=" and "t" become "lait". "=ZZ" and the
// cut-off "=4" are no valid escapes and stay as written.
TEST(MessageView, QuotedPrintableSoftBreaksAndBadEscapes) {
    MessageView view = viewMessage("Content-Type: text/plain; charset=iso-8859-1\n"
                                   "Content-Transfer-Encoding: quoted-printable\n\n"
                                   "caf=E9 au lai=\nt =ZZ =4\n");
    EXPECT_EQ(view.body(), "caf\xC3\xA9 au lait =ZZ =4\n");
}

// Characters outside the base64 alphabet are skipped, so the groups aGVs, bG8g, d29y and bGQ=
// still come together across the damage. Only the start is compared, which leaves open what the
// garbage after the padding gives.
TEST(MessageView, BrokenBase64ShowsWhatDecodes) {
    MessageView view = viewMessage("Content-Transfer-Encoding: base64\n\n"
                                   "aGVs!!bG8g\n***d29y\nbGQ=garbage\n");
    EXPECT_TRUE(view.body().starts_with("hello world"));
}

// Without a usable boundary there are no parts to find, whether the parameter is missing or its
// delimiter never occurs. The body is shown whole, so nothing is hidden from the reader.
TEST(MessageView, MissingBoundaryShowsTheBodyAsText) {
    MessageView none = viewMessage("Content-Type: multipart/mixed\n\nthe text\n");
    EXPECT_EQ(none.body(), "the text\n");
    MessageView absent =
        viewMessage("Content-Type: multipart/mixed; boundary=zz\n\nno delimiter here\n");
    EXPECT_EQ(absent.body(), "no delimiter here\n");
}

// With no closing delimiter the last part runs to the end of the message. It keeps its final line
// break, which makes 21 bytes. Both parts have no headers and count as text/plain.
TEST(MessageView, EndlessMultipartRunsToTheEnd) {
    MessageView view = viewMessage("Content-Type: multipart/mixed; boundary=zz\n\n"
                                   "--zz\n\nfirst\n--zz\n\nsecond, never closed\n");
    EXPECT_EQ(view.body(), "first\n\n[Part 2: text/plain, 21 bytes]\nsecond, never closed\n");
}

// "--zzz" begins with the delimiter "--zz" but goes on after it, so comparing only the start of
// the line would cut the part short.
TEST(MessageView, SimilarBoundaryIsNotADelimiter) {
    MessageView view = viewMessage("Content-Type: multipart/mixed; boundary=zz\n\n"
                                   "--zz\n\none\n--zzz\nstill one\n--zz--\n");
    EXPECT_EQ(view.body(), "one\n--zzz\nstill one\n");
}

// A thousand multiparts, one inside the other and closed from the innermost outwards. The depth
// that is followed must have a limit, yet the text at the bottom still has to be visible in some
// form.
TEST(MessageView, DeepNestingIsBounded) {
    std::string message;
    for (int i = 0; i < 1000; ++i)
        message += "Content-Type: multipart/mixed; boundary=\"d" + std::to_string(i) + "\"\n\n--d" +
                   std::to_string(i) + "\n";
    message += "Content-Type: text/plain\n\ndeepest\n";
    for (int i = 999; i >= 0; --i)
        message += "--d" + std::to_string(i) + "--\n";
    MessageView view = viewMessage(message);
    EXPECT_LE(view.parts.size(), 2u);
    EXPECT_TRUE(contains(view.body(), "deepest"));
}

// The number of parts kept has a limit too, so a message of nothing but delimiters cannot make the
// list grow without end.
TEST(MessageView, ManyPartsAreBounded) {
    std::string message = "Content-Type: multipart/mixed; boundary=p\n\n";
    for (int i = 0; i < 100000; ++i)
        message += "--p\nContent-Type: application/x\n\n\n";
    MessageView view = viewMessage(message);
    EXPECT_LE(view.parts.size(), 2000u);
}

// A single header line of 10 MB must neither fail nor hide the body that follows it.
TEST(MessageView, TenMegabyteHeaderLine) {
    std::string message = "Subject: " + std::string(10u << 20, 'x') + "\n\nbody\n";
    MessageView view = viewMessage(message);
    EXPECT_EQ(view.body(), "body\n");
}

// The same byte EF is treated in two ways. Under an unknown charset it is kept and marked as
// 8-bit; under declared UTF-8 it is an error and becomes the replacement character EF BF BD, with
// no mark.
TEST(MessageView, UnknownCharsetAndInvalidUtf8) {
    MessageView unknown = viewMessage("Content-Type: text/plain; charset=x-unheard-of\n"
                                      "Content-Transfer-Encoding: 8bit\n\nna\xEFve\n");
    EXPECT_EQ(unknown.body(), "na\xEFve\n");
    EXPECT_TRUE(unknown.isEightBit(unknown.bodyStart));
    MessageView invalid = viewMessage("Content-Type: text/plain; charset=utf-8\n"
                                      "Content-Transfer-Encoding: 8bit\n\nna\xEFve\n");
    EXPECT_EQ(invalid.body(), "na\xEF\xBF\xBDve\n");
    EXPECT_FALSE(invalid.isEightBit(invalid.bodyStart));
}

// Units go up in steps of 1024 and carry one decimal, so 1536 bytes read as 1.5 KB; below the
// first step the count is exact.
TEST(MessageView, SizesRead) {
    EXPECT_EQ(formatSize(512), "512 bytes");
    EXPECT_EQ(formatSize(1536), "1.5 KB");
    EXPECT_EQ(formatSize(10u << 20), "10.0 MB");
}

} // namespace
