/*
 * Looks at mail folders on disk without loading them: whether INBOX holds mail, how many records a
 * folder has and which folders exist. Both counting functions step through a file with
 * FolderRecordWalk, but only checkInbox parses the headers. Files are opened for each call and
 * nothing about them is cached.
 */
#include "mail/folder_file.h"

#include <dirent.h>

#include <algorithm>
#include <cstdio>

#include "foundation/text_util.h"
#include "mail/folder_records.h"
#include "replies/record_file.h"
#include "store/article_header.h"

namespace {

// Mail needs no expiry rules, so headers are parsed without any groups.
const NewsgroupList& noGroups() {
    static const NewsgroupList groups;
    return groups;
}

// Case is folded first and a shorter name precedes its extensions, so "Mail" comes before
// "mailbox".
bool lessIgnoringCase(const std::string& a, const std::string& b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = (unsigned char)foldCase(a[i]), y = (unsigned char)foldCase(b[i]);
        if (x != y) return x < y;
    }
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b; // names equal but for case keep one fixed order
}

} // namespace

InboxState checkInbox(const std::string& mailDir) {
    FileHandle inbox(std::fopen(joinPath(mailDir, "INBOX").c_str(), "rb"));
    if (!inbox) return InboxState::noMail;
    int64_t size = fileSize(inbox.get());
    int64_t arrival = arrivalTime(inbox.get());
    bool any = false;
    FolderRecordWalk walk(inbox.get(), size);
    int64_t offset;
    int32_t length;
    while (walk.next(offset, length)) {
        std::unique_ptr<ArticleHeader> header = parseHeader(inbox.get(), noGroups(), arrival);
        if (!header) {
            // An unreadable record is reported to the walk and does not count as mail, although
            // countMessages would count it.
            walk.damaged();
            continue;
        }
        // One new message settles the answer, so the rest of the file is not read.
        if (header->status == 'N') return InboxState::newMail;
        any = true;
    }
    return any ? InboxState::mail : InboxState::noMail;
}

std::string mailNoticeText(InboxState state) {
    std::string text;
    if (state != InboxState::noMail) text += "You have ";
    if (state == InboxState::newMail) text += "new ";
    if (state != InboxState::noMail) text += "mail";
    return text;
}

int countMessages(const std::string& path) {
    FileHandle file(std::fopen(path.c_str(), "rb"));
    // A folder that cannot be opened counts as empty.
    if (!file) return 0;
    int64_t size = fileSize(file.get());
    int count = 0;
    FolderRecordWalk walk(file.get(), size);
    int64_t offset;
    int32_t length;
    // As the folder's list counts them: damage hides none of the records after it.
    while (walk.next(offset, length))
        ++count;
    return count;
}

bool listFolderNames(const std::string& directory, std::vector<std::string>& names) {
    // Cleared before opendir, so a caller that goes on after a failure sees an empty list and no
    // stale names.
    names.clear();
    DIR* dir = ::opendir(directory.c_str());
    if (!dir) return false;
    while (dirent* entry = ::readdir(dir))
        if (entry->d_name[0] != '.') names.push_back(entry->d_name);
    ::closedir(dir);
    std::sort(names.begin(), names.end(), lessIgnoringCase);
    return true;
}
