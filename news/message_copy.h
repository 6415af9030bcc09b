#pragma once
#include <cstdio>

#include "store/group_index.h"

class ArticleHeader;

// The text of a news article (while a group is read) or of a message of the current folder.
// Errors are reported by the store; an empty result then.
MessageText openArticleText(const ArticleHeader& article);

// Copies the message into the open output: header, empty line and body, or the body alone.
// False when the message could not be opened.
bool copyMessage(std::FILE* out, const ArticleHeader& article, bool withHeader);

// The file a typed save name stands for: absolute names as they are, others in HOME/news.
std::string saveFilePath(const char* name);

// Appends the message to the named file ("Cannot write file %s" when it cannot be opened).
bool writeMessageToFile(const char* name, const ArticleHeader& article, bool withHeader);

// Appends the message as a record with a blank status letter to a folder of the mail directory.
bool appendMessageToFolder(const char* folder, const ArticleHeader& article);
