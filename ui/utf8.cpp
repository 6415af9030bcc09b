/*
 * Decodes, encodes and checks UTF-8 one character at a time. nextUtf8 holds the decoding rules;
 * previousUtf8 and isValidUtf8 call it, so all three agree on what is malformed. Bad input yields
 * U+FFFD and never stops the decoding.
 */
#include "ui/utf8.h"

namespace {
constexpr char32_t replacement = 0xFFFD;

bool isContinuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}
} // namespace

// Needs pos < text.size(). At least one byte is consumed, so loops over a text end.
char32_t nextUtf8(std::string_view text, size_t& pos) {
    auto lead = static_cast<unsigned char>(text[pos++]);
    if (lead < 0x80) return lead;
    int length = lead >= 0xC2 && lead <= 0xDF   ? 2
                 : lead >= 0xE0 && lead <= 0xEF ? 3
                 : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                : 0;
    if (length == 0) return replacement;
    // Keeps the lead's payload bits: for E2 82 AC the mask is 0x0F, leaving 2, and the two
    // following bytes bring the value to 0x20AC.
    char32_t value = lead & (0x7F >> length);
    for (int i = 1; i < length; ++i) {
        if (pos >= text.size()) return replacement;
        auto c = static_cast<unsigned char>(text[pos]);
        // The second byte's range rules out overlong forms, surrogates and values too large.
        if (i == 1) {
            unsigned char low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
            unsigned char high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
            // The offending byte is not consumed, so it starts the next character: E2 41 gives
            // U+FFFD, then A.
            if (c < low || c > high) return replacement;
        } else if (!isContinuation(c)) {
            return replacement;
        }
        value = (value << 6) | (c & 0x3F);
        ++pos;
    }
    return value;
}

size_t previousUtf8(std::string_view text, size_t pos) {
    if (pos == 0) return 0;
    // Step back over at most three continuation bytes and check that the sequence found
    // really ends at pos; otherwise the last byte was one character of its own.
    size_t start = pos - 1;
    while (start > 0 && pos - start < 4 && isContinuation(static_cast<unsigned char>(text[start])))
        --start;
    size_t probe = start;
    nextUtf8(text, probe);
    // For 61 80 with pos 2, decoding from 0 ends at 1, so the stray 80 stands alone and 1 is
    // returned.
    return probe == pos ? start : pos - 1;
}

int utf8Length(char32_t c) {
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

void appendUtf8(std::string& out, char32_t c) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = replacement;
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

bool isValidUtf8(std::string_view text) {
    for (size_t pos = 0; pos < text.size();) {
        size_t start = pos;
        // A correctly encoded U+FFFD decodes to the same value as an error; only its exact three
        // bytes tell them apart.
        if (nextUtf8(text, pos) == replacement &&
            !(pos - start == 3 && text.substr(start, 3) == "\xEF\xBF\xBD"))
            return false;
    }
    return true;
}
