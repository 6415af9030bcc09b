#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "mime/entity.h"

// A message as the user reads it, built from its stored bytes: the header fields unfolded and
// decoded, one a line; an empty line; the body decoded into lines of text. Parts that are not
// text are one line each, "[Part N: name, type, size]"; every part stands in `parts`.

struct MessagePart {
    int number = 0; // 1, 2, ... in the order the parts stand in the message
    int depth = 0;  // 0 for the message's own body
    std::string type;
    std::string fileName; // decoded; may hold any bytes, so never use it as a path as it is
    std::string charset;
    TransferEncoding encoding = TransferEncoding::Identity;
    size_t bodyBegin = 0; // the encoded body within the message's bytes
    size_t bodyEnd = 0;
    uint64_t size = 0; // decoded bytes
};

// A range of the view's text that is EightBit (see charset.h); all the rest is UTF-8.
struct TextSpan {
    size_t begin = 0;
    size_t end = 0;
};

struct MessageView {
    std::string text;
    size_t bodyStart = 0; // offset in text just after the empty line that ends the header
    std::vector<TextSpan> eightBit;
    std::vector<MessagePart> parts;

    bool isEightBit(size_t offset) const;
    std::string_view body() const { return std::string_view(text).substr(bodyStart); }
};

// True when the stored bytes read as they stand: no encoded words in the header, no
// Content-Transfer-Encoding but 7bit, 8bit or binary, and plain text in ASCII or UTF-8 (or no
// charset at all). `header` is the header block, or the whole message.
bool isPlainMessage(std::string_view header);

MessageView viewMessage(std::string_view message);

// The decoded bytes of a part, for saving it or handing it to a program.
std::string partContent(std::string_view message, const MessagePart& part);

// "1.4 MB", "512 bytes".
std::string formatSize(uint64_t bytes);
