#include "mime/header_text.h"

#include <gmime/gmime.h>

#include <cstring>

#include "mime/gmime_handle.h"
#include "foundation/utf8.h"

namespace {

// Decoded words may carry line breaks or NULs; a header shows on one line.
void flattenControls(std::string& text) {
    for (char& c : text)
        if (c == '\n' || c == '\r' || c == '\0') c = ' ';
}

// Index entries keep the first bytes of a field, which may end inside an encoded word; the
// word is closed after its last whole character so that what there is of it reads.
void closeCutWord(std::string& text) {
    // A cut inside the closing "?=" leaves its "?".
    if (text.ends_with("?") && !text.ends_with("??")) text.pop_back();
    size_t open = text.rfind("=?");
    if (open == std::string::npos || text.find("?=", open + 2) != std::string::npos) return;
    size_t charsetEnd = text.find('?', open + 2);
    if (charsetEnd == std::string::npos || charsetEnd + 2 >= text.size() ||
        text[charsetEnd + 2] != '?')
        return;
    char encoding = char(text[charsetEnd + 1] | 0x20);
    size_t payload = charsetEnd + 3;
    if (text.find_first_of(" \t", payload) != std::string::npos) return;
    if (encoding == 'b') {
        text.resize(payload + (text.size() - payload) / 4 * 4);
    } else if (encoding == 'q') {
        size_t escape = text.rfind('=');
        if (escape >= payload && escape + 2 >= text.size()) text.resize(escape);
    } else {
        return;
    }
    if (text.size() > payload) text += "?=";
}

} // namespace

bool needsHeaderDecoding(std::string_view raw) {
    for (size_t i = 0; i < raw.size(); ++i) {
        unsigned char c = uint8_t(raw[i]);
        if (c >= 0x80 || c == '\n' || c == '\r') return true;
        if (c == '=' && i + 1 < raw.size() && raw[i + 1] == '?') return true;
    }
    return false;
}

std::string unfoldHeader(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        char c = raw[i];
        if (c == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
        if (c == '\n') {
            // A break before a blank continues the field; any other is a break we flatten.
            if (i + 1 < raw.size() && (raw[i + 1] == ' ' || raw[i + 1] == '\t')) continue;
            out += ' ';
            continue;
        }
        out += c;
    }
    return out;
}

DecodedText decodeHeaderText(std::string_view raw) {
    DecodedText decoded;
    if (!needsHeaderDecoding(raw)) {
        decoded.text = raw;
        return decoded;
    }
    std::string text = unfoldHeader(raw);
    if (!isAscii(text) && !isValidUtf8(text)) {
        flattenControls(text);
        decoded.text = std::move(text);
        decoded.form = TextForm::EightBit;
        return decoded;
    }
    if (text.find("=?") == std::string::npos) {
        flattenControls(text);
        decoded.text = std::move(text);
        return decoded;
    }
    ensureMimeLibrary();
    flattenControls(text); // the library reads up to a NUL
    closeCutWord(text);
    GCharPtr result(g_mime_utils_header_decode_text(nullptr, text.c_str()));
    // A word that decodes to nothing at all is better shown as it stands.
    decoded.text = result && *result ? repairUtf8(result.get()) : repairUtf8(text);
    flattenControls(decoded.text);
    return decoded;
}

bool hasReplyPrefix(std::string_view subject) {
    size_t i = 0;
    while (i < subject.size() && (subject[i] == ' ' || subject[i] == '\t'))
        ++i;
    return subject.size() >= i + 3 && (subject[i] | 0x20) == 'r' &&
           (subject[i + 1] | 0x20) == 'e' && subject[i + 2] == ':';
}
