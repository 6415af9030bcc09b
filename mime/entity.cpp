/*
 * Reads the MIME fields of one entity and finds where its body starts. readEntityHeader cuts off
 * the header block with headerEnd, walks its fields, and lets GMime parse the type and disposition
 * values after they are unfolded and cleared of NULs. Fields that are missing or do not parse
 * leave the defaults in place. The disposition is held back until the walk is over, because its
 * file name takes precedence over the type's name parameter wherever the two fields stand. The
 * file name is decoded last, once its source is settled.
 */
#include "mime/entity.h"

#include <gmime/gmime.h>

#include "foundation/text_util.h"
#include "mime/gmime_handle.h"
#include "mime/header_text.h"

namespace {

// Only `name` is folded, so `wanted` has to be given in lower case.
bool sameName(std::string_view name, const char* wanted) {
    size_t n = std::char_traits<char>::length(wanted);
    if (name.size() != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (foldCase(name[i]) != wanted[i]) return false;
    return true;
}

std::string lower(std::string text) {
    for (char& c : text)
        c = foldCase(c);
    return text;
}

std::string trimmed(std::string_view text) {
    size_t b = 0, e = text.size();
    while (b < e && (text[b] == ' ' || text[b] == '\t'))
        ++b;
    while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t' || text[e - 1] == '\r'))
        --e;
    return std::string(text.substr(b, e - b));
}

// Anything not listed, such as "7bit", "8bit" or an unknown name, counts as Identity, and the body
// is then taken as it stands.
TransferEncoding encodingNamed(const std::string& name) {
    std::string value = lower(name);
    if (value == "base64") return TransferEncoding::Base64;
    if (value == "quoted-printable") return TransferEncoding::QuotedPrintable;
    if (value == "x-uuencode" || value == "uuencode" || value == "x-uue")
        return TransferEncoding::UuEncode;
    return TransferEncoding::Identity;
}

// The library's parser stops at a NUL; such bytes in a field are never meaningful.
std::string fieldText(std::string_view raw) {
    std::string text = unfoldHeader(raw);
    for (char& c : text)
        if (c == '\0') c = ' ';
    return text;
}

void readContentType(EntityHeader& entity, std::string_view raw) {
    ensureMimeLibrary();
    std::string text = fieldText(raw);
    GObjectPtr<GMimeContentType> type(g_mime_content_type_parse(nullptr, text.c_str()));
    if (!type) return;
    const char* media = g_mime_content_type_get_media_type(type.get());
    const char* sub = g_mime_content_type_get_media_subtype(type.get());
    // The type changes only when both halves are present. It is stored in lower case ("Text/HTML"
    // becomes "text/html"), which lets isTextType and the other comparisons be exact.
    if (media && sub && *media && *sub) entity.type = lower(std::string(media) + "/" + sub);
    if (const char* charset = g_mime_content_type_get_parameter(type.get(), "charset"))
        entity.charset = trimmed(charset);
    if (const char* boundary = g_mime_content_type_get_parameter(type.get(), "boundary"))
        entity.boundary = boundary;
    if (entity.fileName.empty())
        if (const char* name = g_mime_content_type_get_parameter(type.get(), "name"))
            entity.fileName = name;
}

void readDisposition(EntityHeader& entity, std::string_view raw) {
    ensureMimeLibrary();
    std::string text = fieldText(raw);
    GObjectPtr<GMimeContentDisposition> disposition(
        g_mime_content_disposition_parse(nullptr, text.c_str()));
    if (!disposition) return;
    entity.attachment = g_mime_content_disposition_is_attachment(disposition.get());
    // An empty filename parameter does not displace a name already taken from Content-Type.
    if (const char* name = g_mime_content_disposition_get_parameter(disposition.get(), "filename"))
        if (*name) entity.fileName = name;
}

} // namespace

size_t headerEnd(std::string_view entity) {
    if (entity.starts_with("\n")) return 1;
    if (entity.starts_with("\r\n")) return 2;
    // Looks for a line break followed directly by another, with LF or CRLF endings. In "A:
    // b\r\n\r\nhi" the first '\n' is at 5, "\r\n" follows at 6, and the result is 8, the offset of
    // "hi".
    for (size_t i = entity.find('\n'); i != std::string_view::npos; i = entity.find('\n', i + 1)) {
        size_t next = i + 1;
        if (next < entity.size() && entity[next] == '\n') return next + 1;
        if (next + 1 < entity.size() && entity[next] == '\r' && entity[next + 1] == '\n')
            return next + 2;
    }
    // Without an empty line all the bytes are header and the body is empty.
    return entity.size();
}

EntityHeader readEntityHeader(std::string_view entity, const char* defaultType) {
    EntityHeader header;
    header.type = defaultType;
    header.bodyStart = headerEnd(entity);
    std::string_view block = entity.substr(0, header.bodyStart);
    std::string_view disposition;
    forEachHeaderField(block, [&](std::string_view name, std::string_view value) {
        if (sameName(name, "content-type")) {
            readContentType(header, value);
            header.hasMimeFields = true;
        } else if (sameName(name, "content-transfer-encoding")) {
            header.encoding = encodingNamed(trimmed(unfoldHeader(value)));
            header.hasMimeFields = true;
        } else if (sameName(name, "content-disposition")) {
            // A view into the entity's bytes, kept for use after the walk; if the field is
            // repeated, the last one counts.
            disposition = value;
        } else if (sameName(name, "mime-version")) {
            header.hasMimeFields = true;
        }
    });
    if (!disposition.empty()) readDisposition(header, disposition);
    if (!header.fileName.empty()) {
        // Only the text is kept, not its form, so a name in unknown 8-bit bytes stays raw and
        // whoever displays it has to check it again.
        DecodedText name = decodeHeaderText(header.fileName);
        header.fileName = std::move(name.text);
    }
    return header;
}

bool isTextType(const std::string& type) {
    return type.starts_with("text/");
}

bool isMultipartType(const std::string& type) {
    return type.starts_with("multipart/");
}
