#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// UTF-8 as the screens see it: any bytes are accepted, and every byte that is not part of a
// well-formed sequence (overlong forms, surrogates and values beyond U+10FFFF included) reads
// as one U+FFFD, so decoding always moves forward.

// The character at text[pos], moving pos past it; pos must be below text.size().
char32_t nextUtf8(std::string_view text, size_t& pos);
// Where the character before pos starts (0 stays 0); the inverse step of nextUtf8.
size_t previousUtf8(std::string_view text, size_t pos);
void appendUtf8(std::string& out, char32_t c);
// Bytes the encoding of c takes.
int utf8Length(char32_t c);
bool isValidUtf8(std::string_view text);
