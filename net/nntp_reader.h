#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "net/transport.h"

// The status line of an answer: a three-digit code and the text after it.
struct NntpReply {
    int code = 0;
    std::string text;
};

// Reads a server's answers from a transport: status lines, and the multi-line blocks that
// follow some of them (lines ending in CRLF, dot-stuffed, ended by a line of one dot). Every
// length is bounded, so no server can make it hold more than a block's limit. After a failure
// the stream is out of step and must be given up.
class NntpReader {
  public:
    static constexpr size_t maxStatusLine = 2048;

    explicit NntpReader(Transport& transport) : transport_(transport) {}

    // False on a lost connection or a line that is no status line.
    bool readReply(NntpReply& reply, std::string& error);

    enum class Block { Whole, TooLarge, Failed };
    // Reads a block into `out` with LF line ends and the dot-stuffing undone. A block beyond
    // `limit` bytes is read to its end and dropped (TooLarge, `out` empty), unless it runs on
    // past `discardLimit`, which fails.
    Block readBlock(std::string& out, size_t limit, std::string& error,
                    size_t discardLimit = size_t(64) << 20);
    // Calls `line` with each line of a block (no line end, unstuffed); lines beyond
    // `maxLength` bytes fail.
    template <class Each>
    bool readLines(Each&& line, std::string& error, size_t maxLength = maxStatusLine);

    // Bytes received and not yet taken.
    size_t buffered() const { return end_ - start_; }

  private:
    // One line without its line end; false on a lost connection or a line longer than
    // `maxLength`. The view lasts until the next read.
    bool nextLine(std::string_view& line, size_t maxLength, std::string& error);
    bool fill(std::string& error);
    Transport& transport_;
    std::string buffer_ = std::string(size_t(1) << 16, '\0');
    size_t start_ = 0, end_ = 0;
    std::string longLine_; // a line that did not fit in the buffer
};

template <class Each>
bool NntpReader::readLines(Each&& each, std::string& error, size_t maxLength) {
    std::string_view line;
    for (;;) {
        if (!nextLine(line, maxLength, error)) return false;
        if (line == ".") return true;
        if (!line.empty() && line[0] == '.') line.remove_prefix(1);
        each(line);
    }
}

// Server text as it may be shown: printable ASCII only, at most `limit` bytes.
std::string printableText(std::string_view text, size_t limit = 200);
