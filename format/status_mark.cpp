/*
 * Tests, replaces and appends the status letter of a mail message.
 */
#include "format/status_mark.h"

#include <algorithm>
#include <cstring>

bool isStatusLetter(char letter) {
    // strchr also finds the terminating NUL, so that must be excluded first.
    return letter != '\0' && std::strchr("URDNOA", letter) != nullptr;
}

void setStatusLetter(std::string& text, size_t field, size_t limit, char letter) {
    // Held to the text's size because insert throws beyond it.
    size_t at = std::min(field + statusLetterOffset, text.size());
    if (at < limit && at < text.size() && text[at] != '\n')
        text[at] = letter;
    else
        text.insert(at, 1, letter);
}

void appendStatusField(std::string& out, char letter) {
    out += "X-Status: ";
    out += letter;
    out += '\n';
}
