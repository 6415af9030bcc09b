/*
 * Checks the search's shortcuts and limits: what the fastmap and anchor hold, how start and range
 * bound a search, how a repetition jump rewrites itself, when failure points run out, and how the
 * interrupt hook stops a run. The broadest check compares searches over random patterns and texts
 * with a plain loop over matchPattern. The rewrite test reads compiled code at fixed offsets, so a
 * change in instruction sizes breaks it even when matching stays the same.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "regex/regex_code.h"
#include "tests/regex/pattern_fixture.h"

namespace {

// Bytes come out in ascending order, so an expected map must be written that way too: newline
// (spelled as a backslash and n), digits, capitals, small letters.
std::string mapOf(const TestPattern& pattern) {
    std::string out;
    for (int c = 0; c < 256; ++c)
        if (pattern.map[c]) out += c == '\n' ? std::string("\\n") : std::string(1, char(c));
    return out;
}

TEST(Fastmap, StartCharactersEmptinessAndAnchor) {
    struct Row {
        const char* pattern;
        bool fold;
        const char* map;
        int canBeEmpty;
        int anchor;
    };
    // The map is indexed by translated bytes: folded `Abc` lists only a, while the escaped `\Abc`
    // keeps an A that no folded text byte can equal. `a|$` needs newline in its map because `$`
    // holds just before one, and a search would otherwise skip that position.
    const Row rows[] = {
        {"abc", false, "a", 0, 0},
        {"Abc", true, "a", 0, 0},
        {"\\Abc", true, "A", 0, 0},
        {"x*y", false, "xy", 0, 0},
        {"x*", false, "x", 1, 0},
        {"(cat|dog)s", false, "cd", 0, 0},
        {"[0-3]+x", false, "0123", 0, 0},
        {"^From", false, "F", 0, 1},
        {"\\`x", false, "x", 0, 2},
        {"a|$", false, "\\na", 2, 0},
        {"(a)\\1", false, "a", 0, 0},
        {"\\1", false, "", 1, 0},
        {"\\bq", false, "q", 0, 0},
        {"\\w", false, "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pattern);
        TestPattern pattern(row.pattern, row.fold);
        ASSERT_EQ(pattern.error, nullptr);
        EXPECT_EQ(pattern.buffer.fastmapValid, 1);
        EXPECT_EQ(mapOf(pattern), row.map);
        EXPECT_EQ(pattern.buffer.canBeEmpty, row.canBeEmpty);
        EXPECT_EQ(pattern.buffer.anchor, row.anchor);
    }
}

// `x*` can match nothing, yet canBeEmpty stays 0 here. The field tells something only when
// fastmapValid is 1.
TEST(Fastmap, NotComputedWithoutAFastmap) {
    TestPattern pattern("x*", false, false);
    EXPECT_EQ(pattern.buffer.fastmapValid, 0);
    EXPECT_EQ(pattern.buffer.canBeEmpty, 0);
}

TEST(Search, BackwardAndBoundedRanges) {
    TestPattern pattern("ab");
    const std::string text = "ab ab ab";
    // The text is 8 long, so this walk starts at its very end and moves down; the first hit is the
    // highest start, 6.
    EXPECT_EQ(pattern.search(text, 8, -8), 6);
    EXPECT_EQ(pattern.search(text, 5, -5), 3);
    EXPECT_EQ(pattern.search(text, 2, -2), 0);
    EXPECT_EQ(pattern.search(text, 1, 1), -1); // positions 1 and 2 only
    EXPECT_EQ(pattern.search(text, 1, 2), 3);
    // A range that runs past the text is cut at its end, while a start beyond the end, as in the
    // next line, finds nothing.
    EXPECT_EQ(pattern.search(text, 4, 100), 6);
    EXPECT_EQ(pattern.search(text, 9, 0), -1);
    TestPattern anchored("^ab");
    EXPECT_EQ(anchored.search("xab\nab", 6, -6), 4);
    // Positions 3 down to 0 are tried. The only ab at a line start is at 4, just outside.
    EXPECT_EQ(anchored.search("xab\nab", 3, -3), -1);
    TestPattern textStart("\\`ab");
    EXPECT_EQ(textStart.search("abab", 2, -2), -1); // only position 0 is tried, from start 0
    EXPECT_EQ(textStart.search("abab", 0, 4), 0);
    TestPattern atEnd("b$");
    EXPECT_EQ(atEnd.search("ab\nab", 5, -5), 4);
    TestPattern empty("x*$");
    EXPECT_EQ(empty.search("ab", 2, -2), 2);
}

// Patterns built from a few pieces that exercise every instruction.
std::string randomPattern(std::mt19937& rng) {
    static const char* const atoms[] = {"a",   "b",   "A",   ".",   "[ab]", "[^a]",
                                        "\\w", "\\W", "\\b", "\\B", "\\<",  "\\>",
                                        "_",   " ",   "\\1", "\\`", "\\'"};
    static const char* const operators[] = {"", "", "", "*", "+", "?"};
    std::string out;
    int pieces = 1 + int(rng() % 5);
    int open = 0;
    for (int i = 0; i < pieces; ++i) {
        switch (rng() % 8) {
        case 0:
            out += '(';
            ++open;
            continue;
        case 1:
            // A closing parenthesis is written only while a group is open; otherwise the piece
            // becomes an atom. It may follow the opening one directly, so empty groups do occur.
            if (open > 0) {
                out += ')';
                --open;
                out += operators[rng() % 6];
                continue;
            }
            break;
        case 2:
            // Keeps a bar from standing first in the pattern or in a group, or right after another
            // bar. The branch to its right can still turn out empty, as in `a|` at the end.
            if (!out.empty() && out.back() != '(' && out.back() != '|') {
                out += '|';
                continue;
            }
            break;
        default:
            break;
        }
        out += atoms[rng() % (sizeof atoms / sizeof atoms[0])];
        out += operators[rng() % 6];
    }
    while (open-- > 0)
        out += ')';
    // The circumflex binds to the first alternative only: `a|b` becomes `^a|b`.
    if (rng() % 6 == 0) out = "^" + out;
    if (rng() % 6 == 0) out += '$';
    return out;
}

std::string randomText(std::mt19937& rng) {
    // An array of single characters has no terminating NUL, so sizeof is the number of choices.
    // The underscore, blank and newline let the word and line tests both hold and fail.
    static const char alphabet[] = {'a', 'b', 'A', '_', ' ', '\n'};
    std::string out;
    int length = int(rng() % 12);
    for (int i = 0; i < length; ++i)
        out += alphabet[rng() % sizeof alphabet];
    return out;
}

// The fastmap and the anchor only skip positions that cannot match: a search with them finds
// what a plain walk over matchPattern finds, in both directions and from any start.
TEST(Search, FastmapNeverChangesTheResult) {
    // The standard fixes this generator's output for a given seed, and the helpers take plain
    // remainders of it, so a failing round comes up again in the next run. One more or one fewer
    // draw anywhere changes all the cases after it.
    std::mt19937 rng(12345);
    int compiled = 0;
    int matched = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string source = randomPattern(rng);
        bool fold = rng() % 2;
        TestPattern fast(source, fold, true);
        TestPattern plain(source, fold, false);
        ASSERT_EQ(fast.error == nullptr, plain.error == nullptr) << source;
        // Some random patterns are not valid. They are left out once both compiles agree that they
        // fail.
        if (fast.error) continue;
        ++compiled;
        for (int t = 0; t < 4; ++t) {
            std::string text = randomText(rng);
            int size = int(text.size());
            int start = int(rng() % (size + 1));
            // Runs from -(size + 1) to size + 1, so a range can overshoot either end of the text:
            // for size 3 it lies between -4 and 4.
            int range = int(rng() % (2 * size + 3)) - size - 1;
            int expected = -1;
            // Models the search's contract: both ends of the range are tried, clipped to 0 and the
            // text length, and a range of 0 tries just the start.
            for (int pos = start; range >= 0 ? pos <= std::min(size, start + range)
                                             : pos >= std::max(0, start + range);
                 pos += range >= 0 ? 1 : -1) {
                if (plain.match(text, pos) >= 0) {
                    expected = pos;
                    break;
                }
            }
            // A pattern tied to the start of the text is tried only when the search itself starts
            // at 0. A backward search that would reach 0 from further on gives -1, which the loop
            // above does not know. The plain pattern is held to the same value, so the rule does
            // not depend on the fastmap.
            if (fast.buffer.anchor == 2)
                expected = start == 0 && plain.match(text, 0) >= 0 ? 0 : -1;
            SCOPED_TRACE("pattern " + source + " text \"" + text + "\" start " +
                         std::to_string(start) + " range " + std::to_string(range));
            ASSERT_EQ(fast.search(text, start, range), expected);
            ASSERT_EQ(plain.search(text, start, range), expected);
            matched += expected >= 0;
        }
    }
    // Without these floors the test could pass after skipping nearly every pattern or finding
    // hardly any match.
    EXPECT_GT(compiled, 10000);
    EXPECT_GT(matched, 10000);
}

// The runs are far longer than the number of failure points the next test shows to be available.
// They match only because a loop whose next character cannot start another pass reuses one point
// instead of adding one per letter.
TEST(Repetition, SimpleLoopsKeepOneFailurePoint) {
    const std::string run(100000, 'a');
    TestPattern letters("a*b");
    EXPECT_EQ(letters.search(run + "b"), 0);
    TestPattern digits("[0-9]+x");
    EXPECT_EQ(digits.search("n " + std::string(100000, '7') + "x"), 2);
    TestPattern word("\\w+ ");
    EXPECT_EQ(word.search(run + " "), 0);
    TestPattern trailing("ba*");
    Registers registers;
    EXPECT_EQ(trailing.search("b" + run, &registers), 0);
    EXPECT_EQ(registers.end[0], 100001);
}

TEST(Repetition, OverlappingLoopsRunOutOfFailurePoints) {
    // a*a keeps a failure point per pass: 4100 fit, the 4101st does not.
    TestPattern overlap("a*a");
    // One point is kept before each pass and one more for the attempt that finds no letter left,
    // so 4099 letters need 4100. At 4100 letters the result is -2, distinct from the -1 of no
    // match, even though a match exists.
    EXPECT_EQ(overlap.search(std::string(4099, 'a')), 0);
    EXPECT_EQ(overlap.search(std::string(4100, 'a')), -2);
    EXPECT_EQ(overlap.match(std::string(4100, 'a'), 0), -2);
    TestPattern alternation("(a|b)*c");
    EXPECT_EQ(alternation.search(std::string(5000, 'a') + "c"), -2);
}

int opcodeAfterRun(const char* source, const std::string& text, int at) {
    TestPattern pattern(source);
    // The ASSERT macros return without a value and cannot be used in a function that returns one,
    // so these checks report and carry on.
    EXPECT_EQ(pattern.error, nullptr);
    // Shows that the offset points at the repetition jump before the search rewrites it; a wrong
    // offset would be caught here.
    EXPECT_EQ(pattern.buffer.code[at], OP_REPEAT_JUMP);
    pattern.search(text);
    return pattern.buffer.code[at];
}

TEST(Repetition, RewriteOnFirstRun) {
    // Cfailure_jump, body, then the repetition jump.
    EXPECT_EQ(opcodeAfterRun("a*b", "aab", 5), OP_UPDATE_FAILURE_JUMP);
    EXPECT_EQ(opcodeAfterRun("a*a", "aa", 5), OP_JUMP);
    EXPECT_EQ(opcodeAfterRun("a*", "aa", 5), OP_UPDATE_FAILURE_JUMP);
    EXPECT_EQ(opcodeAfterRun("a*\\b", "aa", 5), OP_JUMP);
    EXPECT_EQ(opcodeAfterRun("a*$", "aa", 5), OP_UPDATE_FAILURE_JUMP);
    EXPECT_EQ(opcodeAfterRun("[0-9]+x", "1x", 39), OP_UPDATE_FAILURE_JUMP);
    EXPECT_EQ(opcodeAfterRun("(a)*\\1", "aa", 9), OP_JUMP);
    EXPECT_EQ(opcodeAfterRun("(ab|c)*d", "abd", 3 + 2 + 3 + 4 + 3 + 2 + 2), OP_JUMP);
}

// Leftmost-first with backtracking into shorter passes, which the rewrite must not lose.
TEST(Repetition, RewriteKeepsEveryMatch) {
    struct Row {
        const char* pattern;
        const char* text;
        int position;
    };
    // Several rows match only if the loop can give letters back. `a*\B` on "aa" takes both, finds
    // a word boundary at the end and must return to one; `(a+)\1` on "aaaa" must shrink its group
    // from four letters to two; `` a*\` `` must go back to none.
    const Row rows[] = {
        {"a*\\B", "aa", 0},   {"[a ]*\\<b", "a b", 0}, {"(a+)\\1", "aaaa", 0},
        {"a*\\`", "aa", 0},   {"x*\\<y", "xxy", -1},   {"[^b]*(^b)", "x\nb", 0},
        {"\\w+\\'", "ab", 0}, {"a+a$", "aaa", 0},      {"a*ab", "aaab", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pattern);
        TestPattern pattern(row.pattern);
        EXPECT_EQ(pattern.search(row.text), row.position);
    }
}

// Context for countCalls. The hook asks to stop on the first call past the limit, so a limit of 10
// means the 11th call ends the run.
struct Budget {
    int calls = 0;
    int limit = 0;
};

bool countCalls(void* context) {
    Budget* budget = static_cast<Budget*>(context);
    return ++budget->calls > budget->limit;
}

TEST(Interrupt, HookStopsExponentialBacktracking) {
    TestPattern exponential("(a|a)*b");
    Budget budget;
    budget.limit = 10;
    exponential.buffer.interruptHook = countCalls;
    exponential.buffer.interruptContext = &budget;
    // Each a can be taken by either branch, so the 40 letters before the c give 2^40 ways to fail
    // from position 0. The hook is what makes this test end.
    const std::string text = std::string(40, 'a') + "cb";
    EXPECT_EQ(exponential.search(text), MATCH_INTERRUPTED);
    EXPECT_EQ(budget.calls, 11);
    // Resets the count in place; the buffer goes on pointing at this same object.
    budget = Budget{};
    budget.limit = 10;
    EXPECT_EQ(exponential.match(text, 0), MATCH_INTERRUPTED);
}

TEST(Interrupt, HookStopsQuadraticRetries) {
    // Every start position runs the loop to the end of the text and fails there.
    TestPattern retries("[ab]*[cd]");
    Budget budget;
    budget.limit = 3;
    retries.buffer.interruptHook = countCalls;
    retries.buffer.interruptContext = &budget;
    // No single attempt is exponential here, but each a is a possible start, so the fastmap skips
    // nothing and the retries add up to about 2 * 10^10 steps.
    EXPECT_EQ(retries.search(std::string(200000, 'a')), MATCH_INTERRUPTED);
}

TEST(Interrupt, HookThatNeverStopsChangesNothing) {
    TestPattern exponential("(a|a)*b");
    Budget budget;
    budget.limit = 1 << 30;
    exponential.buffer.interruptHook = countCalls;
    exponential.buffer.interruptContext = &budget;
    // Twelve letters give 4096 paths, few enough to finish and enough for the hook to be called.
    // The match is the lone b at 13, after the c at 12.
    EXPECT_EQ(exponential.search(std::string(12, 'a') + "cb"), 13);
    EXPECT_GT(budget.calls, 0);
    EXPECT_EQ(exponential.search(std::string(12, 'a') + "b"), 0);
}

} // namespace
