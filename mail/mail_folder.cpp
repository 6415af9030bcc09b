/*
 * Reads a folder file into counted header rows and keeps letter changes in memory until the folder
 * is closed. The marking methods all go through setStatus, which checks the row and raises
 * modified_; closing relies on that flag to decide whether the file must be rewritten. loadFolder
 * empties the folder first, so one object can be loaded again and again.
 */
#include "mail/mail_folder.h"

#include <algorithm>
#include <vector>

#include "foundation/text_util.h"
#include "mail/folder_records.h"
#include "replies/record_file.h"
#include "store/article_header.h"
#include "store/user_profile.h"

namespace {

// The list's display bits for a mail row: every message starts its own thread.
constexpr uint8_t threadStartFlag = 1;
constexpr uint8_t firstSubjectFlag = 2;

const NewsgroupList& noGroups() {
    static const NewsgroupList groups;
    return groups;
}

} // namespace

LoadedFolder::~LoadedFolder() {
    clear();
}

void LoadedFolder::clear() {
    // Gives back the reference appendRow took for each row; a header someone else still holds a
    // reference to outlives the folder.
    for (ArticleHeader* header : rows_)
        header->release();
    rows_.clear();
    modified_ = false;
    listedEnd_ = loadedSize_ = 0;
}

bool LoadedFolder::hasDeleted() const {
    for (const ArticleHeader* header : rows_)
        if (header->status == 'D') return true;
    return false;
}

void LoadedFolder::setStatus(int row, char status) {
    if (row < 0 || row >= count()) return;
    ArticleHeader& header = message(row);
    // Setting the letter a row already has must not raise modified_, or closing would rewrite the
    // file for nothing.
    if (header.status == status) return;
    header.status = status;
    modified_ = true;
}

void LoadedFolder::markRead(int row) {
    if (row < 0 || row >= count()) return;
    char status = message(row).status;
    // Without this test, reading a message marked "D" to its end would turn it into "R", and the
    // rewrite would keep it.
    if (status != 'D' && status != 'A') setStatus(row, 'R');
}

void LoadedFolder::markDeleted(int row) {
    setStatus(row, 'D');
}

void LoadedFolder::markUnread(int row) {
    setStatus(row, ' ');
}

// The row takes its counted reference before the unique_ptr lets go; from then on clear() is what
// ends the folder's hold on the header.
void LoadedFolder::appendRow(std::unique_ptr<ArticleHeader> header) {
    header->threadFlags = threadStartFlag | firstSubjectFlag;
    header->addRef();
    rows_.push_back(header.release());
}

bool LoadedFolder::appendRecord(std::unique_ptr<ArticleHeader> header, int64_t recordEnd) {
    // With both ends at 500, a header at offset 500 whose record ends at 620 is taken and both
    // become 620. One at 560 is refused, as is any when damage left listedEnd_ short of
    // loadedSize_.
    if (header->offset != listedEnd_ || listedEnd_ != loadedSize_ || recordEnd <= listedEnd_)
        return false;
    appendRow(std::move(header));
    listedEnd_ = loadedSize_ = recordEnd;
    return true;
}

bool loadFolder(LoadedFolder& folder, const FolderFile& file) {
    folder.clear();
    folder.file_ = file;
    FileHandle in(std::fopen(file.path().c_str(), "rb"));
    if (!in) return false;
    int64_t size = fileSize(in.get());
    int64_t arrival = arrivalTime(in.get());
    // A damaged record (a bad length, one running past the end, a text that is no message)
    // ends what the rewrite copies as rows; the records found after it are listed too.
    FolderRecordWalk walk(in.get(), size);
    int64_t offset;
    int32_t length;
    while (walk.next(offset, length)) {
        std::unique_ptr<ArticleHeader> header =
            parseHeader(in.get(), noGroups(), arrival, FieldLength::Whole);
        if (!header) {
            walk.damaged();
            continue;
        }
        header->offset = offset;
        // Loading alone can make the folder modified: "N" has to become "O" in the file even if
        // the user changes nothing.
        if (header->status == 'N') folder.modified_ = true;
        folder.appendRow(std::move(header));
    }
    folder.listedEnd_ = walk.firstDamage() < 0 ? size : walk.firstDamage();
    folder.loadedSize_ = size;
    return true;
}

bool isUnread(const ArticleHeader& header) {
    return header.status == ' ' || header.status == 'N' || header.status == 'O';
}

bool showsRecipientColumn(const FolderFile& file, const UserProfile& profile) {
    if (file.isReplyFile || file.directory == profile.repliesDir) return true;
    for (const Setting* sent : {&profile.sentMail, &profile.sentNews})
        if (*sent && equalsIgnoreCase(file.name.c_str(), (*sent)->c_str())) return true;
    return false;
}
