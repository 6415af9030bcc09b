/*
 * Recognises mail that a folder already holds. learnFolderKeys walks the length-prefixed records
 * of the file, derives a key for each with mailKey and collects the keys in a MailKeySet. New
 * messages must get their keys from the same function, or duplicates would go unnoticed.
 */
#include "import/mail_keys.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "format/message_record.h"
#include "foundation/flat_index.h"

// The lowest bit tells the two kinds apart: keys from a Message-ID are odd, digests of the text
// are even, so one kind never equals the other.
uint64_t mailKey(std::string_view text, const MessageHeader& header, std::string& scratch) {
    if (!header.messageId.empty())
        return hashBytes(header.messageId.data(), header.messageId.size()) | 1;
    std::string_view kept = text;
    if (header.statusLine != std::string_view::npos) {
        size_t end = text.find('\n', header.statusLine);
        end = end == std::string_view::npos ? text.size() : end + 1;
        scratch.assign(text.substr(0, header.statusLine));
        scratch.append(text.substr(end));
        kept = scratch;
    }
    while (!kept.empty() && kept.back() == '\n')
        kept.remove_suffix(1);
    return hashBytes(kept.data(), kept.size()) & ~uint64_t(1);
}

bool MailKeySet::contains(uint64_t key) const {
    if (key == 0) key = 1;
    // The mask works as a remainder because the table size is a power of two: it starts at 1024
    // and doubles.
    size_t mask = slots_.size() - 1;
    for (size_t i = size_t(key) & mask; slots_[i] != 0; i = (i + 1) & mask)
        if (slots_[i] == key) return true;
    return false;
}

bool MailKeySet::insert(uint64_t key) {
    if (key == 0) key = 1;
    // At least half the slots stay free, which is what ends the probing loops. With 512 keys in
    // 1024 slots, the next insert gives 1026 > 1024 and doubles the table first; every key is then
    // placed anew, as its slot depends on the mask.
    if ((count_ + 1) * 2 > slots_.size()) {
        std::vector<uint64_t> old(slots_.size() * 2, 0);
        old.swap(slots_);
        count_ = 0;
        for (uint64_t k : old)
            if (k) insert(k);
    }
    size_t mask = slots_.size() - 1;
    size_t i = size_t(key) & mask;
    for (; slots_[i] != 0; i = (i + 1) & mask)
        if (slots_[i] == key) return false;
    slots_[i] = key;
    ++count_;
    return true;
}

namespace {

// Reads size bytes at offset into out; false on an error or a short read.
bool readAt(int fd, uint64_t offset, size_t size, std::string& out) {
    out.resize(size);
    size_t got = 0;
    while (got < size) {
        ssize_t n = ::pread(fd, out.data() + got, size - got, off_t(offset + got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // End of file sets no errno, so one is supplied for the caller's message.
            if (n == 0) errno = EIO;
            return false;
        }
        got += size_t(n);
    }
    return true;
}

} // namespace

bool learnFolderKeys(int fd, uint64_t size, MailKeySet& keys, uint64_t& wholeEnd, bool& torn,
                     std::string& error) {
    // The folder is read in windows of this size; a message that has a Message-ID is known by
    // its header, so the bodies of large ones are skipped.
    constexpr size_t windowSize = 1u << 20;
    constexpr size_t headerProbe = 64u << 10;
    std::string window, whole, scratch;
    uint64_t windowStart = 0;
    MessageHeader header;
    std::string reason;
    // Gives a view into the window, refilling it from offset when the range is not inside. The
    // view holds only until the next refill. The range must lie within the file.
    auto view = [&](uint64_t offset, size_t length, std::string_view& out) {
        if (offset < windowStart || offset + length > windowStart + window.size()) {
            size_t want = size_t(std::min<uint64_t>(std::max(windowSize, length), size - offset));
            if (!readAt(fd, offset, want, window)) return false;
            windowStart = offset;
        }
        out = std::string_view(window).substr(size_t(offset - windowStart), length);
        return true;
    };
    auto failed = [&] {
        error = std::string("cannot read: ") + std::strerror(errno);
        return false;
    };
    uint64_t pos = 0;
    torn = false;
    while (pos < size) {
        std::string_view field;
        if (size - pos < recordLengthSize) {
            torn = true;
            break;
        }
        if (!view(pos, recordLengthSize, field)) return failed();
        int32_t length = int32_t(decodeLittleEndian32(field.data()));
        if (length <= 0) break;
        // Compared by subtraction, so a huge length cannot overflow; the check above ensures that
        // size - pos covers the length field.
        if (uint64_t(length) > size - pos - recordLengthSize) {
            torn = true;
            break;
        }
        uint64_t start = pos + recordLengthSize;
        std::string_view text;
        size_t probe = std::min<size_t>(size_t(length), headerProbe);
        if (!view(start, probe, text)) return failed();
        bool scanned = scanMessageHeader(text, header, reason);
        // The first 64 KiB are enough only if the header ends within them and has a Message-ID, as
        // the key then ignores the body. Otherwise the digest needs the whole record.
        bool known = scanned && !header.messageId.empty() && header.headerEnded;
        if (!known && probe < size_t(length)) {
            if (!readAt(fd, start, size_t(length), whole)) return failed();
            text = whole;
            scanned = scanMessageHeader(text, header, reason);
        }
        if (!scanned) header = MessageHeader();
        keys.insert(mailKey(text, header, scratch));
        pos = start + uint64_t(length);
    }
    wholeEnd = pos;
    return true;
}
