/*
 * Cuts the transport's byte stream into lines and builds status replies and dot-ended blocks from
 * them. Unread bytes lie in buffer_ between start_ and end_; nextLine takes a line from there and
 * calls fill while no line end is in sight. Replies and blocks must be read in the order the
 * server sends them, since both take from the same position.
 */
#include "net/nntp_reader.h"

#include <cstring>

bool NntpReader::fill(std::string& error) {
    // Moving the unread bytes to the front makes room behind them, and ends the life of a view
    // into the buffer.
    if (start_ > 0) {
        std::memmove(buffer_.data(), buffer_.data() + start_, end_ - start_);
        end_ -= start_;
        start_ = 0;
    }
    long got = transport_.readSome(buffer_.data() + end_, buffer_.size() - end_, error);
    if (got < 0) return false;
    if (got == 0) {
        error = "connection to the server lost: closed by the server";
        return false;
    }
    end_ += size_t(got);
    return true;
}

bool NntpReader::nextLine(std::string_view& line, size_t maxLength, std::string& error) {
    longLine_.clear();
    size_t scanned = start_;
    for (;;) {
        const char* base = buffer_.data();
        const void* found = std::memchr(base + scanned, '\n', end_ - scanned);
        if (found) {
            size_t at = size_t(static_cast<const char*>(found) - base);
            std::string_view piece(base + start_, at - start_);
            start_ = at + 1;
            if (!longLine_.empty()) {
                longLine_.append(piece);
                line = longLine_;
            } else {
                line = piece;
            }
            // Dropped after the pieces are joined, because the CR can end one buffer and the LF
            // begin the next.
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            if (line.size() > maxLength) {
                error = "the server sent an over-long line";
                return false;
            }
            return true;
        }
        // With no room left, fill would ask for 0 bytes, and a result of 0 would be taken for a
        // closed connection.
        if (end_ == buffer_.size() && start_ == 0) {
            // The buffer holds part of one line: keep it aside and read on.
            if (longLine_.size() + end_ > maxLength + 1) {
                error = "the server sent an over-long line";
                return false;
            }
            longLine_.append(base, end_);
            start_ = end_ = 0;
        }
        // These bytes hold no line end. fill moves them to offset 0, so the search goes on right
        // behind them.
        scanned = end_ - start_;
        if (!fill(error)) return false;
    }
}

bool NntpReader::readReply(NntpReply& reply, std::string& error) {
    std::string_view line;
    if (!nextLine(line, maxStatusLine, error)) return false;
    bool digits = line.size() >= 3 && line[0] >= '1' && line[0] <= '5' && line[1] >= '0' &&
                  line[1] <= '9' && line[2] >= '0' && line[2] <= '9';
    // "200" and "200 ready" pass, "2001" does not.
    if (!digits || (line.size() > 3 && line[3] != ' ')) {
        error = "the server's answer is not NNTP: \"" + printableText(line, 60) + "\"";
        return false;
    }
    reply.code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
    reply.text.assign(line.size() > 4 ? line.substr(4) : std::string_view());
    return true;
}

NntpReader::Block NntpReader::readBlock(std::string& out, size_t limit, std::string& error,
                                        size_t discardLimit) {
    out.clear();
    size_t total = 0;
    bool tooLarge = false;
    std::string_view line;
    for (;;) {
        if (!nextLine(line, discardLimit, error)) return Block::Failed;
        // Tested before the stuffed dot is removed: "." ends the block, while ".." is a text line
        // of one dot.
        if (line == ".") break;
        if (!line.empty() && line[0] == '.') line.remove_prefix(1);
        total += line.size() + 1;
        if (total > discardLimit) {
            error = "the server sent an article of more than " +
                    std::to_string(discardLimit >> 20) + " MB";
            return Block::Failed;
        }
        if (total > limit) {
            tooLarge = true;
            out.clear();
            out.shrink_to_fit();
        }
        // The rest is still read, so that the next reply is found at its right place in the
        // stream.
        if (tooLarge) continue;
        out.append(line);
        out += '\n';
    }
    return tooLarge ? Block::TooLarge : Block::Whole;
}

std::string printableText(std::string_view text, size_t limit) {
    std::string shown;
    for (char c : text) {
        if (shown.size() >= limit) {
            shown += "...";
            break;
        }
        // Works for signed and unsigned char alike: a byte from 0x80 up fails one of the two tests
        // and becomes '?'.
        shown += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    return shown;
}
