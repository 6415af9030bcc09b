#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// UTF-8 as the text the screens are given: validation, cutting and building.

// True when every byte is below 0x80.
bool isAscii(std::string_view text);
// True for well-formed UTF-8 (no overlong forms, surrogates or values above U+10FFFF).
bool isValidUtf8(std::string_view text);
// The length of the longest prefix of at most maxBytes that ends at a character boundary.
size_t utf8CutLength(std::string_view text, size_t maxBytes);
// Appends the code point as UTF-8.
void appendUtf8(std::string& out, uint32_t codePoint);
inline constexpr std::string_view replacementCharacter = "\xEF\xBF\xBD";
// Copies the text with every ill-formed sequence replaced by U+FFFD.
std::string repairUtf8(std::string_view text);
