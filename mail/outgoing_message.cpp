/*
 * Chooses the MIME label of a composed message and encodes its text to match. outgoingMessage
 * walks the header, gathers a field with its continuation lines, passes it through encodedField
 * and appendFolded, then converts the body if ISO-8859-1 was chosen. bodyMimeLines makes the same
 * choice for the label, so both must be given the same body and the same OutgoingCharset.
 */
#include "mail/outgoing_message.h"

#include "foundation/text_util.h"
#include "foundation/utf8.h"
#include "mime/address_text.h"
#include "mime/header_text.h"
#include "mime/outgoing.h"
#include "store/user_profile.h"

namespace {

const char* const addressFields[] = {"From", "To", "Cc", "Bcc", "Reply-To", "Sender"};
// Fields whose values are identifiers, dates, counts or group names: never words of text.
const char* const structuredFields[] = {"Message-ID",   "References",
                                        "In-Reply-To",  "Newsgroups",
                                        "Followup-To",  "Control",
                                        "Supersedes",   "Date",
                                        "Distribution", "Lines",
                                        "Expires",      "MIME-Version",
                                        "Content-Type", "Content-Transfer-Encoding"};

template <size_t N> bool isOneOf(const std::string& name, const char* const (&names)[N]) {
    for (const char* candidate : names)
        if (equalsIgnoreCase(name.c_str(), candidate)) return true;
    return false;
}

// The field's value with its non-ASCII text encoded; the value keeps its folding otherwise.
std::string encodedField(const std::string& field) {
    size_t colon = field.find(':');
    // Text that is not valid UTF-8 cannot be encoded as words, so such a field passes through as
    // it is, like a plain ASCII one.
    if (colon == std::string::npos || isAscii(field) || !isValidUtf8(field)) return field;
    std::string name = field.substr(0, colon);
    if (isOneOf(name, structuredFields)) return field;
    // The value is joined into one line first, so the encoders see it whole; appendFolded breaks
    // it again afterwards.
    std::string value = unfoldHeader(std::string_view(field).substr(colon + 1));
    value.erase(0, value.find_first_not_of(" \t"));
    std::string encoded =
        isOneOf(name, addressFields) ? encodeAddressList(value) : encodeHeaderText(value);
    return name + ": " + encoded;
}

void appendFolded(std::string& out, const std::string& field) {
    size_t at = 0;
    while (at <= field.size()) {
        size_t newline = field.find('\n', at);
        size_t end = newline == std::string::npos ? field.size() : newline;
        // Lines already in the field are folded one at a time, so existing breaks stay: "A\nB"
        // gives the folded A, a newline, the folded B and a newline.
        out += foldHeaderLine(std::string_view(field).substr(at, end - at));
        out += '\n';
        if (newline == std::string::npos) break;
        at = newline + 1;
    }
}

} // namespace

OutgoingCharset OutgoingCharset::of(const UserProfile& profile) {
    return OutgoingCharset{profile.composesUtf8(), profile.charsetTranslation};
}

std::string bodyMimeLines(std::string_view body, OutgoingCharset charset) {
    if (charset.utf8 && isValidUtf8(body))
        return bodyMimeHeaders(chooseBodyCharset(body, charset.latin1));
    // One byte above 0xA0, such as 0xE9, is enough for the label; a body without one gets no lines
    // at all.
    for (char c : body)
        if (uint8_t(c) > 0xA0)
            return "MIME-Version: 1.0\n"
                   "Content-Type: TEXT/PLAIN; charset=ISO-8859-1\n"
                   "Content-Transfer-Encoding: 8BIT\n";
    return {};
}

std::string outgoingMessage(std::string_view composed, OutgoingCharset charset) {
    if (!charset.utf8 || isAscii(composed)) return std::string(composed);
    std::string out;
    std::string field;
    size_t at = 0;
    while (at < composed.size()) {
        size_t newline = composed.find('\n', at);
        size_t end = newline == std::string_view::npos ? composed.size() : newline + 1;
        std::string_view line = composed.substr(at, end - at);
        at = end;
        // A continuation line joins the pending field, which is written only when the next line
        // shows that it is complete. Without a pending field the line starts one of its own.
        if (!field.empty() && (line.starts_with(' ') || line.starts_with('\t'))) {
            field += '\n';
            // ends_with counts as 1 or 0 here, so exactly one newline is cut off, if there is one.
            field.append(line.substr(0, line.size() - line.ends_with('\n')));
            continue;
        }
        if (!field.empty()) appendFolded(out, encodedField(field));
        field.clear();
        if (line == "\n" || line.empty()) {
            out += line;
            break;
        }
        field.assign(line.substr(0, line.size() - line.ends_with('\n')));
    }
    // A message without an empty line ends inside its header, and its last field is still waiting
    // here.
    if (!field.empty()) appendFolded(out, encodedField(field));
    std::string_view body = composed.substr(at);
    std::string latin1;
    // The body is converted under the same choice that bodyMimeLines labelled it by; if the
    // conversion fails, the bytes go out as they were.
    if (isValidUtf8(body) && chooseBodyCharset(body, charset.latin1) == BodyCharset::Latin1 &&
        utf8ToLatin1(body, latin1))
        out += latin1;
    else
        out.append(body);
    return out;
}
