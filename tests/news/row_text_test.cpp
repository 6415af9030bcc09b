/*
 * Checks how a subject, an author, thread flags and a status letter become a list row of 76 cells:
 * 55 for the subject, 18 for the author, one for the status and a separator after each of the
 * first two. The byte rules come first, then the UTF-8 versions, which must keep the same layout
 * counted in display cells. articleRowDisplay chooses between the two by what its fields hold.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "news/row_text.h"
#include "ui/glyphs.h"
#include "ui/utf8.h"

namespace {

TEST(ShortenSubject, Cases) {
    // 70 characters whose last two words take 7 (the blank between them included).
    std::string twoWords = std::string(63, 'a');
    twoWords[40] = ' ';
    twoWords[62] = ' ';
    twoWords += "abc def";
    ASSERT_EQ(twoWords.size(), 70u);
    // The tail starts after the earliest blank within the last 26 characters, here the one at 62,
    // so it is "abc def" and not just "def". Dots and tail take 10 of the 55, which leaves 45 for
    // the head.
    std::string shortened = shortenSubject(twoWords.c_str(), 55);
    EXPECT_EQ(shortened, twoWords.substr(0, 45) + "..." + "abc def");
    EXPECT_EQ(shortened.size(), 55u);

    std::string exact(55, 'e');
    EXPECT_EQ(shortenSubject(exact.c_str(), 55), exact);

    // No blank among the last 26 characters: cut at the middle mark.
    std::string noBlank(70, 'x');
    for (int i = 0; i < 70; ++i)
        noBlank[size_t(i)] = char('a' + i % 26);
    // This blank lies in the head and does not move the cut. The dots leave 52 of the 55, split
    // evenly into characters 0 to 25 and 44 to 69.
    noBlank[20] = ' ';
    EXPECT_EQ(shortenSubject(noBlank.c_str(), 55),
              noBlank.substr(0, 26) + "..." + noBlank.substr(44));

    EXPECT_EQ(shortenSubject("short", 54), "short");
}

// Without firstSubject the column begins with '>', even when threadStart is set. A dot replaces
// the text when firstSubject comes without threadStart, or when subjectSeen comes without
// firstSubject.
TEST(ArticleRowText, ThreadMarks) {
    const char sep = '|';
    struct Case {
        uint8_t flags;
        std::string subjectColumn;
    } cases[] = {
        {threadStart | firstSubject, "Printer help"},
        {firstSubject, "."},
        {firstSubject | subjectSeen, "."},
        {0, ">New subject"},
        {subjectSeen, ">."},
        {threadStart, ">New subject"},
    };
    for (const Case& c : cases) {
        const char* subject = c.subjectColumn == ">New subject" ? "New subject" : "Printer help";
        std::string row = articleRowText(subject, "Joe User", c.flags, ' ', sep, nullptr);
        ASSERT_EQ(row.size(), 76u);
        std::string column = row.substr(0, 55);
        while (!column.empty() && column.back() == ' ')
            column.pop_back();
        EXPECT_EQ(column, c.subjectColumn) << int(c.flags);
        EXPECT_EQ(row.substr(55), "|Joe User          | ");
    }
}

TEST(ArticleRowText, ColumnsAreCutAndStatusShown) {
    std::string longSubject(80, 's');
    std::string row = articleRowText(longSubject.c_str(), "A very long author name here",
                                     threadStart | firstSubject, 'R', char(0xB3), nullptr);
    ASSERT_EQ(row.size(), 76u);
    // With no blank to cut at, 26 letters stand before the dots. The author column starts at 56,
    // after the separator, and is cut at 18 without dots.
    EXPECT_EQ(row.substr(26, 3), "...");
    EXPECT_EQ(uint8_t(row[55]), 0xB3);
    EXPECT_EQ(row.substr(56, 18), "A very long author");
    EXPECT_EQ(row[75], 'R');
}

TEST(ArticleRowText, CharacterMapAppliesToBothColumns) {
    uint8_t map[128];
    for (int i = 0; i < 128; ++i)
        map[i] = uint8_t(0x80 + i);
    // The map is indexed by the byte less 0x80, so ASCII has no entry. Only 0xFC is changed here,
    // and it stands at 2 in the subject and at 57, the author's second byte.
    map[0xFC - 0x80] = 0x81;
    std::string off =
        articleRowText("gr\xFC\xDF", "M\xFCller", threadStart | firstSubject, ' ', '|', nullptr);
    EXPECT_EQ(uint8_t(off[57]), 0xFC);
    std::string on =
        articleRowText("gr\xFC\xDF", "M\xFCller", threadStart | firstSubject, ' ', '|', map);
    EXPECT_EQ(uint8_t(on[2]), 0x81);
    EXPECT_EQ(uint8_t(on[57]), 0x81);
}

} // namespace

namespace {
// On random ASCII subjects the cell rule is the byte rule.
TEST(ShortenUtf8Subject, AgreesWithTheByteRuleOnAscii) {
    // The fixed seed lets a failing subject come up again on the next run. Lengths of 0 to 89
    // against widths of 10 to 69 cover both subjects that fit and ones that are cut.
    std::srand(99);
    for (int round = 0; round < 2000; ++round) {
        std::string subject;
        int length = std::rand() % 90;
        for (int i = 0; i < length; ++i)
            subject += std::rand() % 5 == 0 ? ' ' : char('a' + std::rand() % 26);
        int width = 10 + std::rand() % 60;
        EXPECT_EQ(shortenUtf8Subject(subject, width), shortenSubject(subject.c_str(), width))
            << subject << " / " << width;
    }
}

TEST(ShortenUtf8Subject, CutsByCellsNeverInsideACharacter) {
    std::string han;
    for (int i = 0; i < 40; ++i)
        han += "\xE4\xB8\xAD";
    for (int width : {54, 55}) {
        // Each character takes two cells and the dots three, so a cut subject has an odd width: 55
        // can be filled, but 54 can only reach 53. Hence the lower bound of one cell less.
        std::string shortened = shortenUtf8Subject(han, width);
        EXPECT_TRUE(isValidUtf8(shortened));
        EXPECT_LE(utf8Width(shortened), width);
        EXPECT_GE(utf8Width(shortened), width - 1);
        EXPECT_NE(shortened.find("..."), std::string::npos);
    }
    std::string accents = "Gr\xC3\xBC\xC3\x9F"
                          "e aus Malm\xC3\xB6";
    EXPECT_EQ(shortenUtf8Subject(accents, 55), accents);
}

// Plain ASCII does not count, as it reads the same either way. 0xE9 could also begin a longer
// UTF-8 character, but unlike the cut author name, "caf\xE9" holds no complete one before it.
// utf8Field drops the cut byte.
TEST(ArticleRowDisplay, WhatCountsAsUtf8) {
    EXPECT_TRUE(isUtf8Text("Malm\xC3\xB6"));
    EXPECT_TRUE(isUtf8Text("M\xC3\xBCller-L\xC3")); // cut at a byte length
    EXPECT_FALSE(isUtf8Text("caf\xE9"));            // ISO 8859-1, even at the end
    EXPECT_FALSE(isUtf8Text("caf\xE9s"));
    EXPECT_FALSE(isUtf8Text("plain"));
    EXPECT_EQ(utf8Field("M\xC3\xBCller-L\xC3", nullptr), "M\xC3\xBCller-L");
}

TEST(ArticleRowDisplay, EightBitRowsAreTheBytesOfArticleRowText) {
    const uint8_t* map = nullptr;
    const char* subjects[] = {"Printer help", "caf\xE9 au lait", "\xC4\xB3 looks like UTF-8", ""};
    for (const char* subject : subjects) {
        DisplayText row =
            articleRowDisplay(subject, "Joe", firstSubject | threadStart, 'R', '|', map);
        std::string expected =
            articleRowText(subject, "Joe", firstSubject | threadStart, 'R', '|', map);
        if (std::string(subject).find('\xC4') != std::string::npos) {
            // Valid UTF-8 is shown as UTF-8.
            EXPECT_EQ(row.kind, TextKind::Utf8);
            continue;
        }
        EXPECT_EQ(row.kind, TextKind::PcBytes) << subject;
        EXPECT_EQ(row.bytes, expected) << subject;
    }
}

TEST(ArticleRowDisplay, Utf8ColumnsAreCutAndPaddedByDisplayWidth) {
    struct Case {
        const char* subject;
        const char* author;
    };
    std::string han, grin;
    for (int i = 0; i < 40; ++i)
        han += "\xE6\x97\xA5";
    for (int i = 0; i < 30; ++i)
        grin += "\xF0\x9F\x98\x80";
    // The cases keep pointers into han and grin, so both strings must be complete before this and
    // stay unchanged after it.
    const Case cases[] = {
        {"Gr\xC3\xBC\xC3\x9F"
         "e aus Malm\xC3\xB6",
         "J\xC3\xBCrgen M\xC3\xBCller-L\xC3\xBC"
         "denscheid"},
        {han.c_str(), "\xE5\xB1\xB1\xE7\x94\xB0\xE5\xA4\xAA\xE9\x83\x8E\xE3\x81\x95\xE3\x82\x93"},
        {grin.c_str(), "Emoji \xF0\x9F\x98\x80 Fan"},
        {"plain subject", "Ren\xC3\xA9"},
        {"8-bit caf\xE9", "Ren\xC3\xA9"},
    };
    for (const Case& c : cases) {
        // The three sets give the subject itself, '>' before it, which leaves 54 cells for the
        // text, and ">." alone.
        for (uint8_t flags :
             {uint8_t(firstSubject | threadStart), uint8_t(0), uint8_t(subjectSeen)}) {
            DisplayText row = articleRowDisplay(c.subject, c.author, flags, 'R', '|', nullptr);
            ASSERT_EQ(row.kind, TextKind::Utf8) << c.subject;
            ASSERT_TRUE(isValidUtf8(row.bytes));
            EXPECT_EQ(utf8Width(row.bytes), 76) << row.bytes;
            // The separators stand in the cells of the 8-bit row.
            size_t cut = utf8CutPoint(row.bytes, 55);
            // utf8CutPoint turns a cell count into a byte offset, since wide or accented text puts
            // the separator beyond byte 55.
            EXPECT_EQ(row.bytes[cut], '|') << row.bytes;
            size_t second = utf8CutPoint(row.bytes, 74);
            EXPECT_EQ(row.bytes.substr(second), "|R") << row.bytes;
        }
    }
    // An 8-bit field beside a UTF-8 one keeps the glyphs the 8-bit row gives it.
    DisplayText mixed = articleRowDisplay("8-bit caf\xE9", "Ren\xC3\xA9",
                                          firstSubject | threadStart, ' ', '|', nullptr);
    std::string glyph;
    appendUtf8(glyph, pcGlyph(0xE9));
    EXPECT_EQ(mixed.bytes.substr(0, 9 + glyph.size()), "8-bit caf" + glyph);
}

// Index entries written before subjects were decoded hold encoded words; a reply prefix inside
// them is taken off once decoded, as a plain one was when the entry was written.
TEST(ListSubjectText, ReplyPrefixFoundAfterDecoding) {
    // The prefix is taken off in either case and repeatedly, with the blanks after it, but only at
    // the start and only with its colon. ISO 8859-1 words come out as UTF-8.
    struct Case {
        const char* stored;
        const char* shown;
    } cases[] = {
        {"=?utf-8?q?Re=3A_Gr=C3=BC=C3=9Fe?=", "Gr\xC3\xBC\xC3\x9F"
                                              "e"},
        {"=?iso-8859-1?q?RE=3A_Re=3A__caf=E9?=", "caf\xC3\xA9"},
        {"=?utf-8?q?Re=3A?=", ""},
        {"=?utf-8?q?Regarding_x?=", "Regarding x"},
        {"=?utf-8?q?caf=C3=A9_=28Re=3A_old=29?=", "caf\xC3\xA9 (Re: old)"},
        {"plain subject", "plain subject"},
        {"Re: kept as stored", "Re: kept as stored"}, // a stored subject is normalised already
    };
    for (const Case& c : cases)
        EXPECT_EQ(listSubjectText(c.stored), c.shown) << c.stored;
    // The row decodes the stored form by itself. The seven bytes of the word are followed by
    // padding, so nothing of the prefix is left.
    DisplayText row = articleRowDisplay("=?utf-8?q?Re=3A_Gr=C3=BC=C3=9Fe?=", "a",
                                        firstSubject | threadStart, ' ', '|', nullptr);
    EXPECT_EQ(row.bytes.substr(0, 8), "Gr\xC3\xBC\xC3\x9F"
                                      "e ");
}
} // namespace
