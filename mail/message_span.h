#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "store/group_index.h"

// Where a stored message lies: its file, the offset of its first header line and its length.
// The file is not owned.
struct MessageSpan {
    std::FILE* file = nullptr;
    int64_t start = 0;
    int32_t length = 0;
    int64_t end() const { return start + int64_t(length); }
    // The message openMessageText has just opened (its stream at the first header line).
    static MessageSpan of(const MessageText& opened);
};

// Reads lines of any length, never past an end offset (so a message's last line cannot run on
// into the next record). Each line keeps its newline when it had one.
class LineReader {
  public:
    // end < 0: read to the end of the file.
    explicit LineReader(std::FILE* file, int64_t end = -1) : file_(file), end_(end) {}
    bool next(std::string& line);
    int64_t position() const { return position_; }
    // Moves to offset; false when the file cannot seek there.
    bool seek(int64_t offset);

  private:
    std::FILE* file_;
    int64_t end_;
    int64_t position_ = -1; // unknown until the first read or seek
};

// Skips the header of a message: the reader then stands at the first body line.
void skipHeader(LineReader& reader);
