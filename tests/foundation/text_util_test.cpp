/*
 * Checks the text helpers, mostly through tables of cases: joining lines that end in a backslash,
 * recognising a header field, ASCII-only case folding, joining paths and cutting at a newline. The
 * line-reading cases pass through a temporary file that is read to its end, so each one compares
 * the whole sequence of lines.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "foundation/text_util.h"

namespace {

// Every logical line of `bytes`, read the way the keyword files are read.
std::vector<std::string> logicalLines(const std::string& bytes) {
    std::FILE* file = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    // A stream needs repositioning between writing and reading, and the reading has to start at
    // the first byte.
    std::rewind(file);
    std::vector<std::string> lines;
    // The same string goes to every call, so the expected lists also show that nothing of the
    // previous line stays in it.
    std::string line;
    while (readLogicalLine(file, line))
        lines.push_back(line);
    std::fclose(file);
    return lines;
}

using Lines = std::vector<std::string>;

TEST(ReadLogicalLine, JoinsAndKeepsNewlines) {
    // In the left-over case the second backslash and the first newline are dropped and the bare
    // newline is appended. The result ends in backslash and newline, yet it is returned without
    // another join.
    struct Case {
        const char* what;
        std::string bytes;
        Lines lines;
    } cases[] = {
        {"empty file", "", {}},
        {"plain lines", "a\nb\n", {"a\n", "b\n"}},
        {"last line without newline", "a\nb", {"a\n", "b"}},
        {"backslash joins directly", "sig x\\\ny\n", {"sig xy\n"}},
        {"several joins", "a\\\nb\\\nc\nd\n", {"abc\n", "d\n"}},
        {"backslash not before newline", "a\\b\n", {"a\\b\n"}},
        {"join at end of file", "a\\\n", {"a"}},
        {"empty lines", "\n\n", {"\n", "\n"}},
        // A joined line ending in a backslash of its own does not join a following bare line.
        {"left-over backslash", "a\\\\\n\nb\n", {"a\\\n", "b\n"}},
        {"backslash then CRLF is no join", "a\\\r\nb\n", {"a\\\r\n", "b\n"}},
        {"NUL inside a line", std::string("a\0b\nc\n", 6), {std::string("a\0b\n", 4), "c\n"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(logicalLines(c.bytes), c.lines) << c.what;
}

TEST(ReadLogicalLine, LinesLongerThanOneReadPiece) {
    std::string longLine(5000, 'x');
    EXPECT_EQ(logicalLines(longLine + "\nshort\n"), (Lines{longLine + "\n", "short\n"}));

    // The backslash and the newline fall on either side of a 512-byte boundary.
    std::string head(511, 'h');
    EXPECT_EQ(logicalLines(head + "\\\ntail\n"), (Lines{head + "tail\n"}));
    // With 510 letters the backslash is byte 511 and the newline byte 512, so the pair ends
    // exactly at the boundary.
    std::string joinedHead(510, 'h');
    EXPECT_EQ(logicalLines(joinedHead + "\\\n" + longLine + "\\\nend\n"),
              (Lines{joinedHead + longLine + "end\n"}));
}

TEST(HeaderField, NameColonAndBlank) {
    // The colon must follow the name directly and a space or tab must follow the colon; the end of
    // the text does not count as a blank.
    struct Case {
        const char* line;
        const char* name;
        bool starts;
    } cases[] = {
        {"Subject:\thello", "Subject", true},
        {"subject: hello", "Subject", true},
        {"SUBJECT: hello", "subject", true},
        {"Subject:hello", "Subject", false}, // a letter right after the colon
        {"Subjects: hello", "Subject", false},
        {"Subject", "Subject", false},
        {"Subject:", "Subject", false},
        {"Subj", "Subject", false},
        {"", "Subject", false},
        {"X-Status: R", "X-Status", true},
        {"X-Status:R", "X-Status", false},
        {"Subject :x", "Subject", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isHeaderField(c.line, c.name), c.starts) << '"' << c.line << '"';
}

TEST(TextUtil, CaseFoldingIsAsciiOnly) {
    EXPECT_TRUE(equalsIgnoreCase("Reply-To", "reply-to"));
    EXPECT_FALSE(equalsIgnoreCase("Reply-To", "reply-t"));
    EXPECT_FALSE(equalsIgnoreCase("\xC9t\xE9", "\xE9T\xE9")); // no Latin-1 folding
    EXPECT_TRUE(startsWithIgnoreCase("HEADER-From", "header-"));
    EXPECT_FALSE(startsWithIgnoreCase("head", "header-"));
    EXPECT_TRUE(startsWithIgnoreCase("x", ""));
    // These two characters sit just outside 'A' to 'Z' in ASCII, so a range test that is off by
    // one shows here.
    EXPECT_EQ(foldCase('['), '[');
    EXPECT_EQ(foldCase('@'), '@');
}

TEST(TextUtil, PathsAndNewlines) {
    EXPECT_EQ(joinPath("/k", "active"), "/k/active");
    EXPECT_EQ(joinPath("", "x"), "/x");
    // The first element spells out std::pair so that the list's element type can be deduced; the
    // bare braces then convert to it.
    for (auto [text, cut] : {std::pair{"a\nb\n", "a"}, {"plain", "plain"}, {"\n", ""}}) {
        std::string line = text;
        cutAtNewline(line);
        EXPECT_EQ(line, cut) << text;
    }
}

} // namespace
