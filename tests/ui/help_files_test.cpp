// The help files shipped with the program fit the help viewer: 78 columns of plain text.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {
TEST(HelpFilesTest, PlainTextThatFitsTheViewer) {
    for (const char* name : {"kelp.hlp", "mail.hlp"}) {
        std::ifstream in(std::string(KELP_SOURCE_DIR) + "/data/help/" + name, std::ios::binary);
        ASSERT_TRUE(in) << name;
        std::string line;
        int number = 0;
        while (std::getline(in, line)) {
            ++number;
            EXPECT_LE(line.size(), 78u) << name << ":" << number;
            for (unsigned char c : line)
                EXPECT_TRUE(c >= 32 && c < 127) << name << ":" << number;
        }
        EXPECT_GT(number, 50) << name;
    }
}
} // namespace
