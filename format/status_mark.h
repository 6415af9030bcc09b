#pragma once
#include <cstddef>
#include <string>

// A mail message's status is the letter of its first "X-Status: " header field: N new,
// O old, R read, U unread, D deleted, A answered. A blank status is stored as U.

constexpr size_t statusLetterOffset = 10; // of the letter in "X-Status: N"

inline char statusLetterInFile(char status) {
    return status == ' ' ? 'U' : status;
}
bool isStatusLetter(char letter);

// Puts the letter into the field that starts at `field` in `text`: over the byte after
// "X-Status: " when that byte lies before `limit` and is not the line's end, else inserted there.
void setStatusLetter(std::string& text, size_t field, size_t limit, char letter);
// Appends the field "X-Status: <letter>" with its line feed.
void appendStatusField(std::string& out, char letter);
