/*
 * Checks the pattern compiler by its error texts, by the exact bytes of the code it produces, and
 * by the position a search finds. A TestPattern compiles on construction and keeps the error and
 * the code buffer for the checks. The syntax word lasts from one call to the next, so the tests
 * that compile under other words put PROGRAM_SYNTAX back at their end.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "regex/regex_code.h"
#include "tests/regex/pattern_fixture.h"

namespace {

const char* const special = "Badly placed special character";
const char* const registerNumber = "Bad match register number";
const char* const hexNumber = "Bad hexadecimal number";
const char* const parenthesis = "Badly placed parenthesis";
const char* const memory = "Out of memory";
const char* const premature = "Regular expression ends prematurely";
const char* const complex = "Regular expression too complex";

std::string repeat(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

struct ErrorCase {
    std::string pattern;
    const char* error; // null: compiles
    int syntax = PROGRAM_SYNTAX;
};

// Several rows stand on both sides of a limit. 99 nested groups compile and 100 do not; 100
// waiting alternatives compile and 101 do not. Closing a group frees its alternatives: 60 inside
// and 60 after it compile, but 60 plus 41 in groups still open make 101. "[a]" takes 33 bytes, so
// 1000 of them need 33001 with the end code, more than 32767, while 16000 letters need 32001.
const ErrorCase errorCases[] = {
    // Misplaced operators.
    {"*a", special},
    {"(+a)", special},
    {"a|?b", special},
    {"a^b", special},
    {"a$b", special},
    {"^*", special},
    {"$a", special},
    {"a$|b", nullptr},
    {"(a$)", nullptr},
    {"(^a)|^b", nullptr},
    // Parentheses.
    {"(a", parenthesis},
    {"a)", parenthesis},
    {"((a)", parenthesis},
    {")", parenthesis},
    {"()", nullptr},
    // Premature ends.
    {"[abc", premature},
    {"[", premature},
    {"[]", premature},
    {"[^", premature},
    {"[^]", premature},
    {"a\\", premature},
    // Registers.
    {"\\0", registerNumber},
    {"(a)\\9", nullptr},
    // Nesting and waiting alternatives.
    {repeat("(", 99) + "a" + repeat(")", 99), nullptr},
    {repeat("(", 100) + "a" + repeat(")", 100), complex},
    {"a" + repeat("|a", 100), nullptr},
    {"a" + repeat("|a", 101), complex},
    {"(" + repeat("a|", 60) + ")" + repeat("a|", 60), nullptr},
    {"(" + repeat("a|", 60) + repeat("(a|", 41) + repeat(")", 42), complex},
    // Code beyond what 16-bit jumps reach.
    {repeat("[a]", 1000), memory},
    {repeat("a", 16000), nullptr},
    // Other option words.
    {"\\xg1", hexNumber, PROGRAM_SYNTAX | SYNTAX_CONTROL_ESCAPES},
    {"\\x4", premature, PROGRAM_SYNTAX | SYNTAX_CONTROL_ESCAPES},
    {"\\x41", nullptr, PROGRAM_SYNTAX | SYNTAX_CONTROL_ESCAPES},
    {"(a)\\v10", registerNumber, PROGRAM_SYNTAX | SYNTAX_CONTROL_ESCAPES},
    {"*a", nullptr, 0},
    {"a^b$c", nullptr, 0},
    {"\\(a", parenthesis, 0},
    {"(a", nullptr, 0},
};

TEST(Compile, ErrorMessages) {
    for (const ErrorCase& c : errorCases) {
        // Cut to 60 characters, since some patterns run to thousands.
        SCOPED_TRACE("pattern " + c.pattern.substr(0, 60) + " syntax " + std::to_string(c.syntax));
        TestPattern pattern(c.pattern, false, true, c.syntax);
        if (c.error)
            EXPECT_STREQ(pattern.error, c.error);
        else
            EXPECT_EQ(pattern.error, nullptr);
    }
    setSyntax(PROGRAM_SYNTAX);
}

TEST(Compile, SetSyntaxReturnsThePreviousWord) {
    // Sets a known start, whatever ran before.
    setSyntax(PROGRAM_SYNTAX);
    EXPECT_EQ(setSyntax(0), PROGRAM_SYNTAX);
    EXPECT_EQ(setSyntax(PROGRAM_SYNTAX), 0);
}

TEST(Compile, FirstCodeIs256Bytes) {
    TestPattern pattern("abc");
    EXPECT_EQ(pattern.buffer.allocated, 256);
    // Two bytes for each letter and one for OP_END: 3 * 2 + 1 = 7. The 200 letters below need 401,
    // so the 256-byte buffer has to grow.
    EXPECT_EQ(pattern.buffer.used, 7);
    ASSERT_EQ(compilePattern(repeat("a", 200).c_str(), 200, &pattern.buffer), nullptr);
    EXPECT_GE(pattern.buffer.allocated, 512);
    EXPECT_EQ(pattern.buffer.used, 401);
}

// Copies the code, as the pattern and its buffer end with this function. EXPECT is used because
// gtest's ASSERT works only in functions that return void.
std::vector<int> codeOf(const std::string& text) {
    TestPattern pattern(text);
    EXPECT_EQ(pattern.error, nullptr);
    return std::vector<int>(pattern.buffer.code.get(),
                            pattern.buffer.code.get() + pattern.buffer.used);
}

// Jump offsets are 16 bits, low byte first, counted from the byte after them. In "a*" 5 leads from
// byte 3 to OP_END at 8, and 0xfff8 is -8, back from 8 to 0. In "a+" the first jump skips the
// failure jump behind it, so one 'a' is required before the loop.
TEST(Compile, ByteCodeLayout) {
    EXPECT_EQ(codeOf("a?"), (std::vector<int>{Cfailure_jump, 2, 0, OP_EXACT, 'a', OP_END}));
    EXPECT_EQ(codeOf("a*"), (std::vector<int>{Cfailure_jump, 5, 0, OP_EXACT, 'a', OP_REPEAT_JUMP,
                                              0xf8, 0xff, OP_END}));
    EXPECT_EQ(codeOf("a+"), (std::vector<int>{OP_DUMMY_FAILURE_JUMP, 3, 0, Cfailure_jump, 5, 0,
                                              OP_EXACT, 'a', OP_REPEAT_JUMP, 0xf8, 0xff, OP_END}));
    EXPECT_EQ(codeOf("a|b"), (std::vector<int>{Cfailure_jump, 5, 0, OP_EXACT, 'a', OP_JUMP, 2, 0,
                                               OP_EXACT, 'b', OP_END}));
    EXPECT_EQ(codeOf("(a)\\1"), (std::vector<int>{OP_REG_START, 1, OP_EXACT, 'a', OP_REG_END, 1,
                                                  OP_MATCH_REG, 1, OP_END}));
    EXPECT_EQ(codeOf("^.$"), (std::vector<int>{OP_LINE_START, OP_ANY, OP_LINE_END, OP_END}));
    EXPECT_EQ(
        codeOf("\\`\\'\\<\\>\\b\\B\\w\\W"),
        (std::vector<int>{OP_TEXT_START, OP_TEXT_END, OP_WORD_START, OP_WORD_END, OP_WORD_BOUND,
                          OP_NOT_WORD_BOUND, OP_WORD_CHAR, OP_NOT_WORD_CHAR, OP_END}));
    std::vector<int> set = codeOf("[a-c]");
    // OP_SET, 32 bytes with one bit for each of the 256 characters, and OP_END.
    ASSERT_EQ(set.size(), 34u);
    EXPECT_EQ(set[0], OP_SET);
    EXPECT_EQ(set[1 + 'a' / 8], 0x0e); // bits 1 to 3 of byte 12: a, b and c
}

TEST(Compile, PatternCharactersAreTranslatedButEscapesAreNot) {
    TestPattern folded("A\\B[X]", true);
    // \B stays a word-position test; check an escaped ordinary capital instead.
    TestPattern escaped("A\\Q", true);
    const unsigned char* code = escaped.buffer.code.get();
    EXPECT_EQ(code[1], 'a');
    EXPECT_EQ(code[3], 'Q');
    // The set follows one letter (2 bytes), \B (1) and OP_SET (1), so its bits start at 4. 'x' is
    // 120, bit 0 of byte 15; the bit of 'X' stays clear.
    EXPECT_EQ(folded.buffer.code[4 + 'x' / 8] & (1 << ('x' % 8)), 1 << ('x' % 8));
    EXPECT_EQ(folded.buffer.code[4 + 'X' / 8] & (1 << ('X' % 8)), 0);
}

TEST(Compile, OtherOptionWords) {
    struct Row {
        int syntax;
        const char* pattern;
        const char* text;
        int position;
    };
    // The same characters change meaning with the word: under 0 the ^ inside "a^b$" is an ordinary
    // character but the final $ still anchors, so the text "a^b" matches and "a^b$" does not. A
    // position of -1 means no match.
    const Row rows[] = {
        {0, "\\(a\\|b\\)c", "xbc", 1},
        {0, "(a|b)", "(a|b)", 0},
        {0, "a^b$", "a^b", 0},
        {0, "a^b$", "a^b$", -1},
        {0, "*a", "b*a", 1},
        {SYNTAX_PLAIN_PARENS | SYNTAX_PLAIN_BAR | SYNTAX_ESCAPED_PLUS_QM, "a+", "aa+", 1},
        {SYNTAX_PLAIN_PARENS | SYNTAX_PLAIN_BAR | SYNTAX_ESCAPED_PLUS_QM, "ba\\+", "baa", 0},
        {PROGRAM_SYNTAX | SYNTAX_NEWLINE_BAR, "x\ny", "ay", 1},
        {PROGRAM_SYNTAX | SYNTAX_CONTROL_ESCAPES, "\\x41\\t", "zA\t", 1},
        {PROGRAM_SYNTAX | SYNTAX_CONTROL_ESCAPES, "(a)\\v01", "aa", 0},
        {PROGRAM_SYNTAX | SYNTAX_NO_WORD_OPERATORS, "\\w", "w", 0},
        {PROGRAM_SYNTAX | SYNTAX_NO_WORD_OPERATORS | SYNTAX_CONTROL_ESCAPES, "\\b", "a\b", 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string("pattern ") + row.pattern);
        TestPattern pattern(row.pattern, false, true, row.syntax);
        ASSERT_EQ(pattern.error, nullptr);
        EXPECT_EQ(pattern.search(row.text), row.position);
    }
    setSyntax(PROGRAM_SYNTAX);
}

} // namespace
