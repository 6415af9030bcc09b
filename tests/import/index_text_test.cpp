// The subject and author an index entry gets: decoded, then cut at a character boundary.
#include <gtest/gtest.h>

#include <string>

#include "foundation/utf8.h"
#include "import/importer.h"
#include "import/index_text.h"
#include "import_test_support.h"

using namespace importtest;

namespace {

TEST(IndexText, Subjects) {
    struct Case {
        std::string raw;
        std::string stored;
    } cases[] = {
        // Plain text is normalised exactly as before.
        {"Re: Re: two  words ", "two words"},
        {"   ", "<None>"},
        {std::string(200, 'a'), std::string(127, 'a')},
        // Encoded words, adjacent ones joined; a "Re:" found after decoding.
        {"=?utf-8?q?Gr=C3=BC=C3=9Fe?=", "Gr\xC3\xBC\xC3\x9F"
                                        "e"},
        {"=?UTF-8?Q?Re=3A_caf=C3=A9?=", "caf\xC3\xA9"},
        {"Re: =?iso-8859-1?q?caf=E9?= =?iso-8859-1?q?_au_lait?=", "caf\xC3\xA9 au lait"},
        // Raw UTF-8 stays as it is; raw 8-bit text stays bytes.
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"caf\xE9", "caf\xE9"},
        // A word in an unknown charset is read as well as it can be.
        {"=?x-unknown?q?abc?=", "abc"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(indexSubject(c.raw), c.stored) << c.raw;
}

// 126 ASCII bytes and then two-byte characters: the 127-byte limit falls inside one.
TEST(IndexText, LongDecodedSubjectsAreCutBetweenCharacters) {
    std::string text = std::string(126, 'a') + "\xC3\xA9\xC3\xA9";
    std::string encoded = "=?utf-8?b?";
    static const char* alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (size_t i = 0; i < text.size(); i += 3) {
        uint32_t v = uint32_t(uint8_t(text[i])) << 16;
        if (i + 1 < text.size()) v |= uint32_t(uint8_t(text[i + 1])) << 8;
        if (i + 2 < text.size()) v |= uint8_t(text[i + 2]);
        encoded += alphabet[(v >> 18) & 63];
        encoded += alphabet[(v >> 12) & 63];
        encoded += i + 1 < text.size() ? alphabet[(v >> 6) & 63] : '=';
        encoded += i + 2 < text.size() ? alphabet[v & 63] : '=';
    }
    encoded += "?=";
    EXPECT_EQ(indexSubject(encoded), std::string(126, 'a'));
    std::string raw = std::string(125, 'b') + "\xE2\x82\xAC\xE2\x82\xAC";
    EXPECT_EQ(indexSubject(raw), std::string(125, 'b'));
    // Where the cut leaves a blank last, it goes as a normalised subject's always did.
    EXPECT_EQ(indexSubject(std::string(126, 'c') + " \xC3\xA9" + "x"), std::string(126, 'c'));
}

TEST(IndexText, Authors) {
    struct Case {
        std::string raw;
        std::string stored;
    } cases[] = {
        {"Ann <ann@x.org>", "Ann "},
        {"bob@y.org (Bob)", "Bob"},
        {"averyveryverylongaddress@example.org", "averyveryverylongad"},
        {"=?utf-8?q?J=C3=B6rg?= <j@x.org>", "J\xC3\xB6rg "},
        {"\"=?iso-8859-1?q?Andr=E9?=\" <a@x.org>", "Andr\xC3\xA9"},
        // 18 bytes and a two-byte character: the character does not fit in 19.
        {"=?utf-8?q?" + std::string(18, 'x') + "=C3=A9?= <x@y>", std::string(18, 'x')},
        {"(" + std::string(17, 'y') + "\xE6\x97\xA5)", std::string(17, 'y')},
        {"Caf\xE9 <c@x>", "Caf\xE9 "},
    };
    for (const Case& c : cases) {
        std::string stored = indexAuthor(c.raw);
        EXPECT_EQ(stored, c.stored) << c.raw;
        EXPECT_LE(stored.size(), 19u);
    }
}

TEST(IndexText, ImportedEntriesHoldDecodedText) {
    Store store;
    TempDir input;
    writeFile(input / "news/1",
              message({"From: =?utf-8?q?J=C3=B6rg_M=C3=BCller?= <j@x.org>", "Newsgroups: de.test",
                       "Subject: =?utf-8?q?Gr=C3=BC=C3=9Fe_aus?=\n =?utf-8?q?_K=C3=B6ln?=",
                       "Message-ID: <1@x>"},
                      "Hallo\n"));
    ASSERT_TRUE(store.run({{Kind::News, input / "news/1"}})) << store.error;
    ReadGroup group = readGroup(store.kelp, "de.test");
    ASSERT_TRUE(group.found);
    ASSERT_EQ(group.entries.size(), 1u);
    // A folded field is unfolded before its words are decoded.
    EXPECT_STREQ(group.entries[0]->subject.text(), "Gr\xC3\xBC\xC3\x9F"
                                                   "e aus K\xC3\xB6ln");
    EXPECT_STREQ(group.entries[0]->author.text(), "J\xC3\xB6rg M\xC3\xBCller ");
}

} // namespace
