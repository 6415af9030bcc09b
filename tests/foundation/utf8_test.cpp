// UTF-8 checks and cuts, as tables of cases.
#include <gtest/gtest.h>

#include "foundation/utf8.h"

namespace {

TEST(Utf8, ValidityTable) {
    struct Case {
        const char* bytes;
        bool valid;
    } cases[] = {
        {"plain", true},
        {"Malm\xC3\xB6", true},
        {"\xE2\x82\xAC", true},
        {"\xF0\x9F\x98\x80", true},
        // Ill-formed: a lone lead byte, a cut sequence, overlong forms, a surrogate, beyond
        // U+10FFFF, a stray continuation byte, Latin-1.
        {"\xC3", false},
        {"\xE2\x82", false},
        {"\xC0\xAF", false},
        {"\xE0\x80\xAF", false},
        {"\xED\xA0\x80", false},
        {"\xF4\x90\x80\x80", false},
        {"\x80", false},
        {"caf\xE9", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isValidUtf8(c.bytes), c.valid) << c.bytes;
}

TEST(Utf8, CutsAtCharacterBoundaries) {
    struct Case {
        const char* text;
        size_t limit;
        size_t cut;
    } cases[] = {
        {"abc", 5, 3},
        {"abc", 2, 2},
        {"a\xC3\xB6", 2, 1}, // inside the two-byte character
        {"a\xC3\xB6", 3, 3}, // right after it
        {"\xE2\x82\xAC\xE2\x82\xAC", 4, 3},
        {"\xE2\x82\xAC", 1, 0},
        {"\xF0\x9F\x98\x80x", 3, 0},
        {"\xF0\x9F\x98\x80x", 4, 4},
        {"caf\xE9s", 4, 4}, // 8-bit text is cut by bytes
    };
    for (const Case& c : cases)
        EXPECT_EQ(utf8CutLength(c.text, c.limit), c.cut) << c.text << " " << c.limit;
}

TEST(Utf8, RepairReplacesEachBadByte) {
    EXPECT_EQ(repairUtf8("a\xFF"
                         "b\xC3"),
              "a\xEF\xBF\xBD"
              "b\xEF\xBF\xBD");
    EXPECT_EQ(repairUtf8("ok \xC3\xA9"), "ok \xC3\xA9");
}

} // namespace
