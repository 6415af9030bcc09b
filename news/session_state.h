#pragma once
#include <cstdint>
#include <string>

class ArticleHeader;
class UserGroup;
class FolderEntry; // the mail side's folder record

// The state of the reading session that the screens share: what is being read, the names the
// save forms offer again, and the search patterns.
struct SessionState {
    // The group being read; null while mail is read, which sends message texts to the folder.
    UserGroup* currentGroup = nullptr;
    // The article under the list cursor or in the pager.
    ArticleHeader* currentArticle = nullptr;
    // The mail folder being read and the path of its file (set by the mail screens).
    FolderEntry* currentFolder = nullptr;
    std::string currentFolderPath;
    bool folderModified = false;

    // Drawn between the columns of list rows; the -c option replaces it.
    char columnSeparator = char(0xB3);

    // Last answers of the save forms, offered again: the Save/Write file name (at most 79
    // characters), the folder name of "Save to folder" (at most 12) and of "Save thread to
    // folder" (at most 12).
    char saveFileName[80] = "";
    char folderName[13] = "";
    char threadFolderName[13] = "";

    // The search state; the compiled patterns belong to the search module, which keeps them
    // behind this slot for the whole run.
    struct SearchSlot {
        char groupPatternText[80] = "";
        char articlePatternText[80] = "";
        int16_t searchScope = 0;
        uint8_t matchCase = 0;
        void* compiled = nullptr;
    } search;
};

extern SessionState session;
