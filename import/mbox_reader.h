#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "import/file_io.h"
#include "import/import_log.h"
#include "import/message_split.h"

// Reads an mbox mailbox a piece at a time and splits it as splitMessages does, so that no more
// than the largest message and one piece are held, whatever the size of the mailbox.
class MboxReader {
  public:
    bool open(const std::string& path, std::string& error);
    // The next whole messages, as views valid until the next call (offsets and record numbers
    // count from the start of the file). False at the end, or with `error` set when reading
    // failed.
    bool next(std::vector<RawMessage>& out, ImportLog& log, std::string& error);

  private:
    bool fill(std::string& error);

    std::string path_;
    UniqueFd fd_;
    std::string data_;       // unconsumed bytes, starting at a postmark (or the file's start)
    uint64_t dataStart_ = 0; // file offset of data_[0]
    size_t scanned_ = 0;     // data_ lines before this were looked at
    size_t lastStart_ = 0;   // the last postmark found in data_ (0: none past the first line)
    size_t pendingDrop_ = 0; // bytes given out by the last call
    bool previousEmpty_ = true;
    bool atEnd_ = false, done_ = false;
    long records_ = 0;
};
