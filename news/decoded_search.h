#pragma once
#include <cstdint>
#include <string_view>

class SearchPattern;

// The article search on messages that need decoding: the lines of the reading view are tested
// as the stored lines of plain messages are (without newline, in pieces of 511 bytes, the
// empty line that ends the header never; headersOnly stops there).

// True when the start of a message (its header, or as much as is at hand) asks for decoding.
bool searchNeedsDecoding(std::string_view start);
// Reads the message at [offset, offset + length) of the open file and tests its view.
bool decodedMessageMatches(int fd, uint64_t offset, uint32_t length, bool headersOnly,
                           SearchPattern& pattern);
// The test itself, on a view's text.
bool viewTextMatches(std::string_view text, bool headersOnly, SearchPattern& pattern);
