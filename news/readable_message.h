#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "mime/message_view.h"

// A stored message together with the view the user reads: built only for messages that need
// decoding, so that plain text keeps being read straight from its file.
struct ReadableMessage {
    std::string stored; // the bytes as they are in the store
    MessageView view;
};

// Reads the message at [start, start + length) of the file. Null for a message that reads as
// it is stored (its header alone tells), or when the file cannot be read; the file position is
// then back at start.
std::unique_ptr<ReadableMessage> readDecoded(std::FILE* file, int64_t start, uint32_t length);

// The same for any message, plain or not, for the list of its parts.
std::unique_ptr<ReadableMessage> readAlways(std::FILE* file, int64_t start, uint32_t length);

// A memory stream over text that outlives it, for the page layout; null when none can be made.
std::FILE* openTextStream(const std::string& text);
