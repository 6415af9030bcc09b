// The writing side's helpers: encoded words, folding and the charset of a body.
#include <gtest/gtest.h>

#include <string>

#include "mime/header_text.h"
#include "mime/outgoing.h"

namespace {

// Each text must come out as 7-bit bytes and decode to exactly the UTF-8 that went in.
TEST(Outgoing, HeaderTextRoundTrips) {
    // The literal breaks off before the "e" because a hex escape takes every hex digit that
    // follows it, so \x9F and e would otherwise be read as one number.
    const char* texts[] = {"Gr\xC3\xBC\xC3\x9F"
                           "e, caf\xC3\xA9",
                           "plain ascii", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E subject",
                           "a very long subject with \xC3\xA9 in it that goes on and on and on "
                           "well past any sensible line length for a header"};
    for (const char* text : texts) {
        std::string encoded = encodeHeaderText(text);
        // Where char is signed, a byte such as 0xC3 is negative and would pass as below 0x80,
        // hence the cast.
        for (char c : encoded)
            EXPECT_LT(uint8_t(c), 0x80) << text;
        EXPECT_EQ(decodeHeaderText(encoded).text, text);
    }
    // The round trip would also hold if plain ASCII were encoded; this line demands that it is
    // left as it is.
    EXPECT_EQ(encodeHeaderText("plain ascii"), "plain ascii");
}

TEST(Outgoing, PhraseRoundTrips) {
    std::string name = encodeHeaderPhrase("J\xC3\xB6rg M\xC3\xBCller");
    EXPECT_EQ(decodeHeaderText(name).text, "J\xC3\xB6rg M\xC3\xBCller");
}

TEST(Outgoing, FoldsBeforeBlanks) {
    std::string field = "Subject:";
    // The field grows to 208 characters (8 + 10 * 6 + 20 * 7), so it cannot stay on one line.
    for (int i = 0; i < 30; ++i)
        field += " word" + std::to_string(i);
    std::string folded = foldHeaderLine(field);
    size_t start = 0;
    for (size_t end; (end = folded.find('\n', start)) != std::string::npos; start = end + 1) {
        EXPECT_LE(end - start, 78u);
        // A folded line must go on with a blank. Were the line feed the last character, the index
        // would equal the size and give a null character, so the check would fail without reading
        // past the end.
        EXPECT_EQ(folded[end + 1], ' ');
    }
    EXPECT_EQ(unfoldHeader(folded), field);
    EXPECT_EQ(foldHeaderLine("Subject: short"), "Subject: short");
    // At 103 characters with its only blank after the colon, this is expected back whole: 78 is a
    // goal, not a hard limit.
    std::string unbreakable = "X: " + std::string(100, 'a');
    EXPECT_EQ(foldHeaderLine(unbreakable), unbreakable);
}

// Asking for Latin-1 is only a wish: pure ASCII stays Ascii, and a character outside Latin-1 turns
// the choice back to Utf8.
TEST(Outgoing, ChoosesTheBodyCharset) {
    struct Case {
        const char* body;
        bool latin1Asked;
        BodyCharset charset;
    } cases[] = {
        {"ascii only\n", false, BodyCharset::Ascii},   {"ascii only\n", true, BodyCharset::Ascii},
        {"caf\xC3\xA9\n", false, BodyCharset::Utf8},   {"caf\xC3\xA9\n", true, BodyCharset::Latin1},
        {"\xE2\x82\xAC 5\n", true, BodyCharset::Utf8}, // the euro sign is not in ISO-8859-1
    };
    for (const Case& c : cases)
        EXPECT_EQ(chooseBodyCharset(c.body, c.latin1Asked), c.charset) << c.body;
}

TEST(Outgoing, HeaderLinesForABody) {
    EXPECT_EQ(bodyMimeHeaders(BodyCharset::Ascii), "");
    EXPECT_EQ(bodyMimeHeaders(BodyCharset::Utf8),
              "MIME-Version: 1.0\nContent-Type: text/plain; charset=UTF-8\n"
              "Content-Transfer-Encoding: 8bit\n");
    EXPECT_EQ(bodyMimeHeaders(BodyCharset::Latin1),
              "MIME-Version: 1.0\nContent-Type: text/plain; charset=ISO-8859-1\n"
              "Content-Transfer-Encoding: 8bit\n");
    std::string latin1;
    EXPECT_TRUE(utf8ToLatin1("Gr\xC3\xBC\xC3\x9F"
                             "e",
                             latin1));
    EXPECT_EQ(latin1, "Gr\xFC\xDF"
                      "e");
    // U+20AC has no Latin-1 byte, so the conversion reports failure; what is left in the output
    // string is not checked.
    EXPECT_FALSE(utf8ToLatin1("\xE2\x82\xAC", latin1));
}

} // namespace
