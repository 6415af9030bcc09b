#include <gtest/gtest.h>

#include <regex.h>

#include <random>
#include <string>

#include "tests/regex/pattern_fixture.h"

namespace {

// Patterns where this engine and POSIX extended expressions agree on where the first match
// begins: no back-references, no empty alternatives, no newlines in the text. (POSIX picks the
// longest match there and this engine the first in its order, so only the start is compared.)
std::string randomPattern(std::mt19937& rng, int depth = 0) {
    static const char* const atoms[] = {"a", "b", "c", ".", "[ab]", "[^a]", "[a-c]", "[]b]"};
    static const char* const operators[] = {"", "", "*", "+", "?"};
    std::string out;
    int pieces = 1 + int(rng() % 4);
    for (int i = 0; i < pieces; ++i) {
        if (depth < 2 && rng() % 6 == 0)
            out += "(" + randomPattern(rng, depth + 1) + ")";
        else
            out += atoms[rng() % (sizeof atoms / sizeof atoms[0])];
        out += operators[rng() % 5];
    }
    if (rng() % 4 == 0) out += "|" + randomPattern(rng, depth + 1);
    return out;
}

std::string randomText(std::mt19937& rng) {
    std::string out;
    int length = int(rng() % 16);
    for (int i = 0; i < length; ++i)
        out += "abcd"[rng() % 4];
    return out;
}

// Random nested loops can backtrack exponentially; such cases are stopped and left out.
bool tooLong(void* context) {
    return ++*static_cast<int*>(context) > 20;
}

TEST(Reference, FirstMatchStartAgreesWithPosixExtended) {
    std::mt19937 rng(777);
    int compared = 0;
    int interrupted = 0;
    for (int round = 0; round < 5000; ++round) {
        std::string source = randomPattern(rng);
        if (rng() % 4 == 0) source = "^" + source;
        if (rng() % 4 == 0) source += "$";
        bool fold = rng() % 3 == 0;
        regex_t posix;
        int flags = REG_EXTENDED | (fold ? REG_ICASE : 0);
        ASSERT_EQ(regcomp(&posix, source.c_str(), flags), 0) << source;
        TestPattern pattern(source, fold);
        ASSERT_EQ(pattern.error, nullptr) << source;
        int hookCalls = 0;
        pattern.buffer.interruptHook = tooLong;
        pattern.buffer.interruptContext = &hookCalls;
        for (int t = 0; t < 8; ++t) {
            std::string text = randomText(rng);
            if (fold)
                for (char& c : text)
                    if (rng() % 2) c = char(c - 'a' + 'A');
            regmatch_t found;
            int expected = regexec(&posix, text.c_str(), 1, &found, 0) == 0 ? found.rm_so : -1;
            Registers registers;
            hookCalls = 0;
            int position = pattern.search(text, &registers);
            if (position == MATCH_INTERRUPTED) {
                ++interrupted;
                continue;
            }
            ASSERT_EQ(position, expected) << "pattern " << source << " text " << text;
            if (position >= 0) {
                // Whatever it matched must itself be a whole match for POSIX.
                std::string piece =
                    text.substr(registers.start[0], registers.end[0] - registers.start[0]);
                std::string whole = "^(" + source + ")$";
                regex_t anchored;
                ASSERT_EQ(regcomp(&anchored, whole.c_str(), flags), 0);
                if (source[0] != '^' && source.back() != '$') {
                    EXPECT_EQ(regexec(&anchored, piece.c_str(), 0, nullptr, 0), 0)
                        << "pattern " << source << " text " << text << " piece " << piece;
                }
                regfree(&anchored);
            }
            ++compared;
        }
        regfree(&posix);
    }
    EXPECT_GT(compared, 39000);
    EXPECT_LT(interrupted, 1000);
}

} // namespace
