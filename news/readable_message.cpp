#include "news/readable_message.h"

#include "mime/entity.h"

namespace {

// Reads up to `count` more bytes onto the end of text; false on a read error.
bool readMore(std::FILE* file, std::string& text, size_t count) {
    size_t used = text.size();
    text.resize(used + count);
    size_t got = std::fread(text.data() + used, 1, count, file);
    text.resize(used + got);
    return got == count || !std::ferror(file);
}

std::unique_ptr<ReadableMessage> read(std::FILE* file, int64_t start, uint32_t length,
                                      bool plainToo) {
    if (std::fseek(file, long(start), SEEK_SET) != 0) return nullptr;
    auto message = std::make_unique<ReadableMessage>();
    std::string& bytes = message->stored;
    // The header decides; most are a few kilobytes, so read in steps until it has ended.
    size_t step = 16 * 1024;
    while (bytes.size() < length) {
        size_t before = bytes.size();
        if (!readMore(file, bytes, std::min<size_t>(step, length - before))) break;
        if (bytes.size() == before) break;
        if (headerEnd(bytes) < bytes.size()) break;
        step *= 2;
    }
    if (!plainToo && isPlainMessage(bytes)) {
        std::fseek(file, long(start), SEEK_SET);
        return nullptr;
    }
    if (bytes.size() < length) readMore(file, bytes, length - bytes.size());
    message->view = viewMessage(bytes);
    return message;
}

} // namespace

std::unique_ptr<ReadableMessage> readDecoded(std::FILE* file, int64_t start, uint32_t length) {
    return read(file, start, length, false);
}

std::unique_ptr<ReadableMessage> readAlways(std::FILE* file, int64_t start, uint32_t length) {
    return read(file, start, length, true);
}

std::FILE* openTextStream(const std::string& text) {
    // A stream over no bytes at all is refused by some C libraries; one byte past the end
    // is never read because the layout stops at the length it is given.
    static char empty[1];
    if (text.empty()) return fmemopen(empty, 1, "r");
    return fmemopen(const_cast<char*>(text.data()), text.size(), "r");
}
