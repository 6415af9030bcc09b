#include "foundation/utf8.h"

#include <cstring>

namespace {

// Length of the well-formed sequence at text[i], or 0 when it is ill-formed.
size_t sequenceLength(std::string_view text, size_t i) {
    auto byte = [&](size_t k) { return uint8_t(text[k]); };
    uint8_t lead = byte(i);
    if (lead < 0x80) return 1;
    size_t left = text.size() - i;
    auto tail = [&](size_t k) { return k < left && (byte(i + k) & 0xC0) == 0x80; };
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
        if (lead == 0xF4 && second > 0x8F) return 0;
        return 4;
    }
    return 0;
}

} // namespace

bool isAscii(std::string_view text) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
    size_t n = text.size(), i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t word;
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

void appendUtf8(std::string& out, uint32_t c) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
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

std::string repairUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        size_t length = sequenceLength(text, i);
        if (length) {
            out.append(text.substr(i, length));
            i += length;
        } else {
            out += replacementCharacter;
            ++i;
        }
    }
    return out;
}
