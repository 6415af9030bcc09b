/*
 * Reads UTF-8 through two decoders. sequenceLength only measures the sequence at an index and
 * serves the functions that walk a whole text to validate, count or repair it; nextUtf8 builds the
 * character's value and moves a position, and the backward step and the check for a cut end are
 * built on it. Both hold the same ranges for lead and second bytes, so a change to one must be
 * made in the other. No state is kept between calls.
 */
#include "foundation/utf8.h"

#include <cstring>

namespace {

// Length of the well-formed sequence at text[i], or 0 when it is ill-formed.
size_t sequenceLength(std::string_view text, size_t i) {
    auto byte = [&](size_t k) { return uint8_t(text[k]); };
    uint8_t lead = byte(i);
    if (lead < 0x80) return 1;
    size_t left = text.size() - i;
    // The bound is tested first, so a sequence cut off by the end of the text is ill-formed and
    // nothing past the end is read.
    auto tail = [&](size_t k) { return k < left && (byte(i + k) & 0xC0) == 0x80; };
    // C0 and C1 are left out because they could only begin overlong forms of values below 0x80.
    if (lead >= 0xC2 && lead <= 0xDF) return tail(1) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (!tail(1) || !tail(2)) return 0;
        uint8_t second = byte(i + 1);
        if (lead == 0xE0 && second < 0xA0) return 0; // overlong
        if (lead == 0xED && second > 0x9F) return 0; // surrogate
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (!tail(1) || !tail(2) || !tail(3)) return 0;
        uint8_t second = byte(i + 1);
        if (lead == 0xF0 && second < 0x90) return 0;
        // F4 8F BF BF is U+10FFFF, the last character; a second byte of 90 or more would go beyond
        // it.
        if (lead == 0xF4 && second > 0x8F) return 0;
        return 4;
    }
    return 0;
}

constexpr char32_t replacement = 0xFFFD;

bool isContinuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

} // namespace

char32_t nextUtf8(std::string_view text, size_t& pos) {
    auto lead = static_cast<unsigned char>(text[pos++]);
    if (lead < 0x80) return lead;
    int length = lead >= 0xC2 && lead <= 0xDF   ? 2
                 : lead >= 0xE0 && lead <= 0xEF ? 3
                 : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                : 0;
    if (length == 0) return replacement;
    // The shift leaves the value bits of the lead byte: for E2 82 AC the length is 3, the mask
    // 0x0F and the value 2; the next bytes make it 0x82 and then 0x20AC.
    char32_t value = lead & (0x7F >> length);
    for (int i = 1; i < length; ++i) {
        if (pos >= text.size()) return replacement;
        auto c = static_cast<unsigned char>(text[pos]);
        // The second byte's range rules out overlong forms, surrogates and values too large.
        if (i == 1) {
            unsigned char low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
            unsigned char high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
            // pos stays on the refused byte, which may start a character of its own and is read by
            // the next call.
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
    // With "a" and a stray 0x80 before pos 2, start goes back to 0, but decoding there ends at 1,
    // so the stray byte at 1 is the answer.
    return probe == pos ? start : pos - 1;
}

int utf8Length(char32_t c) {
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

void appendUtf8(std::string& out, char32_t c) {
    // Replaced before the length is chosen, so surrogates and values that are too large come out
    // as the three bytes of U+FFFD.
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

bool isAscii(std::string_view text) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
    size_t n = text.size(), i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t word;
        // memcpy because p + i need not be aligned for a 64-bit read. The mask tests the top bit
        // of all eight bytes, so byte order does not matter.
        std::memcpy(&word, p + i, 8);
        if (word & 0x8080808080808080ull) return false;
    }
    for (; i < n; ++i)
        if (p[i] & 0x80) return false;
    return true;
}

bool isValidUtf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        if (uint8_t(text[i]) < 0x80) {
            ++i;
            continue;
        }
        size_t length = sequenceLength(text, i);
        if (!length) return false;
        i += length;
    }
    return true;
}

bool isMostlyUtf8(std::string_view text) {
    long characters = 0, strays = 0;
    for (size_t i = 0; i < text.size();) {
        if (uint8_t(text[i]) < 0x80) {
            ++i;
            continue;
        }
        size_t length = sequenceLength(text, i);
        if (length) {
            ++characters;
            i += length;
        } else {
            ++strays;
            // One byte only, as the next one may begin a well-formed character.
            ++i;
        }
    }
    // Pure ASCII counts nothing on either side and gives false.
    return characters > strays;
}

size_t utf8CutLength(std::string_view text, size_t maxBytes) {
    if (text.size() <= maxBytes) return text.size();
    size_t cut = maxBytes;
    // Step back over continuation bytes to the lead byte, then keep the character only if it
    // ends within the limit.
    size_t lead = cut, floor = cut >= 3 ? cut - 3 : 0;
    while (lead > floor && (uint8_t(text[lead]) & 0xC0) == 0x80)
        --lead;
    if ((uint8_t(text[lead]) & 0xC0) == 0x80) return cut; // not UTF-8 here: a plain byte cut
    return lead;
}

std::string repairUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        size_t length = sequenceLength(text, i);
        if (length) {
            out.append(text.substr(i, length));
            i += length;
        } else {
            // Each refused byte gets its own mark of three bytes, so the result can outgrow the
            // reserve: E2 82 'A' becomes two marks and 'A', 7 bytes from 3.
            out += replacementCharacter;
            ++i;
        }
    }
    return out;
}

size_t completeUtf8Length(std::string_view text) {
    size_t start = previousUtf8(text, text.size());
    // Holds for the empty text, where nextUtf8 would have no byte to read.
    if (start == text.size()) return start;
    size_t end = start;
    // A sequence well formed up to the end but shorter than its lead byte says.
    if (nextUtf8(text, end) == U'\uFFFD' && end == text.size() &&
        static_cast<unsigned char>(text[start]) >= 0xC2 && text.size() - start < 4)
        return start;
    return text.size();
}
