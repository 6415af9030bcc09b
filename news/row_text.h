#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "ui/display_text.h"

// Display bits of an ArticleHeader's threadFlags, set for the rows an article list shows.
enum ThreadFlag : uint8_t {
    threadStart = 1,  // the first listed row of its thread
    firstSubject = 2, // in the first subject group of its thread
    subjectSeen = 4,  // an earlier article of the same subject group is listed
};

// The subject cut to exactly `width` characters with "..." in the middle, keeping its last two
// words whole when they fit in the right half; a subject that fits is returned unchanged.
std::string shortenSubject(const char* subject, int width);

// Translates bytes 0x80-0xFF of a text through a 128-entry table; a null table changes nothing.
void translateText(char* text, const uint8_t* map);

// The 76-character row: subject column of 55 (with the "." and ">" thread marks), separator,
// author column of 18, separator, status letter; both columns pass through the map.
std::string articleRowText(const char* subject, const char* author, uint8_t flags, char status,
                           char separator, const uint8_t* map);

// A stored subject, author or recipient as the lists show it: RFC 2047 words decoded and the
// text on one line; a field without encoded words, line breaks or 8-bit bytes is returned as it
// stands. Raw 8-bit text that is not UTF-8 stays 8-bit.
std::string listFieldText(const char* raw);
// listFieldText for a subject: a reply prefix that only decoding revealed (an index entry
// written before subjects were decoded) is taken off as the stored subject's own was.
std::string listSubjectText(const char* raw);

// The rows above for text that may be UTF-8, each field decoded first (listFieldText). A field that
// is valid UTF-8 beyond ASCII is cut and padded by display width; any other field is 8-bit text
// shown through the map as before. When no field is UTF-8 the row is the PcBytes one of
// articleRowText, byte for byte.
DisplayText articleRowDisplay(const char* subject, const char* author, uint8_t flags, char status,
                              char separator, const uint8_t* map);
// shortenSubject by display width, for UTF-8: never cuts inside a character or a wide cell.
std::string shortenUtf8Subject(std::string_view subject, int width);
// True when the text holds a byte beyond ASCII and is valid UTF-8 (a last character cut short,
// as a field cut to a byte length may end, left aside).
bool isUtf8Text(std::string_view text);
// A field of a UTF-8 row: UTF-8 text as it is, 8-bit text through the map and as its PC glyphs.
std::string utf8Field(std::string_view text, const uint8_t* map);
