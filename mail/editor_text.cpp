/*
 * Turns stored message text into what the user's editor should see, and queued messages back into
 * editable ones. Each conversion first asks the profile whether it composes in UTF-8; if not,
 * stored bytes pass through, apart from header and name text that is already decoded. In UTF-8
 * mode headers go through the MIME decoders, and bytes that declare no charset end up in
 * eightBitToUtf8. The charsetTranslation setting decides there between ISO-8859-1 and the PC
 * glyphs.
 */
#include "mail/editor_text.h"

#include <algorithm>

#include "foundation/text_util.h"
#include "foundation/utf8.h"
#include "mail/compose_text.h"
#include "mime/address_text.h"
#include "mime/charset.h"
#include "mime/entity.h"
#include "mime/header_text.h"
#include "mime/message_view.h"
#include "mime/outgoing.h"
#include "mime/transfer_decode.h"
#include "store/user_profile.h"
#include "ui/glyphs.h"

namespace {

const char* const addressFields[] = {"From", "To", "Cc", "Bcc", "Reply-To", "Sender"};
// Written again by queueing, for what the edited text then holds.
const char* const mimeFields[] = {"MIME-Version", "Content-Type", "Content-Transfer-Encoding"};

// The name is copied into a string because a string_view need not end in the null that c_str
// comparison relies on.
bool isOneOf(std::string_view name, const char* const* names, size_t count) {
    std::string field(name);
    for (size_t i = 0; i < count; ++i)
        if (equalsIgnoreCase(field.c_str(), names[i])) return true;
    return false;
}

// A result not marked as UTF-8 is still raw 8-bit text and is converted byte by byte.
std::string utf8Of(const DecodedText& decoded, bool latin1) {
    return decoded.form == TextForm::Utf8 ? decoded.text : eightBitToUtf8(decoded.text, latin1);
}

// The view's body with its 8-bit ranges converted.
std::string decodedBody(const MessageView& view, bool latin1) {
    std::string body;
    size_t at = view.bodyStart;
    for (const TextSpan& span : view.eightBit) {
        // Spans are offsets into the whole view text and may reach back before the body. With the
        // body at 100, a span 90 to 110 is converted from 100 on, and one ending at 100 is
        // skipped.
        if (span.end <= at) continue;
        size_t begin = std::max(span.begin, at);
        body.append(view.text, at, begin - at);
        body += eightBitToUtf8(std::string_view(view.text).substr(begin, span.end - begin), latin1);
        at = span.end;
    }
    body.append(view.text, at, std::string::npos);
    return body;
}

} // namespace

// ASCII is copied as it is; byte 0xE9 read as ISO-8859-1 becomes the two bytes C3 A9.
std::string eightBitToUtf8(std::string_view text, bool latin1) {
    std::string out;
    out.reserve(text.size() + text.size() / 4);
    for (char c : text) {
        uint8_t byte = uint8_t(c);
        if (byte < 0x80)
            out += c;
        else
            appendUtf8(out, latin1 ? char32_t(byte) : pcGlyph(byte));
    }
    return out;
}

// Outside UTF-8 mode, decoded UTF-8 is turned back into encoded words, while ASCII and other 8-bit
// bytes stay unchanged.
std::string letterText(const UserProfile& profile, std::string_view stored) {
    if (!profile.composesUtf8()) {
        // Index entries now hold decoded UTF-8; the 8-bit editor gets the words it always got.
        if (!isAscii(stored) && isValidUtf8(stored)) return encodeHeaderText(stored);
        return std::string(stored);
    }
    return utf8Of(decodeHeaderText(stored), profile.charsetTranslation);
}

// A name that does not convert to ISO-8859-1 is kept in its stored form rather than losing
// characters.
std::string letterBodyText(const UserProfile& profile, std::string_view stored) {
    if (profile.composesUtf8()) return letterText(profile, stored);
    std::string latin1;
    if (!isAscii(stored) && utf8ToLatin1(stored, latin1)) return latin1;
    return std::string(stored);
}

std::string letterAddresses(const UserProfile& profile, std::string_view stored) {
    if (!profile.composesUtf8()) return std::string(stored);
    std::string decoded = decodeAddressList(stored);
    // The address decoder returns a bare string with no form mark, so validity as UTF-8 decides
    // whether the bytes still need converting.
    return isValidUtf8(decoded) ? decoded : eightBitToUtf8(decoded, profile.charsetTranslation);
}

bool readMessage(const MessageSpan& message, std::string& bytes) {
    // A negative length has to be refused before the cast to size_t would make it huge.
    if (message.length < 0 || std::fseek(message.file, long(message.start), SEEK_SET) != 0)
        return false;
    bytes.resize(size_t(message.length));
    // The second resize trims the buffer to what was read: a file that ends early gives a shorter
    // message, and only a read error gives false.
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), message.file));
    return !std::ferror(message.file);
}

bool quoteMessage(const UserProfile& profile, const MessageSpan& message, std::FILE* out,
                  const char* prefix) {
    if (!profile.composesUtf8()) return quoteBody(message, out, prefix);
    std::string bytes;
    if (!readMessage(message, bytes)) return false;
    std::string body = decodedBody(viewMessage(bytes), profile.charsetTranslation);
    size_t at = 0;
    while (at < body.size()) {
        size_t newline = body.find('\n', at);
        size_t end = newline == std::string::npos ? body.size() : newline;
        if (prefix) std::fputs(prefix, out);
        std::fwrite(body.data() + at, 1, end - at, out);
        std::fputc('\n', out);
        // Stepping past the newline ends the loop for a last line with or without one: "a\n" and
        // "a" both give a single quoted line.
        at = end + 1;
    }
    return !std::ferror(out);
}

std::string editableMessage(const UserProfile& profile, std::string_view queued) {
    if (!profile.composesUtf8()) return std::string(queued);
    EntityHeader entity = readEntityHeader(queued);
    // Multipart and non-text messages are returned whole, since their MIME fields must go on
    // describing a body that is left encoded.
    if (!isTextType(entity.type) || isMultipartType(entity.type)) return std::string(queued);
    bool latin1 = profile.charsetTranslation;
    std::string text;
    forEachHeaderField(queued.substr(0, entity.bodyStart), [&](std::string_view name,
                                                               std::string_view value) {
        if (isOneOf(name, mimeFields, std::size(mimeFields))) return;
        text.append(name);
        text += ':';
        // Fields without an encoded word are copied byte for byte, keeping their spacing and
        // folding.
        bool decode = value.find("=?") != std::string_view::npos;
        // Address fields take the address-list decoder, because a comma from an encoded name,
        // decoded as plain text, would read as a separator. The substr drops one leading blank, as
        // one is added in front.
        if (decode && isOneOf(name, addressFields, std::size(addressFields)))
            text += " " + letterAddresses(profile, value.substr(value.starts_with(' ')));
        else if (decode)
            text += " " + utf8Of(decodeHeaderText(value.substr(value.starts_with(' '))), latin1);
        else
            text.append(value);
        text += '\n';
    });
    text += '\n';
    std::string body = decodeTransfer(queued.substr(entity.bodyStart), entity.encoding);
    DecodedText decoded = decodeCharset(body, entity.charset.c_str());
    // When the charset cannot be brought to UTF-8, the body is used with only its transfer
    // encoding undone.
    text += decoded.form == TextForm::Utf8 ? decoded.text : body;
    return text;
}
