#include <cstdio>
#include <cstdlib>
#include <vector>

#include "mail/folder_lock.h"
#include "mail/mail_folder.h"
#include "replies/record_file.h"
#include "store/article_header.h"
#include "store/file_rewrite.h"
#include "store/status_marks.h"

namespace {

// Records from offset on, as far as they are whole.
int countRecordsFrom(std::FILE* in, int64_t offset, int64_t size) {
    int count = 0;
    int32_t length;
    while (std::fseek(in, long(offset), SEEK_SET) == 0 && readLength(in, length) && length > 0 &&
           offset + 4 + length <= size) {
        ++count;
        offset += 4 + int64_t(length);
    }
    return count;
}

// Records are copied into memory and reach the new file in large writes: the copy routine
// flushes after every record, which on a file would be one system call per message.
class BatchedOutput {
  public:
    explicit BatchedOutput(std::FILE* target) : target_(target) { reopen(); }
    ~BatchedOutput() { close(); }
    BatchedOutput(const BatchedOutput&) = delete;
    BatchedOutput& operator=(const BatchedOutput&) = delete;

    std::FILE* stream() const { return stream_; }
    // Moves what the stream holds to the target once it is large enough (or always).
    bool drain(bool always) {
        if (!stream_ || std::fflush(stream_) != 0) return false;
        if (!always && size_ < (1 << 20)) return true;
        bool written = std::fwrite(buffer_, 1, size_, target_) == size_;
        close();
        return written && reopen();
    }

  private:
    bool reopen() {
        stream_ = open_memstream(&buffer_, &size_);
        return stream_ != nullptr;
    }
    void close() {
        if (stream_) std::fclose(stream_);
        std::free(buffer_);
        stream_ = nullptr;
        buffer_ = nullptr;
        size_ = 0;
    }
    std::FILE* target_;
    std::FILE* stream_ = nullptr;
    char* buffer_ = nullptr;
    size_t size_ = 0;
};

constexpr int32_t directCopyLength = 1 << 20;

char rewrittenStatus(const FolderFile& file, char status) {
    if (file.isReplyFile) return 0;
    return status == 'N' ? 'O' : status;
}

// Copies the rows' records in list order, with their letters; the number copied, or -1.
int copyRows(const std::vector<ArticleHeader*>& rows, const FolderFile& file, bool dropping,
             std::FILE* in, std::FILE* out) {
    BatchedOutput batch(out);
    if (!batch.stream()) return -1;
    int copied = 0;
    int64_t position = 0;
    for (const ArticleHeader* header : rows) {
        if (dropping && header->status == 'D') continue;
        if (position != header->offset && std::fseek(in, long(header->offset), SEEK_SET) != 0)
            return -1;
        int32_t length;
        if (!readLength(in, length) || length <= 0) return -1;
        // A large record goes straight to the file rather than through memory whole.
        bool direct = length >= directCopyLength;
        if (direct && !batch.drain(true)) return -1;
        if (!copyWithStatus(direct ? out : batch.stream(), in, uint32_t(length),
                            rewrittenStatus(file, header->status)) ||
            !batch.drain(false))
            return -1;
        position = int64_t(header->offset) + 4 + length;
        ++copied;
    }
    return batch.drain(true) ? copied : -1;
}

} // namespace

int closeFolder(LoadedFolder& folder, bool dropDeleted) {
    bool dropping = dropDeleted && folder.hasDeleted();
    if (!dropping && !folder.modified_) {
        int count = folder.count();
        folder.clear();
        return count;
    }
    std::string path = folder.file_.path();
    // Held until the new file is in place, so an appender waits and then writes to it.
    LockedFolderFile old;
    if (!old.open(path)) return -1;
    std::FILE* in = old.file();
    int64_t size = fileSize(in);
    // A file shorter than when it was read was rewritten by someone else: the offsets of the
    // rows no longer hold.
    if (size < folder.loadedSize_) return -1;

    ReplacementFile replacement(path);
    std::FILE* out = replacement.file();
    if (!out) return -1;
    static thread_local char inBuffer[1 << 16], outBuffer[1 << 16];
    std::setvbuf(in, inBuffer, _IOFBF, sizeof inBuffer);
    std::setvbuf(out, outBuffer, _IOFBF, sizeof outBuffer);

    int copied = copyRows(folder.rows_, folder.file_, dropping, in, out);
    if (copied < 0) return -1;
    // A damaged record and what follows it, and whatever was appended since the folder was
    // read, are kept as they are.
    if (size > folder.listedEnd_) {
        if (std::fseek(in, long(folder.listedEnd_), SEEK_SET) != 0 ||
            !copyBytes(in, out, size - folder.listedEnd_))
            return -1;
        if (folder.listedEnd_ == folder.loadedSize_)
            copied += countRecordsFrom(in, folder.loadedSize_, size);
    }
    if (!replacement.commit()) return -1;
    folder.clear();
    return copied;
}
