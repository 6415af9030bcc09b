/*
 * Checks the exact column layout of folder and message rows by comparing each result with text
 * padded by hand.
 */
#include <gtest/gtest.h>

#include "mail/folder_row_text.h"
#include "store/article_header.h"

TEST(FolderRowText, RowsAndTitles) {
    EXPECT_EQ(folderRowText("INBOX", 12), "INBOX" + std::string(29, ' ') + "  12");
    // A zero count is left out altogether, so the row ends after the 34-character name column.
    EXPECT_EQ(folderRowText("empty", 0), "empty" + std::string(29, ' '));
    // Names are cut at 34 characters and the count is right-aligned in four.
    EXPECT_EQ(folderRowText(std::string(40, 'n'), 3), std::string(34, 'n') + "   3");

    std::string folder = folderListTitle(40), reply = replyListTitle(40);
    EXPECT_EQ(folder, " Folder" + std::string(24, ' ') + "Messages ");
    EXPECT_EQ(reply, " Reply" + std::string(25, ' ') + "Messages ");
    EXPECT_EQ(folder.size(), 40u);
    EXPECT_EQ(reply.size(), 40u);
    EXPECT_EQ(recipientListTitle(),
              " Subject" + std::string(42, ' ') + " To" + std::string(24, ' ') + " ");
}

TEST(FolderRowText, RecipientColumn) {
    ArticleHeader header;
    header.subject = SharedString("A subject");
    header.status = 'R';
    header.newsgroups.assign("comp.test");
    std::string row = recipientRowText(header, '|', nullptr);
    EXPECT_EQ(row, "A subject" + std::string(40, ' ') + "|comp.test" + std::string(15, ' ') + "|R");
    header.to.assign("ann@x.org, a very long list of further addresses");
    row = recipientRowText(header, '|', nullptr);
    EXPECT_EQ(row.substr(50, 25), "ann@x.org, a very long l|");
    // Subject 49, bar, recipient 24, bar and status letter make 76.
    EXPECT_EQ(row.size(), 49u + 1 + 24 + 1 + 1);

    uint8_t map[128];
    for (int i = 0; i < 128; ++i)
        map[i] = uint8_t(0x80 + i);
    // The map is indexed by byte minus 0x80, so E9 uses entry 105; the plain letters pass
    // unchanged.
    map[0xE9 - 0x80] = 0x82;
    header.subject = SharedString("caf\xe9");
    EXPECT_EQ(recipientRowText(header, '|', map).substr(0, 4), "caf\x82");
}
