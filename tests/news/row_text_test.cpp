#include <gtest/gtest.h>

#include <string>

#include "news/row_text.h"

namespace {

TEST(ShortenSubject, Cases) {
    // 70 characters whose last two words take 7 (the blank between them included).
    std::string twoWords = std::string(63, 'a');
    twoWords[40] = ' ';
    twoWords[62] = ' ';
    twoWords += "abc def";
    ASSERT_EQ(twoWords.size(), 70u);
    std::string shortened = shortenSubject(twoWords.c_str(), 55);
    EXPECT_EQ(shortened, twoWords.substr(0, 45) + "..." + "abc def");
    EXPECT_EQ(shortened.size(), 55u);

    std::string exact(55, 'e');
    EXPECT_EQ(shortenSubject(exact.c_str(), 55), exact);

    // No blank among the last 26 characters: cut at the middle mark.
    std::string noBlank(70, 'x');
    for (int i = 0; i < 70; ++i)
        noBlank[size_t(i)] = char('a' + i % 26);
    noBlank[20] = ' ';
    EXPECT_EQ(shortenSubject(noBlank.c_str(), 55),
              noBlank.substr(0, 26) + "..." + noBlank.substr(44));

    EXPECT_EQ(shortenSubject("short", 54), "short");
}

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
    EXPECT_EQ(row.substr(26, 3), "...");
    EXPECT_EQ(uint8_t(row[55]), 0xB3);
    EXPECT_EQ(row.substr(56, 18), "A very long author");
    EXPECT_EQ(row[75], 'R');
}

TEST(ArticleRowText, CharacterMapAppliesToBothColumns) {
    uint8_t map[128];
    for (int i = 0; i < 128; ++i)
        map[i] = uint8_t(0x80 + i);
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
