#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// Text on its way to the screen is either PC bytes (one byte, one cell: frames, the program's
// own texts, 8-bit message text and isoToPc output) or UTF-8 (decoded message text). The kind
// travels with the text, so that nothing measures or cuts one as if it were the other.
enum class TextKind : unsigned char { PcBytes, Utf8 };

struct DisplayText {
    std::string bytes;
    TextKind kind = TextKind::PcBytes;
};

// Cells the text takes when written on one row.
int displayWidth(std::string_view text, TextKind kind);
int utf8Width(std::string_view text);

// The longest start of the UTF-8 text that fits in width cells, in bytes: never inside a
// character, and the combining marks of the last character kept with it. columns (when not
// null) receives the cells that start takes.
size_t utf8CutPoint(std::string_view text, int width, int* columns = nullptr);
// The text cut to width cells and padded with blanks to exactly width.
std::string fitUtf8(std::string_view text, int width);
std::string fitText(std::string_view text, TextKind kind, int width);
// Decodes the text as written to the screen would show it, so that the result is valid UTF-8.
std::string pcBytesToUtf8(std::string_view text);
// The same for text that is still to be laid out in lines: line breaks, tabs and carriage
// returns stay as they are, for the layout to act on.
std::string pcLinesToUtf8(std::string_view text);
