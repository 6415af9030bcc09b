#pragma once
#include <string>
#include <string_view>

#include "import/file_io.h"
#include "import/message_header.h"

// Appends messages to a mail folder (HOME/mail/INBOX) as length-prefixed records.
//
// Lock protocol for HOME/mail/INBOX, to be kept by every program that writes it:
//  - An appender opens the folder, takes an exclusive flock on that open file, and then checks
//    that the path still names the file it locked (same device and inode); when it does not, the
//    folder was replaced meanwhile, so it closes and starts again. It appends, flushes (fsync)
//    and keeps the lock until it has closed the file.
//  - A program that rewrites the folder (closing INBOX after reading) takes the same exclusive
//    flock on the old file before it starts its copy, copies everything up to the end of the
//    file as it is then (including records appended since it read the folder), writes the
//    temporary file, flushes it, renames it over the folder, and only then lets the lock go.
// So an append either lands before the rewrite's copy (and is copied) or waits for the rename
// (and goes to the new file); no record is lost and no file is seen half-written.
class Mailbox {
  public:
    explicit Mailbox(std::string path) : path_(std::move(path)) {}
    ~Mailbox();
    Mailbox(const Mailbox&) = delete;
    Mailbox& operator=(const Mailbox&) = delete;

    // Queues one message. Its X-Status letter becomes `status`, unless keepStatus is set and it
    // has one of the letters U R D N O A already; a message without the field gets one.
    void add(std::string_view text, const MessageHeader& header, char status, bool keepStatus);
    size_t queued() const { return count_; }
    // Appends the queued records under the lock; on failure the folder is cut back to its
    // old length.
    bool commit(std::string& error);

  private:
    bool lockFolder(UniqueFd& fd, std::string& error);
    std::string path_;
    std::string pending_;
    size_t count_ = 0;
};
