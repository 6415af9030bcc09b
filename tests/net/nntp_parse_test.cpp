/*
 * Feeds single lines of NNTP answers to the two parsers and checks both the verdict and the values
 * taken out. parseGroupRange reads the numbers of a group answer, parseOverviewLine the article
 * number and Message-ID of an overview line. Values are compared only for rows that must parse.
 */
#include "net/nntp_parse.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The order is count, low, high, with blanks and zeros in front allowed. UINT64_MAX still fits;
// one more must be refused rather than wrap to 0.
TEST(NntpParse, GroupRanges) {
    struct Case {
        std::string text;
        bool ok;
        uint64_t count, low, high;
    } cases[] = {
        {"3 1 3 test.one", true, 3, 1, 3},
        {"0 0000000001 0000000000 empty", true, 0, 1, 0}, // an empty group: low above high
        {"  12   5   99 g", true, 12, 5, 99},
        {"18446744073709551615 1 2 g", true, UINT64_MAX, 1, 2},
        {"18446744073709551616 1 2 g", false, 0, 0, 0}, // does not fit
        {"3 1", false, 0, 0, 0},
        {"x 1 3 g", false, 0, 0, 0},
        {"", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        NntpGroupRange range;
        EXPECT_EQ(parseGroupRange(c.text, range), c.ok) << c.text;
        if (!c.ok) continue;
        EXPECT_EQ(range.count, c.count) << c.text;
        EXPECT_EQ(range.low, c.low) << c.text;
        EXPECT_EQ(range.high, c.high) << c.text;
    }
}

// Fields are split by tabs and the Message-ID is the fifth. A line may stop before it and still
// parse, as row 9 does with an empty id, but the number must be there with a tab right behind it:
// "10" and "11 s" fail.
TEST(NntpParse, OverviewLines) {
    struct Case {
        std::string line;
        bool ok;
        uint64_t number;
        std::string messageId;
    } cases[] = {
        {"7\tSubject\tA <a@b>\tMon, 1 Jan 2006\t<id@x>\t<ref@x>\t120\t4", true, 7, "<id@x>"},
        {"8\t\t\t\t<empty-fields@x>", true, 8, "<empty-fields@x>"},
        {"9\ts\tf\td", true, 9, ""}, // ends before the Message-ID
        {"10", false, 0, ""},
        {"\ts\tf\td\t<id@x>", false, 0, ""},
        {"11 s\tf", false, 0, ""},
    };
    for (const Case& c : cases) {
        uint64_t number = 0;
        std::string_view id;
        EXPECT_EQ(parseOverviewLine(c.line, number, id), c.ok) << c.line;
        if (!c.ok) continue;
        EXPECT_EQ(number, c.number) << c.line;
        EXPECT_EQ(id, c.messageId) << c.line;
    }
}

} // namespace
