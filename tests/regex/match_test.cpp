/*
 * Runs a table of patterns through a whole-text search and checks the position returned and the
 * registers filled in, then checks exact-position matching, a hand-made translation table, and a
 * buffer that is compiled into again. Each row runs with and without a fastmap, so its expected
 * result must not depend on that shortcut. Registers are compared as text built by describe, in
 * which groups that took no part vanish. The syntax is set by a call of its own before a compile;
 * tests that compile a second time into a TestPattern's buffer rely on the call its constructor
 * made.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/regex/pattern_fixture.h"

namespace {

// "n:start-end" for every register that took part in the match.
std::string describe(const Registers& registers) {
    std::string out;
    for (int n = 0; n < REGISTER_PAIRS; ++n) {
        // A pair is skipped only when both ends are negative. A register with just one end set
        // still shows, for instance as "1:3--1", and fails the comparison.
        if (registers.start[n] < 0 && registers.end[n] < 0) continue;
        if (!out.empty()) out += ' ';
        out += std::to_string(n) + ':' + std::to_string(registers.start[n]) + '-' +
               std::to_string(registers.end[n]);
    }
    return out;
}

struct Case {
    const char* pattern;
    std::string text;
    bool fold;
    int position;          // what a whole-text search returns
    const char* registers; // after a match
};

// The back-reference names the ninth group, so the text has to end in a second i; the same text
// ending in j fails. Defined ahead of the table because the rows keep its c_str(), and objects in
// one file are initialised in the order they are defined.
const std::string tenGroups = "(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)\\9";

// A group inside a repetition reports its last pass: `(ab)*` on "ababx" leaves group 1 at 2-4. In
// `x(a|ab)*c` on "xababc" each pass first takes the a alone, gets stuck at the b and backs up to
// ab, so group 1 ends as 3-5. A position equal to the text length is tried too, which is how `a|$`
// finds 1-1 in "b".
const Case cases[] = {
    // Ordinary characters, the full stop, the empty pattern.
    {"abc", "xxabcx", false, 2, "0:2-5"},
    {"a.c", "a\nc abc", false, 4, "0:4-7"},
    {".", "\n", false, -1, ""},
    {"", "", false, 0, "0:0-0"},
    {"", "abc", false, 0, "0:0-0"},
    {"abc", "ab", false, -1, ""},
    // Sets.
    {"[]a]", "x]", false, 1, "0:1-2"},
    {"[a-]", "x-", false, 1, "0:1-2"},
    {"[^a]", "a\n", false, 1, "0:1-2"},
    {"[c-a]", "abc", false, -1, ""},
    {"[a-c-e]", "-", false, 0, "0:0-1"},
    {"[a-c-e]", "d", false, -1, ""},
    {"[\\]", "a\\", false, 1, "0:1-2"},
    {"[^]a]+", "]a bc", false, 2, "0:2-5"},
    {"[0-9]+", "ab 123 4", false, 3, "0:3-6"},
    // Line and text tests.
    {"^ab", "xab\nab", false, 4, "0:4-6"},
    {"ab$", "ab\nx", false, 0, "0:0-2"},
    {"ab$", "abx", false, -1, ""},
    {"^x|y$", "ax\ny", false, 3, "0:3-4"},
    {"^x|y$", "ay\nx", false, 1, "0:1-2"},
    {"(^a)", "ba\na", false, 3, "0:3-4 1:3-4"},
    {"(a$)", "aa\n", false, 1, "0:1-2 1:1-2"},
    {"a|$", "b", false, 1, "0:1-1"},
    {"$", "", false, 0, "0:0-0"},
    {"\\`a", "ba\na", false, -1, ""},
    {"\\`a", "ab", false, 0, "0:0-1"},
    {"a\\'", "a\na", false, 2, "0:2-3"},
    // Repetition: longest first, a second operator repeats the first repetition.
    {"ab*c", "ac abbbc", false, 0, "0:0-2"},
    {"ab+c", "ac abbbc", false, 3, "0:3-8"},
    {"ab?c", "abbc ac", false, 5, "0:5-7"},
    {"a**", "aaa", false, 0, "0:0-3"},
    {"a+?", "aaa", false, 0, "0:0-3"},
    {"a*", "baa", false, 0, "0:0-0"},
    {"(ab)*", "ababx", false, 0, "0:0-4 1:2-4"},
    {"(a*)+b", "b", false, 0, "0:0-1 1:0-0"},
    {"(a*)*b", "aab", false, 0, "0:0-3 1:2-2"},
    {"(a|b)*c", "abbac", false, 0, "0:0-5 1:3-4"},
    {"x(a|ab)*c", "xababc", false, 0, "0:0-6 1:3-5"},
    // Alternation: leftmost alternative first, empty alternatives match empty.
    {"cat|dog", "hotdog", false, 3, "0:3-6"},
    {"a|", "b", false, 0, "0:0-0"},
    {"|a", "a", false, 0, "0:0-0"},
    {"(a|b|c)+", "xcab", false, 1, "0:1-4 1:3-4"},
    {"(a|ab)(c|bcd)(d*)", "abcd", false, 0, "0:0-4 1:0-1 2:1-4 3:4-4"},
    {"(a)|b", "b", false, 0, "0:0-1"},
    // Groups past the ninth group but record nothing.
    {tenGroups.c_str(), "abcdefghiji", false, 0,
     "0:0-11 1:0-1 2:1-2 3:2-3 4:3-4 5:4-5 6:5-6 7:6-7 8:7-8 9:8-9"},
    {tenGroups.c_str(), "abcdefghijj", false, -1, ""},
    // Back-references.
    {"(a+)b\\1", "aabaa", false, 0, "0:0-5 1:0-2"},
    {"(a+)b\\1", "aaba", false, 1, "0:1-4 1:1-2"},
    {"\\1(a)", "aa", false, -1, ""},
    {"(a)|\\1b", "b", false, -1, ""},
    {"(\\w+) \\1", "is the the end", false, 3, "0:3-10 1:3-6"},
    {"(a)\\1", "aA", true, 0, "0:0-2 1:0-1"},
    {"(a)\\1", "aA", false, -1, ""},
    // Word tests; the underscore is not a word character.
    {"\\bfoo", "foo", false, 0, "0:0-3"},
    {"\\Bfoo", "foo", false, -1, ""},
    {"\\Boo", "foo", false, 1, "0:1-3"},
    {"\\w+", "__ab", false, 2, "0:2-4"},
    {"\\W", "ab_", false, 2, "0:2-3"},
    {"\\bb", "_b", false, 1, "0:1-2"},
    {"a\\b", "a_", false, 0, "0:0-1"},
    {"\\b", "", false, 0, "0:0-0"},
    {"\\B", "", false, -1, ""},
    {"\\B", "ab", false, 1, "0:1-1"},
    {"\\<the\\>", "other the", false, 6, "0:6-9"},
    {"x\\>", "xy x", false, 3, "0:3-4"},
    // Escaped operators are ordinary.
    {"\\.", "a.", false, 1, "0:1-2"},
    {"\\*a", "*a", false, 0, "0:0-2"},
    {"a\\|b", "a|b", false, 0, "0:0-3"},
    {"\\(", "(", false, 0, "0:0-1"},
    // Case folding through the translate table.
    {"hello", "say HELLO", true, 4, "0:4-9"},
    {"hello", "say HELLO", false, -1, ""},
    {"HeLLo", "say hello", true, 4, "0:4-9"},
    {"[A-C]+", "xbAc", true, 1, "0:1-4"},
    {"[A-C]+", "xbAc", false, 2, "0:2-3"},
    {"\\Hello", "HELLO hello Hello", true, -1, ""},
    {"[^a]", "A", true, -1, ""},
    {"\\w", "_A", true, 1, "0:1-2"},
};

TEST(Match, TableOfPatterns) {
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("pattern ") + c.pattern + " text \"" + c.text + "\"" +
                     (c.fold ? " folded" : ""));
        for (bool withFastmap : {true, false}) {
            TestPattern pattern(c.pattern, c.fold, withFastmap);
            // An ASSERT leaves the whole test, so one pattern that does not compile also hides the
            // rows after it.
            ASSERT_EQ(pattern.error, nullptr);
            Registers registers;
            int found = pattern.search(c.text, &registers);
            EXPECT_EQ(found, c.position);
            // A wrong position has been reported by the line above; registers mean something only
            // when a match was both found and expected.
            if (found >= 0 && c.position >= 0) {
                EXPECT_EQ(describe(registers), c.registers);
            }
        }
    }
}

// The result is the length matched from that very position, with no searching ahead: 3 from
// position 1, but -1 from position 0, where the a stands. Positions outside the text, 5 and -1 for
// a text of four, count as no match.
TEST(Match, MatchPatternGivesLengthAtExactPosition) {
    TestPattern pattern("b+");
    EXPECT_EQ(pattern.match("abbb", 0), -1);
    EXPECT_EQ(pattern.match("abbb", 1), 3);
    EXPECT_EQ(pattern.match("abbb", 2), 2);
    EXPECT_EQ(pattern.match("abbb", 5), -1);
    EXPECT_EQ(pattern.match("abbb", -1), -1);
}

TEST(Match, WordTestsLookAtUntranslatedText) {
    // A table that turns every letter into a non-word byte: the class test follows the
    // translation, the position tests do not.
    unsigned char table[256];
    for (int i = 0; i < 256; ++i)
        table[i] = static_cast<unsigned char>(i);
    // Only x changes; the other entries map to themselves. `\W` sees the hyphen and matches at 1.
    // `\b` sees the raw letters a and x, finds no boundary between them, and first holds at 3,
    // after the blank. Had it read translated text, the second search would give 1.
    table['x'] = '-';
    setSyntax(PROGRAM_SYNTAX);
    PatternBuffer buffer;
    buffer.translate = table;
    ASSERT_EQ(compilePattern("\\W", 2, &buffer), nullptr);
    EXPECT_EQ(searchPattern(&buffer, "ax", 2, 0, 2, nullptr), 1);
    ASSERT_EQ(compilePattern("\\bx", 3, &buffer), nullptr);
    EXPECT_EQ(searchPattern(&buffer, "ax x", 4, 0, 4, nullptr), 3);
}

TEST(Match, BufferIsReusedForTheNextPattern) {
    TestPattern pattern("^abc");
    EXPECT_EQ(pattern.buffer.anchor, 1);
    // The map left by `^abc` holds only a. A search that still used it would skip the c at 2, so
    // compiling must mark the map as stale.
    ASSERT_EQ(compilePattern("b|c", 3, &pattern.buffer), nullptr);
    EXPECT_EQ(pattern.buffer.fastmapValid, 0);
    EXPECT_EQ(pattern.search("xxc"), 2); // the fastmap is rebuilt by the search
    EXPECT_EQ(pattern.buffer.fastmapValid, 1);
    EXPECT_EQ(pattern.buffer.anchor, 0);
}

TEST(Match, FailedCompileLeavesNothingToRun) {
    TestPattern pattern("abc");
    // The unclosed group makes the compile fail. The old program would have matched "abc" at 0, so
    // the -1 results below show that none of it is left to run.
    ASSERT_NE(compilePattern("ab(", 3, &pattern.buffer), nullptr);
    EXPECT_EQ(pattern.buffer.used, 0);
    EXPECT_EQ(pattern.search("abc"), -1);
    EXPECT_EQ(pattern.match("abc", 0), -1);
}

} // namespace
