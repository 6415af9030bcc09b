#pragma once
#include <string>
#include <string_view>

// Text as the screens are given it. Utf8 text may be drawn as Unicode; EightBit text is the
// stored bytes of a message that says nothing of its charset and is not UTF-8, shown the way
// 8-bit text always was (through isoToPc when `charset iso-8859-1` is set, else as PC bytes).
enum class TextForm { Utf8, EightBit };

struct DecodedText {
    std::string text;
    TextForm form = TextForm::Utf8;
};

// Converts text in the named charset to UTF-8; bytes that do not convert become U+FFFD.
// False (and out untouched) when the charset is unknown to the converter.
bool convertToUtf8(std::string_view text, const char* charset, std::string& out);

// Text whose charset is declared (null or empty: none declared). Without a usable charset,
// valid UTF-8 is UTF-8 and anything else stays EightBit.
DecodedText decodeCharset(std::string_view text, const char* charset);
