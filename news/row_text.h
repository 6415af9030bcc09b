#pragma once
#include <cstdint>
#include <string>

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
