#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "import/import_log.h"

// How the messages of one file are delimited.
enum class MessageFormat {
    Rnews,  // "#! rnews <length>" before each message
    Mbox,   // "From " postmark lines; ">From " quoting in the text
    Mmdf,   // runs of four or more Control-A between messages
    Binary, // a 4-byte big-endian length before each message
    Single, // the whole file is one message
};

// One message found in a file; `text` points into the file's bytes.
struct RawMessage {
    std::string_view text;
    size_t offset = 0; // where the message (or its delimiter) starts in the file
    long record = 0;   // 1-based number of the message in its file
};

// Splits a file into messages. A damaged delimiter gets one warning naming the file and the
// message; splitting goes on where it can find the next delimiter, else stops.
void splitMessages(std::string_view data, MessageFormat format, const std::string& file,
                   ImportLog& log, std::vector<RawMessage>& out);

// Whether an mbox line (without its line feed) is the postmark that starts a message: "From "
// after an empty line, or anywhere when it carries a time of day.
bool startsMboxMessage(std::string_view line, bool previousEmpty);

// The message as the store keeps it: line ends made plain line feeds (the text formats) and
// mbox ">From " quoting undone. Returns `text` itself or a view of `scratch`.
std::string_view cleanMessageText(std::string_view text, MessageFormat format,
                                  std::string& scratch);
