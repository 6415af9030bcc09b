#pragma once
#include <cstdint>
#include <string>

#include "ui/display_text.h"

class ArticleHeader;

// Row and title texts of the folder list, the reply list and the message lists.

// "%-34.34s%4u" with the name and count, or the name alone when the count is 0.
std::string folderRowText(const std::string& name, unsigned count);
// " Folder" / " Reply", "Messages" right-aligned, a blank: exactly insideWidth characters.
std::string folderListTitle(int insideWidth);
std::string replyListTitle(int insideWidth);
// The message list's title when it shows the To column.
std::string recipientListTitle();

// A message row with the To column: the subject shortened to 49, the To value (else the
// Newsgroups value, else nothing) in 24, each through the map (null: none), the separators and
// the status letter. Without the To column a message row is the article list's row.
std::string recipientRowText(const ArticleHeader& header, char separator, const uint8_t* map);
// The same row as UTF-8 by display width when the subject or the recipient is UTF-8 (a control
// character of the recipient shows as a blank); otherwise recipientRowText's bytes.
DisplayText recipientRowDisplay(const ArticleHeader& header, char separator, const uint8_t* map);
