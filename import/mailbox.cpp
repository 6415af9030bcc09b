#include "import/mailbox.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "format/message_record.h"
#include "format/status_mark.h"

Mailbox::~Mailbox() = default;

namespace {

// The record text of a message, with its X-Status letter.
void recordText(std::string_view text, const MessageHeader& header, char status, bool keepStatus,
                std::string& out) {
    out.clear();
    char letter =
        statusLetterInFile(keepStatus && isStatusLetter(header.status) ? header.status : status);
    if (header.statusLine != std::string_view::npos) {
        out.assign(text);
        setStatusLetter(out, header.statusLine, header.bodyStart, letter);
    } else {
        size_t end = header.bodyStart; // just after the empty line
        size_t blank = end >= 2 && text[end - 2] == '\r' ? end - 2 : end - 1;
        out.reserve(text.size() + 12);
        out.append(text.substr(0, blank));
        appendStatusField(out, letter);
        out.append(text.substr(blank));
    }
    if (out.empty() || out.back() != '\n') out += '\n';
}

} // namespace

void Mailbox::add(std::string_view text, const MessageHeader& header, char status,
                  bool keepStatus) {
    std::string record;
    recordText(text, header, status, keepStatus, record);
    appendLittleEndian32(pending_, uint32_t(record.size()));
    pending_ += record;
    ++count_;
}

bool Mailbox::lockFolder(UniqueFd& fd, std::string& error) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        fd.reset(
            ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!fd.valid()) {
            error = "cannot create " + path_ + ": " + std::strerror(errno);
            return false;
        }
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
            std::fprintf(stderr, "kelp-import: waiting for the lock on %s\n", path_.c_str());
            while (::flock(fd.get(), LOCK_EX) != 0) {
                if (errno != EINTR) {
                    error = "cannot lock " + path_ + ": " + std::strerror(errno);
                    return false;
                }
            }
        }
        struct stat locked, named;
        if (::fstat(fd.get(), &locked) == 0 && ::stat(path_.c_str(), &named) == 0 &&
            locked.st_dev == named.st_dev && locked.st_ino == named.st_ino)
            return true;
    }
    error = path_ + ": keeps being replaced; not written";
    return false;
}

bool Mailbox::commit(std::string& error) {
    if (pending_.empty()) return true;
    UniqueFd fd;
    if (!lockFolder(fd, error)) return false;
    struct stat st;
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        error = path_ + ": not a regular file";
        return false;
    }
    if (!writeAll(fd.get(), pending_.data(), pending_.size()) || ::fsync(fd.get()) != 0) {
        error = "cannot write " + path_ + ": " + std::strerror(errno);
        (void)!::ftruncate(fd.get(), st.st_size);
        return false;
    }
    pending_.clear();
    count_ = 0;
    return true; // the lock goes with the descriptor
}
