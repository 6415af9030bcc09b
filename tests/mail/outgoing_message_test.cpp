// What composed text becomes on its way out: the MIME lines of a body and the encoded header.
#include <gtest/gtest.h>

#include <string>

#include "mail/outgoing_message.h"
#include "mime/address_text.h"
#include "mime/header_text.h"

namespace {

// The first flag says that the text was composed as UTF-8, the second that ISO-8859-1 is wanted
// where the text fits it. The second counts only together with the first: the tests expect the
// same from eightBitLatin1 as from plain 8-bit text.
const OutgoingCharset utf8{true, false};
const OutgoingCharset utf8Latin1{true, true};
const OutgoingCharset eightBit{false, false};
const OutgoingCharset eightBitLatin1{false, true};

const std::string utf8Lines = "MIME-Version: 1.0\nContent-Type: text/plain; charset=UTF-8\n"
                              "Content-Transfer-Encoding: 8bit\n";
const std::string latin1Lines = "MIME-Version: 1.0\nContent-Type: text/plain; charset=ISO-8859-1\n"
                                "Content-Transfer-Encoding: 8bit\n";
// Differs from latin1Lines only in its capitals, TEXT/PLAIN and 8BIT. The comparisons are exact,
// so the spelling shows whether a body was labelled as converted UTF-8 or as plain 8-bit text.
const std::string oldLines = "MIME-Version: 1.0\nContent-Type: TEXT/PLAIN; charset=ISO-8859-1\n"
                             "Content-Transfer-Encoding: 8BIT\n";

// An empty result means that the body needs no label. Text that is not valid UTF-8 is labelled
// only if it has a byte above 0xA0: 0xE9 brings the lines, while 0xA0 and 0x80 alone do not.
TEST(BodyMimeLines, ByEditorAndText) {
    struct Case {
        const char* body;
        OutgoingCharset charset;
        // Where a case gives "", this binds to a temporary string. Brace initialization keeps that
        // temporary alive as long as the array; a constructor added to Case would end it too
        // early.
        const std::string& lines;
    } cases[] = {
        {"plain\n", utf8, ""},
        {"plain\n", eightBitLatin1, ""},
        {"Gr\xC3\xBC\xC3\x9F"
         "e, caf\xC3\xA9\n",
         utf8, utf8Lines},
        // ISO-8859-1 only when asked for and every character fits.
        {"Gr\xC3\xBC\xC3\x9F"
         "e, caf\xC3\xA9\n",
         utf8Latin1, latin1Lines},
        {"\xE2\x82\xAC 5\n", utf8Latin1, utf8Lines},
        // Text that is not UTF-8 is 8-bit text, labelled as it always was.
        {"caf\xE9\n", utf8, oldLines},
        {"caf\xE9\n", eightBit, oldLines},
        {"only \xA0 and \x80\n", utf8, ""},
        // Outside UTF-8 composition, UTF-8 bytes are 8-bit bytes as before.
        {"caf\xC3\xA9\n", eightBitLatin1, oldLines},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bodyMimeLines(c.body, c.charset), c.lines) << c.body;
}

TEST(OutgoingMessage, AsciiAndEightBitMessagesAreUnchanged) {
    // The line comes to 218 characters, far beyond the 78 allowed for encoded headers below, so it
    // shows that a plain ASCII field is not folded again.
    std::string longLine = "References: " + std::string(200, 'r') + " <a@b>\n";
    const std::string messages[] = {
        "To: a@x.org\nSubject: hello\n" + longLine + "\nbody\n",
        "Subject: caf\xE9\nLines: 1\n\ncaf\xE9\n",
    };
    for (const std::string& m : messages) {
        EXPECT_EQ(outgoingMessage(m, utf8), m);
        EXPECT_EQ(outgoingMessage(m, eightBit), m);
    }
    std::string utf8Message = "Subject: caf\xC3\xA9\n\ncaf\xC3\xA9\n";
    EXPECT_EQ(outgoingMessage(utf8Message, eightBitLatin1), utf8Message);
}

// Splits a message into its unfolded fields.
std::string fieldOf(const std::string& message, const std::string& name) {
    // The leading line break in the pattern makes a name match only at the start of a line. A
    // field on the very first line has no break before it and is compared separately.
    size_t at = message.find("\n" + name + ": ");
    if (message.compare(0, name.size() + 2, name + ": ") == 0)
        at = 0;
    else if (at == std::string::npos)
        return "<none>";
    else
        ++at;
    // Moves on to the next line break as long as the line after it starts with a blank or tab,
    // which marks a continuation. For "Subject: a\n b\n" it passes the break at 10 and stops at
    // 13, and the result is "a\n b": the fold stays in the value for the decoder to join.
    size_t end = at;
    do {
        end = message.find('\n', end + 1);
    } while (end != std::string::npos && end + 1 < message.size() &&
             (message[end + 1] == ' ' || message[end + 1] == '\t'));
    return message.substr(at + name.size() + 2, end - at - name.size() - 2);
}

TEST(OutgoingMessage, HeaderTextIsEncodedAndFolded) {
    // The literal is split after \x9F because a hex escape takes in every hex digit that follows,
    // so the "e" would become part of it.
    std::string subject = "R\xC3\xA9: Gr\xC3\xBC\xC3\x9F"
                          "e aus K\xC3\xB6ln und eine sehr lange Betreffzeile, die weit \xC3\xBC"
                          "ber achtzig Zeichen hinausgeht";
    std::string composed = "To: J\xC3\xB6rg M\xC3\xBCller <j@x.org>, ann@x.org\n"
                           "From: jdoe@example.org (J\xC3\xA4ne Doe)\n"
                           "Subject: " +
                           subject +
                           "\n"
                           "Newsgroups: de.test\n"
                           "Organization: Caf\xC3\xA9 Kelp\n"
                           "Message-ID: <abc@x>\n"
                           "Lines: 1\n" +
                           utf8Lines +
                           "\n"
                           "Gr\xC3\xBC\xC3\x9F"
                           "e\n";
    std::string out = outgoingMessage(composed, utf8);
    size_t bodyStart = out.find("\n\n");
    ASSERT_NE(bodyStart, std::string::npos);
    // Keeps the line break that ends the last field, so that the loop below measures that line
    // too.
    std::string header = out.substr(0, bodyStart + 1);
    size_t lineStart = 0;
    for (size_t i = 0; i < header.size(); ++i) {
        ASSERT_LT(uint8_t(header[i]), 0x80) << header;
        if (header[i] == '\n') {
            EXPECT_LE(i - lineStart, 78u) << header;
            lineStart = i + 1;
        }
    }
    EXPECT_EQ(out.substr(bodyStart + 2), "Gr\xC3\xBC\xC3\x9F"
                                         "e\n");
    EXPECT_EQ(decodeHeaderText(fieldOf(header, "Subject")).text, subject);
    EXPECT_EQ(decodeAddressList(fieldOf(header, "To")),
              "J\xC3\xB6rg M\xC3\xBCller <j@x.org>, ann@x.org");
    // The name typed in parentheses after the address is expected in front of it, with the address
    // in angle brackets.
    EXPECT_EQ(decodeAddressList(fieldOf(header, "From")), "J\xC3\xA4ne Doe <jdoe@example.org>");
    EXPECT_EQ(decodeHeaderText(fieldOf(header, "Organization")).text, "Caf\xC3\xA9 Kelp");
    EXPECT_EQ(fieldOf(header, "Newsgroups"), "de.test");
    EXPECT_EQ(fieldOf(header, "Message-ID"), "<abc@x>");
    EXPECT_EQ(fieldOf(header, "Content-Type"), "text/plain; charset=UTF-8");
}

TEST(OutgoingMessage, LatinBodyIsConverted) {
    std::string composed = "Subject: caf\xC3\xA9\n" + latin1Lines +
                           "\nGr\xC3\xBC\xC3\x9F"
                           "e, caf\xC3\xA9\n";
    std::string out = outgoingMessage(composed, utf8Latin1);
    // Each two-byte character has become one byte: C3 BC is now FC, C3 9F is DF and C3 A9 is E9.
    EXPECT_EQ(out.substr(out.find("\n\n") + 2), "Gr\xFC\xDF"
                                                "e, caf\xE9\n");
    // A character beyond ISO-8859-1 keeps the whole body UTF-8.
    composed = "Subject: x\n" + utf8Lines + "\n\xE2\x82\xAC caf\xC3\xA9\n";
    out = outgoingMessage(composed, utf8Latin1);
    EXPECT_EQ(out.substr(out.find("\n\n") + 2), "\xE2\x82\xAC caf\xC3\xA9\n");
}

// A line break inside a decoded or typed value never starts a header line of its own.
TEST(OutgoingMessage, NoHeaderLineInjection) {
    std::string composed = "Subject: caf\xC3\xA9\n"
                           "To: J\xC3\xB6rg <j@x.org>\n\nx\n";
    std::string out = outgoingMessage(composed, utf8);
    EXPECT_EQ(out.find("\nBcc"), std::string::npos);
    std::string folded = "Subject: caf\xC3\xA9\n and more\nTo: a@x.org\n\nx\n";
    out = outgoingMessage(folded, utf8);
    // The fold typed into the subject comes back as a single blank, and the To line after it is
    // still a field of its own.
    EXPECT_EQ(decodeHeaderText(fieldOf(out, "Subject")).text, "caf\xC3\xA9 and more");
    EXPECT_EQ(fieldOf(out, "To"), "a@x.org");
}

} // namespace
