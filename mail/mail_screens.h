#pragma once

class FolderEntry;

// The doors into the mail screens: the start screen's notice, INBOX and a folder's list.

// "You have new mail", "You have mail" or nothing at column 45 of row 8 of the whole screen,
// the rest of the row cleared.
void showMailNotice();

// The message list of INBOX in the mail directory.
void openInbox();
// Loads the folder and shows its list (the entry's open); when it closes, the folder is
// rewritten with the letters set while reading, asking first whether the messages marked for
// deletion go. An empty folder shows "Folder is empty"; an empty INBOX starts a new letter.
void openFolder(FolderEntry& entry);
