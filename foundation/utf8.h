#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// UTF-8 for every layer: decoding, validation, cutting and building. Any bytes are accepted;
// every byte that is not part of a well-formed sequence (overlong forms, surrogates and values
// beyond U+10FFFF included) reads as one U+FFFD, so decoding always moves forward.

// The character at text[pos], moving pos past it; pos must be below text.size().
char32_t nextUtf8(std::string_view text, size_t& pos);
// Where the character before pos starts (0 stays 0); the inverse step of nextUtf8.
size_t previousUtf8(std::string_view text, size_t pos);
// Bytes the encoding of c takes.
int utf8Length(char32_t c);

// True when every byte is below 0x80.
bool isAscii(std::string_view text);
// True for well-formed UTF-8 (no overlong forms, surrogates or values above U+10FFFF).
bool isValidUtf8(std::string_view text);
// True when the well-formed characters beyond ASCII outnumber the bytes that are no part of
// one: UTF-8 text with a few stray bytes rather than 8-bit text.
bool isMostlyUtf8(std::string_view text);
// The length of the longest prefix of at most maxBytes that ends at a character boundary.
size_t utf8CutLength(std::string_view text, size_t maxBytes);
// Appends the character as UTF-8 (U+FFFD for a value that is none).
void appendUtf8(std::string& out, char32_t c);
inline constexpr std::string_view replacementCharacter = "\xEF\xBF\xBD";
// Copies the text with every ill-formed sequence replaced by U+FFFD.
std::string repairUtf8(std::string_view text);
// The text's length without a last character that was cut short (a field cut to a byte length
// may end inside one); the length itself when nothing was cut.
size_t completeUtf8Length(std::string_view text);
