/*
 * Remembers, across runs, the digests of messages that were accepted. load must come first: it
 * fills the set that contains consults and notes whether the file ends inside a line, which record
 * needs in order to append cleanly. record puts a digest on disk before adding it to the set, and
 * clear drops both the file and the set.
 */
#include "online/send_journal.h"

#include <fcntl.h>
#include <gnutls/crypto.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "store/file_handle.h"

namespace {

constexpr size_t digestLength = 64; // SHA-256 in hex

// Lower case only, as messageDigest writes it.
bool isDigest(const std::string& line) {
    if (line.size() != digestLength) return false;
    for (char c : line)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

std::string failure(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}

} // namespace

// The kind is hashed along with the text, so the same text queued as mail and as news has two
// different digests. The result is empty when the hash cannot be set up.
std::string messageDigest(std::string_view kind, std::string_view text) {
    gnutls_hash_hd_t hash;
    unsigned char value[32];
    if (gnutls_hash_init(&hash, GNUTLS_DIG_SHA256) != 0) return std::string();
    gnutls_hash(hash, kind.data(), kind.size());
    gnutls_hash(hash, "\n", 1);
    gnutls_hash(hash, text.data(), text.size());
    gnutls_hash_deinit(hash, value);
    static const char hex[] = "0123456789abcdef";
    std::string digest;
    for (unsigned char byte : value) {
        // High half first: the byte 0xa7 becomes "a7".
        digest += hex[byte >> 4];
        digest += hex[byte & 15];
    }
    return digest;
}

bool SendJournal::load(std::string& error) {
    digests_.clear();
    endsInsideLine_ = false;
    int fd = ::open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // No journal yet is the normal state, not an error.
        if (errno == ENOENT) return true;
        error = failure("cannot read the journal", path_);
        return false;
    }
    FileHandle file(::fdopen(fd, "r"));
    if (!file) {
        ::close(fd);
        error = failure("cannot read the journal", path_);
        return false;
    }
    std::string line;
    int c;
    // At most 65 characters of a line are kept, one more than a digest has, which is enough for
    // isDigest to refuse a longer line.
    while ((c = std::fgetc(file.get())) != EOF) {
        if (c != '\n') {
            // A digest is short; a long line is damage, read past without keeping it.
            if (line.size() <= digestLength) line += char(c);
            continue;
        }
        if (isDigest(line)) digests_.insert(line);
        line.clear();
    }
    if (std::ferror(file.get())) {
        error = failure("cannot read the journal", path_);
        return false;
    }
    // Text after the last newline is not taken as a digest, even if it has all 64 characters,
    // since its write was not completed. The flag makes record begin with a newline.
    endsInsideLine_ = !line.empty();
    return true;
}

bool SendJournal::record(const std::string& digest, std::string& error) {
    int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = failure("cannot write the journal", path_);
        return false;
    }
    // A line a killed run left unfinished must not swallow this one.
    std::string line = (endsInsideLine_ ? "\n" : "") + digest + "\n";
    // A short write counts as a failure, because only a whole line can be read back.
    bool written = ::write(fd, line.data(), line.size()) == ssize_t(line.size());
    // The caller relies on the digest surviving a crash once this returns true, so the data is
    // forced to disk first.
    written = written && ::fsync(fd) == 0;
    if (!written) error = failure("cannot write the journal", path_);
    ::close(fd);
    if (!written) return false;
    endsInsideLine_ = false;
    digests_.insert(digest);
    return true;
}

bool SendJournal::clear(std::string& error) {
    // A journal that does not exist is already clear.
    if (::unlink(path_.c_str()) != 0 && errno != ENOENT) {
        error = failure("cannot remove the journal", path_);
        return false;
    }
    digests_.clear();
    endsInsideLine_ = false;
    return true;
}
