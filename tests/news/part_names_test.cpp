// Names offered for saving a part: what a message suggests never leaves the save directory.
#include <gtest/gtest.h>

#include "news/part_list.h"

namespace {

// Both slash and backslash end a directory part, leading dots and control characters are dropped,
// and a name with nothing left becomes "part-" with the number passed in.
TEST(PartFileName, SuggestedNamesAreReducedToTheirLastComponent) {
    struct Case {
        const char* suggested;
        const char* name;
    } cases[] = {
        {"report.pdf", "report.pdf"},
        {"Gr\xC3\xBC\xC3\x9F"
         "e.txt",
         "Gr\xC3\xBC\xC3\x9F"
         "e.txt"},
        {"../../.bashrc", "bashrc"},
        {"/etc/passwd", "passwd"},
        {"C:\\Windows\\evil.exe", "evil.exe"},
        {"dir/", "part-3"},
        {"..", "part-3"},
        {".", "part-3"},
        {"", "part-3"},
        {"   ", "part-3"},
        {"a\nb\tc\x1B[2J.txt", "abc[2J.txt"},
        {".hidden", "hidden"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(safePartFileName(c.suggested, 3), c.name) << c.suggested;
}

TEST(PartFileName, LongNamesAreCutAtACharacterBoundary) {
    std::string name;
    for (int i = 0; i < 60; ++i)
        name += "\xC3\xA9";
    // The 60 two-byte letters make 120 bytes. A cut at exactly 79 would split one, and an odd size
    // would show it.
    std::string safe = safePartFileName(name, 1);
    EXPECT_LE(safe.size(), 79u);
    EXPECT_EQ(safe.size() % 2, 0u);
}

} // namespace
