#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Mail folders on disk: each folder is one file of records in the mail directory (a 32-bit
// little-endian length, then the message).

enum class InboxState { noMail = 0, mail = 1, newMail = 2 };

// Walks INBOX in the mail directory as its list does: new mail when a message has the letter
// "N", mail when at least one message could be read, else no mail.
InboxState checkInbox(const std::string& mailDir);
// "You have new mail", "You have mail", or nothing.
std::string mailNoticeText(InboxState state);

// The number of messages the folder's list shows.
int countMessages(const std::string& path);

// The folder names of a directory for the folder list: names beginning with "." are left out,
// the rest sorted ignoring letter case. False when the directory cannot be read.
bool listFolderNames(const std::string& directory, std::vector<std::string>& names);

// Where a folder's file lies. A reply file (in the replies directory) is rewritten with its
// headers as they are: its messages carry no status field.
struct FolderFile {
    std::string directory;
    std::string name;
    bool isReplyFile = false;
    std::string path() const { return directory + "/" + name; }
};
