/*
 * Converts address lists between their encoded header form and readable UTF-8. Both directions
 * flatten the text to one line, let the MIME library parse and rewrite it as a list, and fall back
 * to plain header conversion when that gives nothing usable.
 */
#include "mime/address_text.h"

#include <gmime/gmime.h>

#include "foundation/utf8.h"
#include "mime/gmime_handle.h"
#include "mime/header_text.h"
#include "mime/outgoing.h"

namespace {

std::string oneLine(std::string_view raw) {
    std::string text = unfoldHeader(raw);
    // A NUL would end the text early for the parser, which takes a C string.
    for (char& c : text)
        if (c == '\n' || c == '\r' || c == '\0') c = ' ';
    return text;
}

// The list as the library writes it; empty when the text holds no address it can read.
std::string rewriteList(const std::string& text, bool encode) {
    ensureMimeLibrary();
    GObjectPtr<InternetAddressList> list(internet_address_list_parse(nullptr, text.c_str()));
    if (!list || internet_address_list_length(list.get()) == 0) return {};
    GCharPtr written(internet_address_list_to_string(list.get(), nullptr, encode));
    return written ? std::string(written.get()) : std::string();
}

} // namespace

std::string decodeAddressList(std::string_view raw) {
    // Every encoded word starts with "=?", so other text is returned unchanged, folds included.
    if (raw.find("=?") == std::string_view::npos) return std::string(raw);
    std::string text = oneLine(raw);
    std::string decoded = rewriteList(text, false);
    return decoded.empty() ? decodeHeaderText(text).text : repairUtf8(decoded);
}

std::string encodeAddressList(std::string_view utf8) {
    if (isAscii(utf8) && utf8.find_first_of("\r\n") == std::string_view::npos)
        return std::string(utf8);
    std::string text = repairUtf8(oneLine(utf8));
    if (isAscii(text)) return text;
    std::string encoded = rewriteList(text, true);
    // A rewritten list that still holds non-ASCII bytes is not accepted; the whole text is encoded
    // instead.
    if (encoded.empty() || !isAscii(encoded)) return encodeHeaderText(text);
    return encoded;
}
