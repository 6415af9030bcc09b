#include "mail/folder_records.h"

#include <algorithm>
#include <vector>

#include "format/message_record.h"
#include "replies/record_file.h"

namespace {

// Whether bytes begin like a header field: a name of printable characters and a colon.
bool looksLikeField(const unsigned char* bytes, size_t size) {
    for (size_t i = 0; i < size && i < 80; ++i) {
        if (bytes[i] == ':') return i > 0;
        if (bytes[i] <= ' ' || bytes[i] > '~') return false;
    }
    return false;
}

// The length of a record whose length field lies at offset and that fits in the file, or 0.
int32_t fittingRecordAt(std::FILE* in, int64_t offset, int64_t size) {
    int32_t length;
    if (offset + 4 <= size && std::fseek(in, long(offset), SEEK_SET) == 0 &&
        readLength(in, length) && length > 0 && offset + 4 + length <= size)
        return length;
    return 0;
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
            if (next == size || fittingRecordAt(in, next, size) > 0) return at;
        }
    }
    return -1;
}

} // namespace

void FolderRecordWalk::noteDamage(int64_t at) {
    if (firstDamage_ < 0) firstDamage_ = at;
}

void FolderRecordWalk::damaged() {
    if (last_ < 0) return;
    noteDamage(last_);
    offset_ = nextRecordStart(in_, last_ + 1, size_);
    last_ = -1;
}

bool FolderRecordWalk::next(int64_t& offset, int32_t& length) {
    while (offset_ >= 0 && offset_ < size_) {
        length = fittingRecordAt(in_, offset_, size_);
        if (length > 0) {
            offset = last_ = offset_;
            offset_ += 4 + int64_t(length);
            // fittingRecordAt left the file at the record's text.
            return true;
        }
        noteDamage(offset_);
        offset_ = nextRecordStart(in_, offset_ + 1, size_);
    }
    last_ = -1;
    return false;
}
