#pragma once
#include <string>
#include <string_view>
#include <vector>

// The header fields the importer files by, each from its first occurrence, folded lines joined
// and surrounding blanks removed.
struct MessageHeader {
    size_t bodyStart = 0;     // just after the empty line that ends the header; else the text's end
    bool headerEnded = false; // an empty line ends the header (a message may end within it)
    bool hasNewsgroups = false;
    std::string newsgroups, from, subject, messageId, references, expires;
    // The first X-Status field line: where it starts in the text, and its letter (0: none).
    size_t statusLine = std::string_view::npos;
    char status = 0;
};

// Reads the header of a message. False, with the reason, when the text is no message: it does
// not start with a header field or has a NUL byte in its header.
bool scanMessageHeader(std::string_view text, MessageHeader& header, std::string& reason);

// The group names of a Newsgroups value: split at commas, blanks removed, repeats dropped. The
// names point into the value.
void splitNewsgroups(std::string_view value, std::vector<std::string_view>& names);
