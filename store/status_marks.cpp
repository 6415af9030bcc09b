/*
 * Appends messages to folder files as length-prefixed records. appendToFolder checks the name,
 * opens the folder and seeks to its end; copyWithStatus then writes the expected length, copies
 * the header line by line and the body in blocks, and goes back to correct the length when the
 * text changed size. Failures are reported where they are noticed and returned as false.
 */
#include "store/status_marks.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "format/message_record.h"
#include "format/status_mark.h"
#include "foundation/text_util.h"
#include "store/error_report.h"
#include "store/file_handle.h"

namespace {

// Output of one record that counts the bytes of text it writes and remembers a failure.
class RecordWriter {
  public:
    explicit RecordWriter(std::FILE* out) : out_(out) {}
    void write(const void* bytes, size_t n) {
        // Once a write has failed the rest are skipped, so a caller may check failed() once after
        // many writes.
        if (failed_) return;
        if (std::fwrite(bytes, 1, n, out_) != n) failed_ = true;
        written_ += n;
    }
    bool failed() const { return failed_; }
    uint64_t written() const { return written_; }
    void fail() { failed_ = true; }

  private:
    std::FILE* out_;
    bool failed_ = false;
    uint64_t written_ = 0;
};

// Reads one header line, with its newline, but never past `remaining` bytes.
void readBoundedLine(std::FILE* in, int64_t& remaining, std::string& line) {
    line.clear();
    while (remaining > 0) {
        // The unlocked read takes no stream lock, so no other thread may use the input meanwhile.
        int c = getc_unlocked(in);
        if (c == EOF) break;
        --remaining;
        line += char(c);
        if (c == '\n') break;
    }
}

bool writeFailed() {
    reportError("Error writing message");
    return false;
}

} // namespace

bool copyWithStatus(std::FILE* out, std::FILE* in, uint32_t length, char status) {
    long recordStart = std::ftell(out);
    unsigned char lengthField[recordLengthSize];
    encodeRecordLength(length, lengthField);
    if (recordStart < 0 ||
        std::fwrite(lengthField, 1, sizeof lengthField, out) != sizeof lengthField)
        return writeFailed();

    RecordWriter record(out);
    int64_t remaining = length;
    bool statusSeen = false;
    bool headerEnded = false;
    bool lastLineOpen = false; // the last line copied had no newline
    std::string line;
    for (;;) {
        readBoundedLine(in, remaining, line);
        // Only the end of the input or of the message gives an empty line; a blank line still
        // holds its newline.
        if (line.empty()) break;
        // The blank line is held back so that a missing status field can go in before it.
        if (line == "\n") {
            headerEnded = true;
            break;
        }
        if (status && !statusSeen && isHeaderField(line.c_str(), "X-Status")) {
            statusSeen = true;
            setStatusLetter(line, 0, line.size(), statusLetterInFile(status));
        }
        record.write(line.data(), line.size());
        lastLineOpen = line.back() != '\n';
    }
    if (status && !statusSeen) {
        // A header cut off without a newline would otherwise run into the new field.
        if (lastLineOpen) record.write("\n", 1);
        std::string field;
        appendStatusField(field, statusLetterInFile(status));
        record.write(field.data(), field.size());
    }
    if (headerEnded) record.write("\n", 1);

    char piece[512];
    while (remaining > 0 && !record.failed()) {
        size_t want = remaining < int64_t(sizeof piece) ? size_t(remaining) : sizeof piece;
        size_t got = std::fread(piece, 1, want, in);
        // Fewer bytes than the length promised fail the copy, also when the input already ended
        // inside the header.
        if (got != want) {
            reportError("Error reading message");
            return false;
        }
        remaining -= int64_t(got);
        record.write(piece, got);
    }
    if (record.failed()) return writeFailed();

    // A 100-byte message that gained the 12-byte field is now 112 bytes, so the length field is
    // rewritten.
    if (record.written() != length) {
        if (record.written() > UINT32_MAX) return writeFailed();
        encodeRecordLength(uint32_t(record.written()), lengthField);
        long recordEnd = std::ftell(out);
        if (recordEnd < 0 || std::fseek(out, recordStart, SEEK_SET) != 0 ||
            std::fwrite(lengthField, 1, sizeof lengthField, out) != sizeof lengthField ||
            std::fseek(out, recordEnd, SEEK_SET) != 0)
            return writeFailed();
    }
    if (std::fflush(out) != 0) return writeFailed();
    return true;
}

bool isFolderName(const std::string& name) {
    return !name.empty() && name[0] != '.' && name.find('/') == std::string::npos;
}

bool appendToFolder(const std::string& mailDir, const std::string& folderName, std::FILE* in,
                    uint32_t length, char status) {
    if (!isFolderName(folderName)) {
        reportError("Invalid folder name");
        return false;
    }
    std::string path = joinPath(mailDir, folderName);
    // Not opened for appending: that would send every write to the end, including the corrected
    // length.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    FileHandle folder(fd >= 0 ? fdopen(fd, "r+b") : nullptr);
    if (!folder) {
        // A failed fdopen leaves the descriptor with the caller.
        if (fd >= 0) ::close(fd);
        reportError("Cannot create %s", path.c_str());
        return false;
    }
    if (std::fseek(folder.get(), 0, SEEK_END) != 0) return writeFailed();
    bool copied = copyWithStatus(folder.get(), in, length, status);
    std::FILE* stream = folder.release();
    // Closing can still fail to write; after a failed copy the error has already been reported.
    if (std::fclose(stream) != 0 && copied) return writeFailed();
    return copied;
}
