/*
 * Reads a stored message line by line within its bounds, counting the position itself rather than
 * asking the stream for every line.
 */
#include "mail/message_span.h"

MessageSpan MessageSpan::of(const MessageText& opened) {
    return MessageSpan{opened.file.get(), int64_t(std::ftell(opened.file.get())),
                       int32_t(opened.length)};
}

bool LineReader::seek(int64_t offset) {
    if (std::fseek(file_, long(offset), SEEK_SET) != 0) return false;
    position_ = offset;
    return true;
}

bool LineReader::next(std::string& line) {
    line.clear();
    if (position_ < 0) position_ = int64_t(std::ftell(file_));
    // At the end offset or the end of the file a line without a newline is still returned; false
    // means not one byte was left.
    while (end_ < 0 || position_ < end_) {
        int c = getc_unlocked(file_);
        if (c == EOF) break;
        ++position_;
        line += char(c);
        if (c == '\n') break;
    }
    return !line.empty();
}

void skipHeader(LineReader& reader) {
    std::string line;
    while (reader.next(line))
        if (line == "\n") break;
}
