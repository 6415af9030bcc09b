// Address fields between the wire and the editor.
#include <gtest/gtest.h>

#include <string>

#include "mime/address_text.h"
#include "mime/header_text.h"

namespace {

// Text that needs no change must come back identical, even when it does not parse as an address
// list. The raw UTF-8 name is tried for decoding only, since encoding has to change it.
TEST(AddressText, AsciiAndUnencodedTextStayByteForByte) {
    const char* texts[] = {"test@example.org (Test User)", "Ann <ann@example.org>, bob@x.org",
                           "broken <<<", "", "J\xC3\xB6rg <j@x.org>"};
    for (const char* text : texts)
        EXPECT_EQ(decodeAddressList(text), text) << text;
    for (const char* text :
         {"test@example.org (Test User)", "Ann <ann@example.org>, bob@x.org", "broken <<<", ""})
        EXPECT_EQ(encodeAddressList(text), text) << text;
}

// The names become UTF-8 whatever their charset was: the ISO-8859-1 byte E9 turns into C3 A9. The
// addresses in angle brackets stay as they are.
TEST(AddressText, DecodedNamesKeepTheirAddresses) {
    struct Case {
        const char* raw;
        const char* decoded;
    } cases[] = {
        {"=?UTF-8?Q?J=C3=B6rg?= <j@x.org>", "J\xC3\xB6rg <j@x.org>"},
        // A comma inside an encoded name must not split the address when it is parsed again.
        {"=?utf-8?q?M=C3=BCller=2C_Hans?= <h@x.org>, ann@x.org",
         "\"M\xC3\xBCller, Hans\" <h@x.org>, ann@x.org"},
        {"=?iso-8859-1?q?Andr=E9?= <a@x.org>", "Andr\xC3\xA9 <a@x.org>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decodeAddressList(c.raw), c.decoded) << c.raw;
}

// The encoded form is not compared, only that it is pure ASCII and decodes to the expected list.
// The encoder stays free in how it splits and encodes the words.
TEST(AddressText, EncodedListsAreAsciiAndDecodeBack) {
    struct Case {
        const char* list;
        // Differs from list only where a comment is turned into a display name.
        const char* back;
    } cases[] = {
        {"J\xC3\xB6rg M\xC3\xBCller <j@x.org>", "J\xC3\xB6rg M\xC3\xBCller <j@x.org>"},
        {"\"M\xC3\xBCller, Hans\" <h@x.org>, ann@x.org",
         "\"M\xC3\xBCller, Hans\" <h@x.org>, ann@x.org"},
        // A name given as a comment becomes the display name.
        {"test@example.org (J\xC3\xB6rg)", "J\xC3\xB6rg <test@example.org>"},
        {"Gr\xC3\xBC\xC3\x9F"
         "e <g@x.org>, \xE6\x97\xA5\xE6\x9C\xAC <n@x.jp>",
         "Gr\xC3\xBC\xC3\x9F"
         "e <g@x.org>, \xE6\x97\xA5\xE6\x9C\xAC <n@x.jp>"},
    };
    for (const Case& c : cases) {
        std::string encoded = encodeAddressList(c.list);
        // The cast matters where char is signed: a byte such as C3 would be negative there and
        // pass the comparison.
        for (char ch : encoded)
            ASSERT_LT(uint8_t(ch), 0x80) << encoded;
        EXPECT_EQ(decodeAddressList(encoded), c.back) << encoded;
    }
}

// A line break inside an address field would let the rest of the text begin a header line of its
// own, here a Bcc. Encoding has to drop a raw CR and LF, and decoding must not produce a line feed
// from the escapes =0D=0A.
TEST(AddressText, LineBreaksNeverSurvive) {
    std::string encoded = encodeAddressList("J\xC3\xB6rg <j@x.org>\r\nBcc: evil@x.org");
    EXPECT_EQ(encoded.find('\n'), std::string::npos);
    EXPECT_EQ(encoded.find('\r'), std::string::npos);
    EXPECT_EQ(decodeAddressList("=?utf-8?q?a=0D=0ABcc:_e@x?= <a@x.org>").find('\n'),
              std::string::npos);
}

} // namespace
