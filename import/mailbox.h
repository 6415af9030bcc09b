#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "import/file_io.h"
#include "import/import_log.h"
#include "import/mail_keys.h"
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
//
// The folder stays locked from open to commit. Records are written as they come, in large
// pieces; a run that ends without its commit cuts the folder back to its old length, and a
// record torn by a run that was killed is cut off by the next open, before anything is
// appended behind it.
class Mailbox {
  public:
    Mailbox(std::string path, ImportLog& log) : path_(std::move(path)), log_(log) {}
    ~Mailbox();
    Mailbox(const Mailbox&) = delete;
    Mailbox& operator=(const Mailbox&) = delete;

    // Locks the folder, cuts off a torn last record and learns what messages it holds.
    bool open(std::string& error);
    enum class Result { Added, Duplicate, Failed };
    // Files one message unless the folder (or this run) has it already. Its X-Status letter
    // becomes `status`, unless keepStatus is set and it has one of the letters U R D N O A
    // already; a message without the field gets one. Failed: see failure().
    Result add(std::string_view text, const MessageHeader& header, char status, bool keepStatus);
    // After a write failed: its reason. Nothing of the run stays then, and the run must stop.
    const std::string& failure() const { return failure_; }
    // Writes what is left and flushes it to disk; on failure the folder is cut back to its old
    // length.
    bool commit(std::string& error);

  private:
    bool lockFolder(std::string& error);
    bool writePending(std::string& error);
    void cutBack() noexcept;

    std::string path_;
    ImportLog& log_;
    UniqueFd fd_;
    uint64_t baseSize_ = 0, written_ = 0;
    bool wroteAny_ = false;
    MailKeySet keys_;
    std::string pending_, record_, scratch_, failure_;
};

// The record text of a message with its X-Status letter: the field set, or added at the end of
// the header; a message that ends within its header gets the empty line that ends it.
void mailRecordText(std::string_view text, const MessageHeader& header, char status,
                    bool keepStatus, std::string& out);
