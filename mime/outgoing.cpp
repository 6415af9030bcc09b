/*
 * Prepares text for sending: header values are encoded, long fields folded, and a body is given a
 * charset and the MIME lines to match. Both header encoders go through encodeWith and differ in
 * the GMime function they hand it. For a body, the result of chooseBodyCharset is what
 * bodyMimeHeaders turns into lines. No state of its own is kept between calls.
 */
#include "mime/outgoing.h"

#include <gmime/gmime.h>

#include "mime/gmime_handle.h"
#include "foundation/utf8.h"

namespace {

using Encoder = char* (*)(GMimeFormatOptions*, const char*, const char*);

std::string encodeWith(Encoder encoder, std::string_view utf8, const char* charset) {
    if (isAscii(utf8)) return std::string(utf8);
    ensureMimeLibrary();
    std::string text = repairUtf8(utf8);
    // The encoder takes a C string, so a NUL would cut the text short; line breaks become blanks
    // to keep the value on one line.
    for (char& c : text)
        if (c == '\0' || c == '\n' || c == '\r') c = ' ';
    GCharPtr encoded(encoder(nullptr, text.c_str(), charset));
    return encoded ? std::string(encoded.get()) : text;
}

// Decodes the UTF-8 sequence at text[i]; returns its length, 0 when it is ill-formed.
size_t nextCodePoint(std::string_view text, size_t i, uint32_t& c) {
    uint8_t lead = uint8_t(text[i]);
    size_t want = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    // Stray continuation bytes fall in the two-byte class above and are turned away by the
    // validity check. C3 A9 passes and gives 0x03 << 6 | 0x29 = 0xE9.
    if (want > text.size() - i || !isValidUtf8(text.substr(i, want))) return 0;
    c = want == 1 ? lead : want == 2 ? lead & 0x1F : want == 3 ? lead & 0x0F : lead & 0x07;
    for (size_t k = 1; k < want; ++k)
        c = (c << 6) | (uint8_t(text[i + k]) & 0x3F);
    return want;
}

} // namespace

std::string encodeHeaderText(std::string_view utf8, const char* charset) {
    return encodeWith(g_mime_utils_header_encode_text, utf8, charset);
}

std::string encodeHeaderPhrase(std::string_view utf8, const char* charset) {
    return encodeWith(g_mime_utils_header_encode_phrase, utf8, charset);
}

std::string foldHeaderLine(std::string_view field) {
    constexpr size_t width = 78;
    std::string out;
    size_t lineStart = 0; // in out
    int wordsOnLine = 0;  // the field name counts as one; it keeps its first word beside it
    size_t i = 0;
    while (i < field.size()) {
        // The next word with the blanks before it.
        size_t wordEnd = i;
        while (wordEnd < field.size() && (field[wordEnd] == ' ' || field[wordEnd] == '\t'))
            ++wordEnd;
        while (wordEnd < field.size() && field[wordEnd] != ' ' && field[wordEnd] != '\t')
            ++wordEnd;
        std::string_view word = field.substr(i, wordEnd - i);
        bool startsBlank = word[0] == ' ' || word[0] == '\t';
        // The blanks belong to the word: 70 bytes on the line and a 9-byte word make 79 and fold,
        // while an 8-byte word still fits. A word longer than the width is not split.
        if (startsBlank && out.size() - lineStart + word.size() > width &&
            wordsOnLine >= (lineStart == 0 ? 2 : 1)) {
            out += '\n';
            lineStart = out.size();
            wordsOnLine = 0;
        }
        out += word;
        ++wordsOnLine;
        i = wordEnd;
    }
    return out;
}

bool utf8ToLatin1(std::string_view utf8, std::string& out) {
    std::string result;
    result.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        uint32_t c = 0;
        size_t length = nextCodePoint(utf8, i, c);
        // The first 256 code points equal the ISO-8859-1 byte values; U+20AC, for one, ends the
        // conversion.
        if (!length || c > 0xFF) return false;
        result += char(c);
        i += length;
    }
    out = std::move(result);
    return true;
}

BodyCharset chooseBodyCharset(std::string_view utf8Body, bool latin1Asked) {
    if (isAscii(utf8Body)) return BodyCharset::Ascii;
    std::string latin1;
    if (latin1Asked && utf8ToLatin1(utf8Body, latin1)) return BodyCharset::Latin1;
    return BodyCharset::Utf8;
}

std::string bodyMimeHeaders(BodyCharset charset) {
    if (charset == BodyCharset::Ascii) return {};
    std::string lines = "MIME-Version: 1.0\nContent-Type: text/plain; charset=";
    lines += charset == BodyCharset::Latin1 ? "ISO-8859-1" : "UTF-8";
    lines += "\nContent-Transfer-Encoding: 8bit\n";
    return lines;
}
