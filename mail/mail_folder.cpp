#include "mail/mail_folder.h"

#include <algorithm>
#include <vector>

#include "foundation/text_util.h"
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
    if (header.status == status) return;
    header.status = status;
    modified_ = true;
}

void LoadedFolder::markRead(int row) {
    if (row < 0 || row >= count()) return;
    char status = message(row).status;
    if (status != 'D' && status != 'A') setStatus(row, 'R');
}

void LoadedFolder::markDeleted(int row) {
    setStatus(row, 'D');
}

void LoadedFolder::markUnread(int row) {
    setStatus(row, ' ');
}

void LoadedFolder::appendRow(std::unique_ptr<ArticleHeader> header) {
    header->threadFlags = threadStartFlag | firstSubjectFlag;
    header->addRef();
    rows_.push_back(header.release());
}

bool LoadedFolder::appendRecord(std::unique_ptr<ArticleHeader> header, int64_t recordEnd) {
    if (header->offset != listedEnd_ || listedEnd_ != loadedSize_ || recordEnd <= listedEnd_)
        return false;
    appendRow(std::move(header));
    listedEnd_ = loadedSize_ = recordEnd;
    return true;
}

namespace {

// Whether bytes begin like a header field: a name of printable characters and a colon.
bool looksLikeField(const unsigned char* bytes, size_t size) {
    for (size_t i = 0; i < size && i < 80; ++i) {
        if (bytes[i] == ':') return i > 0;
        if (bytes[i] <= ' ' || bytes[i] > '~') return false;
    }
    return false;
}

// Whether a record whose length field lies at offset fits in the file.
bool plausibleRecordAt(std::FILE* in, int64_t offset, int64_t size) {
    int32_t length;
    return offset + 4 <= size && std::fseek(in, long(offset), SEEK_SET) == 0 &&
           readLength(in, length) && length > 0 && offset + 4 + length <= size;
}

// The first offset from `from` on where a record starts again after a damaged one: its length
// fits, its text begins with a header field, and what follows it is the end of the file or
// another record that fits. -1 when there is none.
int64_t nextRecordStart(std::FILE* in, int64_t from, int64_t size) {
    constexpr size_t window = 1 << 16, overlap = 4 + 80;
    std::vector<unsigned char> bytes(window + overlap);
    for (int64_t base = from; base + 4 < size; base += window) {
        size_t want = size_t(std::min<int64_t>(int64_t(bytes.size()), size - base));
        if (std::fseek(in, long(base), SEEK_SET) != 0 ||
            std::fread(bytes.data(), 1, want, in) != want)
            return -1;
        for (size_t i = 0; i < window && i + 4 < want; ++i) {
            int32_t length = int32_t(decodeRecordLength(&bytes[i]));
            int64_t at = base + int64_t(i);
            if (length <= 0 || at + 4 + length > size ||
                !looksLikeField(&bytes[i + 4], want - i - 4))
                continue;
            int64_t next = at + 4 + length;
            if (next == size || plausibleRecordAt(in, next, size)) return at;
        }
    }
    return -1;
}

} // namespace

bool loadFolder(LoadedFolder& folder, const FolderFile& file) {
    folder.clear();
    folder.file_ = file;
    FileHandle in(std::fopen(file.path().c_str(), "rb"));
    if (!in) return false;
    int64_t size = fileSize(in.get());
    int64_t arrival = arrivalTime(in.get());
    int64_t offset = 0;
    bool damaged = false;
    // A damaged record (a bad length, one running past the end, a text that is no message)
    // ends what the rewrite copies as rows; the records found after it are listed too.
    while (offset < size) {
        int32_t length = 0;
        std::unique_ptr<ArticleHeader> header;
        if (std::fseek(in.get(), long(offset), SEEK_SET) == 0 && readLength(in.get(), length) &&
            length > 0 && offset + 4 + length <= size)
            header = parseHeader(in.get(), noGroups(), arrival, FieldLength::Whole);
        if (!header) {
            if (!damaged) folder.listedEnd_ = offset;
            damaged = true;
            offset = nextRecordStart(in.get(), offset + 1, size);
            if (offset < 0) break;
            continue;
        }
        header->offset = offset;
        if (header->status == 'N') folder.modified_ = true;
        folder.appendRow(std::move(header));
        offset += 4 + int64_t(length);
    }
    if (!damaged) folder.listedEnd_ = offset;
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
