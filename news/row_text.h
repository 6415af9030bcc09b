#pragma once
#include <cstdint>
#include <string>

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

// A stored subject, author or recipient as the lists show it: RFC 2047 words decoded, UTF-8
// kept as UTF-8, and 8-bit text as PC bytes (the row builder passes it through the map).
DisplayText listField(const char* raw);
// The UTF-8 subject cut to `width` cells as shortenSubject cuts a byte subject.
std::string shortenUtf8Subject(const std::string& subject, int width);

// Columns of a row, each fitted to its width (and the subject shortened first). The row is PC
// bytes while every column is; once one is UTF-8 the whole row is, PC bytes shown by their
// glyphs, so the separators and 8-bit names look as they always did.
class RowBuilder {
  public:
    // map: the 128-entry table for bytes 0x80-0xFF of 8-bit columns; null leaves them.
    RowBuilder(bool utf8, const uint8_t* map) : map_(map) {
        row_.kind = utf8 ? TextKind::Utf8 : TextKind::PcBytes;
    }
    void subject(const DisplayText& text, int width); // shortened, then fitted
    void column(const DisplayText& text, int width);
    void bytes(const std::string& pcBytes); // separators, marks and the status letter
    DisplayText take() { return std::move(row_); }

  private:
    DisplayText row_;
    const uint8_t* map_;
};

// The 76-character row: subject column of 55 (with the "." and ">" thread marks), separator,
// author column of 18, separator, status letter; both columns decoded (listField).
DisplayText articleRow(const char* subject, const char* author, uint8_t flags, char status,
                       char separator, const uint8_t* map);
inline std::string articleRowText(const char* subject, const char* author, uint8_t flags,
                                  char status, char separator, const uint8_t* map) {
    return articleRow(subject, author, flags, status, separator, map).bytes;
}
