#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "import/message_header.h"

// What makes two mail messages the same one: the Message-ID, or for a message without one a
// digest of its bytes, leaving out its X-Status field (which filing changes) and the line feeds
// at its end (which filing may add). Keys are 64-bit hashes; a set of them stays 8 bytes a
// message however large the folder.
uint64_t mailKey(std::string_view text, const MessageHeader& header, std::string& scratch);

// A set of keys in one open-addressed table.
class MailKeySet {
  public:
    MailKeySet() : slots_(1024, 0) {}
    bool contains(uint64_t key) const;
    // False when it was there already.
    bool insert(uint64_t key);
    size_t size() const { return count_; }

  private:
    std::vector<uint64_t> slots_; // 0 marks a free slot; a key of 0 is kept as 1
    size_t count_ = 0;
};

// Walks the records of the folder open at fd (size bytes) and learns the key of every message.
// `wholeEnd` is where the last whole record ends; a record (or length field) that runs past the
// end of the file is a torn tail, reported by `torn`. A length of zero or less ends the walk
// where it stands, without a tear. False, with the reason, when the file cannot be read.
bool learnFolderKeys(int fd, uint64_t size, MailKeySet& keys, uint64_t& wholeEnd, bool& torn,
                     std::string& error);
