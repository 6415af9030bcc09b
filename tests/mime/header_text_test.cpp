// RFC 2047 header text: decoding table, unfolding, raw 8-bit text and damaged words.
#include <gtest/gtest.h>

#include <string>

#include "mime/header_text.h"
#include "foundation/utf8.h"

namespace {

// Damage at the end of a word costs only the incomplete piece. In "Beaupr=C" the half escape is
// dropped, and in "R3LDvMOfZ" two full groups of four give six bytes while the single Z left over
// gives none.
TEST(HeaderText, DecodesEncodedWords) {
    struct Case {
        const char* raw;
        // Some literals are split before an 'e' because a hex escape takes in every hex digit that
        // follows it: "\x9Fe" would be read as one escape.
        const char* decoded;
    } cases[] = {
        {"plain subject", "plain subject"},
        {"=?utf-8?q?Malm=C3=B6?=", "Malm\xC3\xB6"},
        {"=?UTF-8?B?R3LDvMOfZQ==?=", "Gr\xC3\xBC\xC3\x9F"
                                     "e"},
        {"Essai =?iso-8859-1?Q?accentu=E9?=", "Essai accentu\xC3\xA9"},
        {"=?iso-8859-1?q?a_b?=", "a b"},
        {"=?koi8-r?b?8NLJ18XU?=", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
        // Adjacent words are joined; the blanks between them vanish.
        {"=?utf-8?q?Gr=C3=BC?= =?utf-8?q?=C3=9Fe?=", "Gr\xC3\xBC\xC3\x9F"
                                                     "e"},
        {"=?utf-8?q?a?=\n\t=?utf-8?q?b?=", "ab"},
        // Folded lines are unfolded first.
        {"a long\n subject", "a long subject"},
        {"x =?utf-8?q?=C3=A9?=\r\n y", "x \xC3\xA9 y"},
        // Fields cut short inside an encoded word, as older index entries hold them.
        {"=?utf-8?Q?Antoine_B", "Antoine B"},
        {"=?utf-8?Q?Beaupr=C", "Beaupr"},
        {"=?utf-8?b?SsO2cmc=?", "J\xC3\xB6rg"},
        {"=?utf-8?b?R3LDvMOfZ", "Gr\xC3\xBC\xC3\x9F"},
        // Raw UTF-8 is UTF-8.
        {"Malm\xC3\xB6", "Malm\xC3\xB6"},
    };
    for (const Case& c : cases) {
        DecodedText text = decodeHeaderText(c.raw);
        EXPECT_EQ(text.text, c.decoded) << c.raw;
        // Plain ASCII is reported as Utf8 too.
        EXPECT_EQ(text.form, TextForm::Utf8) << c.raw;
    }
}

// E7 followed by 'o' is not valid UTF-8 and no charset is named, so the bytes are handed back
// unchanged and marked, not converted on a guess.
TEST(HeaderText, RawEightBitTextStaysEightBit) {
    DecodedText text = decodeHeaderText("Fran\xE7ois");
    EXPECT_EQ(text.form, TextForm::EightBit);
    EXPECT_EQ(text.text, "Fran\xE7ois");
}

// No exact text is required for damaged words, only that the result is marked as UTF-8, is not
// empty and holds neither a line break nor a NUL.
TEST(HeaderText, DamagedWordsAreShownAsWellAsTheyCanBe) {
    const char* cases[] = {
        "=?utf-8?q?unterminated",
        "=?utf-8?b?!!!?=",
        "=?utf-8?x?unknown-encoding?=",
        "=??q?no-charset?=",
        "=?no-such-charset?q?abc?=",
        "=?utf-8?b?/w==?=",         // decodes to an invalid byte
        "=?utf-8?q?line=0Abreak?=", // decodes to a line break
        "=?utf-8?q?nul=00byte?=",
        "=?",
        "?=",
        "=?utf-8?b?",
    };
    for (const char* raw : cases) {
        DecodedText text = decodeHeaderText(raw);
        EXPECT_EQ(text.form, TextForm::Utf8) << raw;
        EXPECT_EQ(text.text.find('\n'), std::string::npos) << raw;
        EXPECT_EQ(text.text.find('\0'), std::string::npos) << raw;
        EXPECT_FALSE(text.text.empty()) << raw;
    }
    EXPECT_TRUE(isValidUtf8(decodeHeaderText("=?utf-8?b?/w==?=").text));
}

// Each pair of pieces takes 24 bytes raw and 8 decoded, so 10 MB shrink to about 3.3 MB, just
// above the bound checked below. The plain words between the encoded ones keep them from being
// adjacent, so the blanks stay.
TEST(HeaderText, TenMegabyteLine) {
    std::string raw;
    for (int i = 0; raw.size() < 10u << 20; ++i)
        raw += i % 2 ? "=?utf-8?q?=C3=A9?= " : "word ";
    DecodedText text = decodeHeaderText(raw);
    EXPECT_GT(text.text.size(), 3u << 20);
    EXPECT_EQ(text.text.find("=?"), std::string::npos);
}

// Three things call for decoding: an encoded-word start, a byte above 7F and a line break. The
// last case has both '=' and '?' but not side by side, so it needs none.
TEST(HeaderText, PlainAsciiNeedsNoWork) {
    EXPECT_FALSE(needsHeaderDecoding("Re: meeting notes"));
    EXPECT_TRUE(needsHeaderDecoding("=?utf-8?q?x?="));
    EXPECT_TRUE(needsHeaderDecoding("Malm\xC3\xB6"));
    EXPECT_TRUE(needsHeaderDecoding("folded\n line"));
    EXPECT_FALSE(needsHeaderDecoding("a = b ?"));
}

// The prefix is sought in decoded text only, in any letter case and with its colon. The last case
// is still encoded and gives false, so a caller must decode first.
TEST(HeaderText, ReplyPrefixIsRecognisedAfterDecoding) {
    EXPECT_TRUE(hasReplyPrefix(decodeHeaderText("=?utf-8?q?Re=3A_Gr=C3=BC=C3=9Fe?=").text));
    EXPECT_TRUE(hasReplyPrefix(decodeHeaderText("=?iso-8859-1?b?UkU6IGNhZuk=?=").text));
    EXPECT_TRUE(hasReplyPrefix("re: x"));
    EXPECT_FALSE(hasReplyPrefix("Regarding x"));
    EXPECT_FALSE(hasReplyPrefix("=?utf-8?q?Re=3A_x?="));
}

} // namespace
