/*
 * Shows the mail directory's folders in a list window and acts on the keys pressed there.
 * openFolderList fills an Array with one FolderEntry per file, and FolderListWindow works on that
 * same Array by reference, so deleting and refreshing change the caller's entries.
 * session.currentFolder may point at one of them, which is why it is cleared before an entry is
 * detached and again when the list ends. After entries change, the indicator range is reset before
 * the position is set anew.
 */
#include "mail/folder_list.h"
#include "mail/folder_row_text.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "foundation/text_util.h"
#include "mail/compose_screens.h"
#include "mail/folder_row_text.h"
#include "mail/mail_folder.h"
#include "mail/mail_screens.h"
#include "mail/message_list.h"
#include "news/news_actions.h"
#include "news/session_state.h"
#include "store/error_report.h"
#include "store/user_profile.h"
#include "ui/console.h"
#include "ui/dialogs.h"
#include "ui/help_line.h"
#include "ui/keys.h"

// The entry keeps a pointer to the directory string, not a copy, so that string must outlive it.
// The code here passes theUserProfile->mailDir.
FolderEntry::FolderEntry(const std::string& directory, std::string name)
    : directory_(&directory), name_(std::move(name)) {
    recount();
}

void FolderEntry::recount() {
    count_ = countMessages(file().path());
}

bool FolderEntry::isEqual(const Object& other) const {
    // The cast is unchecked: entries may be compared only with other FolderEntry objects.
    const auto& entry = static_cast<const FolderEntry&>(other);
    return entry.name_ == name_ && entry.directory() == directory();
}

char* FolderEntry::printOn(char* buffer) const {
    std::string row = folderRowText(name_, unsigned(count_));
    // No size is passed in, so the caller's buffer must have room for the row and its ending null.
    std::memcpy(buffer, row.c_str(), row.size() + 1);
    return buffer;
}

FolderFile FolderEntry::file() const {
    return FolderFile{directory(), name_, false};
}

void FolderEntry::open(LoadedFolder& folder, Array& rows) {
    MessageListWindow list(rows, folder, name_);
    list.run();
}

namespace {

int listHeight() {
    // On a screen of 25 lines this gives 23, or 22 with the message line enabled.
    return screenHeight() - 2 - (messageLineEnabled() ? 1 : 0);
}

// Gives the same order as listFolderNames, so entries added by a refresh land where a fresh
// listing would put them.
int byName(const Object* a, const Object* b) {
    const std::string& x = static_cast<const FolderEntry*>(a)->name();
    const std::string& y = static_cast<const FolderEntry*>(b)->name();
    size_t n = std::min(x.size(), y.size());
    for (size_t i = 0; i < n; ++i) {
        int a = (unsigned char)foldCase(x[i]), b = (unsigned char)foldCase(y[i]);
        if (a != b) return a - b;
    }
    if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
    return x.compare(y); // equal but for case: one fixed order
}

// The entries of the mail directory's folders, in name order.
void readEntries(Array& entries) {
    std::vector<std::string> names;
    // After a failure names is empty, so no entries are added and openFolderList goes on to its
    // "No folders available" notice.
    if (!listFolderNames(theUserProfile->mailDir, names)) reportError("Cannot open directory");
    for (std::string& name : names)
        entries.add(*new FolderEntry(theUserProfile->mailDir, std::move(name)));
    entries.sort(byName);
}

} // namespace

FolderListWindow::FolderListWindow(Array& entries)
    : ListWindow(theScreen, 1, 1, screenWidth() / 2, listHeight(), entries), entries_(entries) {
    setTitle(folderListTitle(width()).c_str());
}

FolderEntry* FolderListWindow::currentEntry() const {
    Object& member = currentMember();
    // An empty list yields a null object rather than a null pointer; callers here get nullptr to
    // test instead.
    return isNull(member) ? nullptr : static_cast<FolderEntry*>(&member);
}

// Clamps the index into the list: with three entries, 3 becomes 2 and -1 becomes 0. An empty list
// is left alone, so deleteCurrent sets that position itself.
void FolderListWindow::moveTo(int index) {
    int count = entries_.count();
    if (count == 0) return;
    if (index >= count) index = count - 1;
    if (index < 0) index = 0;
    Iterator* it = entries_.makeIterator();
    for (int i = 0; i < index; ++i)
        it->next();
    setPosition(it, index);
}

void FolderListWindow::deleteCurrent() {
    FolderEntry* entry = currentEntry();
    if (!entry || !askYesNo("Delete folder?")) return;
    std::string path = entry->file().path();
    // The file goes first: if it cannot be removed, the entry stays listed and the session is
    // untouched.
    if (::unlink(path.c_str()) != 0) {
        showError("Cannot delete file %s", path.c_str());
        return;
    }
    // Read before the detach, after which the same index means the following entry. Deleting index
    // 4 of five leaves four, and moveTo settles on 3.
    int index = currentIndex();
    if (session.currentFolder == entry) session.currentFolder = nullptr;
    entries_.detach(*entry);
    resetIndicatorRange();
    moveTo(index);
    if (entries_.count() == 0) setPosition(entries_.makeIterator(), 0);
    redraw();
}

// Brings the entries in line with the directory, keeping the existing objects of folders that are
// still there. If the directory cannot be read, the list stays as it was.
void FolderListWindow::refresh() {
    FolderEntry* current = currentEntry();
    // The name is copied because the current entry may itself be among those detached below.
    std::string currentName = current ? current->name() : std::string();
    std::vector<std::string> names;
    if (!listFolderNames(theUserProfile->mailDir, names)) return;
    // Vanished entries are collected first, since detaching inside the loop would change the count
    // and positions it runs on.
    std::vector<FolderEntry*> gone;
    for (int i = 0; i < entries_.count(); ++i) {
        auto& entry = static_cast<FolderEntry&>(entries_.at(entries_.lowerBound() + i));
        bool present = false;
        for (const std::string& name : names)
            present = present || name == entry.name();
        if (present)
            entry.recount();
        else
            gone.push_back(&entry);
    }
    for (FolderEntry* entry : gone) {
        if (session.currentFolder == entry) session.currentFolder = nullptr;
        entries_.detach(*entry);
    }
    for (std::string& name : names) {
        bool known = false;
        for (int i = 0; i < entries_.count() && !known; ++i)
            known =
                static_cast<FolderEntry&>(entries_.at(entries_.lowerBound() + i)).name() == name;
        // The name is moved from only here, after the comparisons that needed it.
        if (!known) entries_.add(*new FolderEntry(theUserProfile->mailDir, std::move(name)));
    }
    entries_.sort(byName);
    resetIndicatorRange();
    // Looked up after the sort, because the index counts sorted positions. If the folder has
    // disappeared, the first entry becomes current.
    int index = 0;
    for (int i = 0; i < entries_.count(); ++i)
        if (static_cast<FolderEntry&>(entries_.at(entries_.lowerBound() + i)).name() == currentName)
            index = i;
    moveTo(index);
}

void FolderListWindow::run() {
    runKeys("~Space~-List messages  ~Alt-M~-Send mail  ~Alt-R~-List replies", "~Esc~-Exit");
}

void FolderListWindow::runKeys(const char* helpLeft, const char* helpRight) {
    HelpLine help;
    help.display(helpLeft, helpRight);
    show();
    goToFirst();
    for (;;) {
        int key = readKey();
        // takeKey sees every key first; one it accepts never reaches the cases below.
        if (takeKey(key)) continue;
        switch (key) {
        case KEY_ENTER:
        case ' ':
            if (FolderEntry* entry = currentEntry()) {
                openFolder(*entry);
                // Runs after the folder has been left and before the redraw, so changes it makes
                // to the list show at once.
                afterOpen();
                redraw();
            }
            break;
        case KEY_ESC:
            hide();
            return;
        case '!':
            newsActions().runShell();
            break;
        case KEY_ALT_R:
            newsActions().openReplyLists();
            break;
        case KEY_ALT_M:
            composeMail();
            break;
        case KEY_F1:
            newsActions().showNewsHelp();
            break;
        case KEY_DEL:
            deleteCurrent();
            break;
        default:
            // Keys without a case of their own go to the list's general handling.
            handleKey(key);
        }
    }
}

void openFolderList() {
    Array entries(32);
    readEntries(entries);
    if (entries.count() == 0) {
        showNotice("No folders available");
        return;
    }
    // Declared after entries, so it is destroyed before the Array it refers to.
    FolderListWindow list(entries);
    list.run();
    session.currentFolder = nullptr; // the entries go with the list
}
