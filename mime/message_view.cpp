/*
 * Turns a raw message into the text a reader sees, plus a numbered list of its parts. viewMessage
 * writes the outer header fields, then ViewBuilder::entity descends through multiparts and nested
 * messages; the builder's methods append to one shared MessageView as they go. Offsets of parts
 * refer to the whole original message, which is how partContent can later cut out and decode any
 * one of them. Parts that are not displayed are still listed. Text is kept as UTF-8, with eightBit
 * spans marking the bytes that are not. isPlainMessage is a separate, cheap test on the header
 * alone.
 */
#include "mime/message_view.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "foundation/text_util.h"
#include "foundation/utf8.h"
#include "mime/charset.h"
#include "mime/header_text.h"
#include "mime/html_text.h"
#include "mime/transfer_decode.h"

namespace {

// Bounds that keep hostile nesting and part counts from costing more than the bytes do.
constexpr int maxDepth = 24;
constexpr size_t maxParts = 2000;

// A half-open range of offsets into the whole message, not into the enclosing part.
struct Extent {
    size_t begin, end;
};

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

// Whether the delimiter "--boundary" found at `at` ends its line: a close delimiter ("--")
// or only blanks follow it.
bool delimiterEnds(std::string_view text, size_t at, size_t end, bool& close) {
    // `text` is read from `at`, just past the boundary. With the boundary "ab", a line "--abc" is
    // turned down because 'c' follows; blanks include '\r', so CRLF lines pass.
    close = at + 2 <= end && text[at] == '-' && text[at + 1] == '-';
    size_t i = close ? at + 2 : at;
    while (i < end && isBlank(text[i]))
        ++i;
    return i == end || text[i] == '\n';
}

// The parts between the delimiter lines of a multipart body; empty when no delimiter stands
// in it. A body that never closes runs to its end.
std::vector<Extent> splitMultipart(std::string_view message, Extent body,
                                   const std::string& boundary, size_t budget) {
    std::vector<Extent> parts;
    // The leading line break ties a match to the start of a line. In "--b\nhi\n--b--" the
    // delimiters stand at 0 and 7, and the part between them is the range 4 to 6, "hi".
    std::string needle = "\n--" + boundary;
    std::string_view text = message.substr(0, body.end);
    size_t at = body.begin;
    size_t partStart = std::string_view::npos;
    auto nextDelimiter = [&](size_t from) -> size_t {
        // The first delimiter may open the body with no line break before it inside the body.
        if (from == body.begin && text.substr(from).starts_with(needle.substr(1))) return from;
        // Starts one byte early because the break that ended the last delimiter line may also be
        // the one that begins the next. The result is moved past the break, to the first '-'.
        size_t found = text.find(needle, from == 0 ? 0 : from - 1);
        return found == std::string_view::npos ? found : found + 1;
    };
    while (true) {
        size_t delimiter = nextDelimiter(at);
        if (delimiter == std::string_view::npos) break;
        // One less than the needle's size, as the needle counts the line break and `delimiter`
        // does not.
        size_t after = delimiter + needle.size() - 1;
        bool close = false;
        if (!delimiterEnds(text, after, body.end, close)) {
            // Not a real delimiter, only text that begins like one, so the search goes on behind
            // it.
            at = after;
            continue;
        }
        if (partStart != std::string_view::npos) {
            size_t partEnd = delimiter > 0 ? delimiter - 1 : delimiter; // the break before it
            if (partEnd > partStart && text[partEnd - 1] == '\r') --partEnd;
            // When two delimiter lines follow each other directly, partEnd falls before partStart;
            // max makes that an empty part rather than a reversed range.
            parts.push_back({partStart, std::max(partStart, partEnd)});
        }
        // After a close delimiter the epilogue is ignored. Reaching the budget ends the split the
        // same way, and clearing partStart keeps the remainder from being added as a part.
        if (close || parts.size() >= budget) {
            partStart = std::string_view::npos;
            break;
        }
        size_t lineEnd = text.find('\n', after);
        partStart = lineEnd == std::string_view::npos ? body.end : lineEnd + 1;
        at = partStart;
    }
    if (partStart != std::string_view::npos) parts.push_back({partStart, body.end});
    return parts;
}

// Holds a view of the message and a reference to the result, so both must outlive the builder.
// `shown` is handed down the recursion: when false, parts are recorded but no text is written.
class ViewBuilder {
  public:
    ViewBuilder(std::string_view message, MessageView& view) : message_(message), view_(view) {}

    void header(Extent block, bool all);
    void entity(Extent extent, int depth, const char* defaultType, bool shown);

  private:
    void multipart(const EntityHeader& header, Extent body, int depth, bool shown);
    void nestedMessage(Extent body, int depth, bool shown);
    void textPart(const EntityHeader& header, Extent body, int depth, bool shown);
    MessagePart& addPart(const EntityHeader& header, Extent body, int depth);
    void partLine(const MessagePart& part, const char* note = nullptr);
    void append(std::string_view text, bool eightBit);
    void appendStrays(std::string_view text);
    void separate();

    std::string_view message_;
    MessageView& view_;
    bool bodyStarts_ = true; // nothing shown yet since a header: no separator, no part line
};

// Adds text with CRLF turned into LF and a final line break supplied if missing. A lone '\r'
// stays. An EightBit span includes that added break.
void ViewBuilder::append(std::string_view text, bool eightBit) {
    size_t begin = view_.text.size();
    view_.text.reserve(begin + text.size() + 1);
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        view_.text += text[i];
    }
    if (!view_.text.empty() && view_.text.back() != '\n') view_.text += '\n';
    if (eightBit && view_.text.size() > begin) view_.eightBit.push_back({begin, view_.text.size()});
}

// UTF-8 text with stray bytes: the characters as UTF-8, each stray byte EightBit, so that the
// bytes keep the glyphs 8-bit text gives them and the rest reads as it was meant.
void ViewBuilder::appendStrays(std::string_view text) {
    size_t begin = view_.text.size();
    append(text, false);
    for (size_t pos = begin; pos < view_.text.size();) {
        size_t start = pos;
        // A U+FFFD really present in the text takes three bytes, so a replacement result that
        // advanced by a single byte marks a stray one.
        if (nextUtf8(view_.text, pos) != 0xFFFD || pos - start != 1) continue;
        // Adjoining stray bytes share one span. Spans are added in rising order and do not
        // overlap, which isEightBit relies on.
        if (!view_.eightBit.empty() && view_.eightBit.back().end == start)
            view_.eightBit.back().end = pos;
        else
            view_.eightBit.push_back({start, pos});
    }
}

void ViewBuilder::separate() {
    // Leaves one empty line before what follows, except directly after a header, where the caller
    // has already written it.
    if (!bodyStarts_ && !view_.text.ends_with("\n\n")) view_.text += '\n';
}

// Header fields of a nested message worth showing; the outer header shows every field.
bool isSummaryField(std::string_view name) {
    static const char* const fields[] = {"from", "to", "cc", "date", "subject", "newsgroups"};
    for (const char* field : fields) {
        size_t n = std::strlen(field);
        if (name.size() != n) continue;
        bool same = true;
        for (size_t i = 0; i < n && same; ++i)
            same = foldCase(name[i]) == field[i];
        if (same) return true;
    }
    return false;
}

void ViewBuilder::header(Extent block, bool all) {
    forEachHeaderField(message_.substr(block.begin, block.end - block.begin),
                       [&](std::string_view name, std::string_view value) {
                           if (!all && !isSummaryField(name)) return;
                           while (!value.empty() && (value[0] == ' ' || value[0] == '\t'))
                               value.remove_prefix(1);
                           // Each field is decoded by itself, so one field in an unknown charset
                           // marks only its own line as EightBit.
                           DecodedText decoded = decodeHeaderText(value);
                           std::string line(name);
                           line += ": ";
                           line += decoded.text;
                           append(line, decoded.form == TextForm::EightBit);
                       });
}

MessagePart& ViewBuilder::addPart(const EntityHeader& header, Extent body, int depth) {
    MessagePart part;
    part.number = int(view_.parts.size()) + 1;
    part.depth = depth;
    part.type = header.type;
    part.fileName = header.fileName;
    part.charset = header.charset;
    part.encoding = header.encoding;
    part.bodyBegin = body.begin;
    part.bodyEnd = body.end;
    // The size after transfer decoding, so a base64 part is listed with the size of its content
    // and not of its encoded lines.
    part.size = decodedSize(message_.substr(body.begin, body.end - body.begin), header.encoding);
    view_.parts.push_back(std::move(part));
    // The reference points into a vector and holds only until the next addPart; callers must
    // finish with it before descending further.
    return view_.parts.back();
}

void ViewBuilder::partLine(const MessagePart& part, const char* note) {
    std::string line = "[Part " + std::to_string(part.number) + ": ";
    if (!part.fileName.empty()) line += part.fileName + ", ";
    line += part.type + ", " + formatSize(part.size);
    if (note) line += std::string(", ") + note;
    line += "]";
    separate();
    // A file name may hold raw 8-bit bytes, so the finished line is checked again. If it is not
    // valid UTF-8, the whole line is marked EightBit.
    DecodedText checked = decodeCharset(line, nullptr);
    append(checked.text, checked.form == TextForm::EightBit);
    bodyStarts_ = false;
}

void ViewBuilder::entity(Extent extent, int depth, const char* defaultType, bool shown) {
    EntityHeader header =
        readEntityHeader(message_.substr(extent.begin, extent.end - extent.begin), defaultType);
    Extent body{std::min(extent.end, extent.begin + header.bodyStart), extent.end};
    // Tested before anything is recorded. As one call adds at most one part of its own, the list
    // cannot grow past maxParts.
    if (view_.parts.size() >= maxParts) return;
    // A multipart with no boundary, or nested too deeply, fails this test and ends up in textPart
    // below, shown as text instead of being split.
    if (isMultipartType(header.type) && !header.boundary.empty() && depth < maxDepth) {
        multipart(header, body, depth, shown);
    } else if ((header.type == "message/rfc822" || header.type == "message/news") &&
               header.encoding == TransferEncoding::Identity && depth < maxDepth) {
        // Only an unencoded message is opened, because the offsets of its parts must point into
        // the original bytes. One in base64 falls through to the last branch and gets just a part
        // line.
        MessagePart& part = addPart(header, body, depth);
        // The part line has to be written before nestedMessage, whose own parts may move the
        // vector that `part` refers to.
        if (shown) partLine(part, "a message");
        nestedMessage(body, depth + 1, shown);
    } else if (isTextType(header.type) || isMultipartType(header.type)) {
        textPart(header, body, depth, shown);
    } else {
        MessagePart& part = addPart(header, body, depth);
        if (shown) partLine(part);
    }
}

void ViewBuilder::nestedMessage(Extent body, int depth, bool shown) {
    size_t end = body.begin + headerEnd(message_.substr(body.begin, body.end - body.begin));
    if (shown) {
        header({body.begin, end}, false);
        view_.text += '\n';
        // The nested header has just been written, so its first unnamed text can follow without a
        // part line, as in the outer message.
        bodyStarts_ = true;
    }
    // Gets the whole nested message, header included, since entity reads the MIME fields itself.
    entity(body, depth, "text/plain", shown);
}

void ViewBuilder::multipart(const EntityHeader& header, Extent body, int depth, bool shown) {
    std::vector<Extent> children =
        splitMultipart(message_, body, header.boundary, maxParts - view_.parts.size());
    if (children.empty()) {
        // No delimiter at all: what there is can only be read as text.
        EntityHeader asText = header;
        asText.type = "text/plain";
        textPart(asText, body, depth, shown);
        return;
    }
    // Children of a digest that name no type are messages, not plain text.
    const char* childType = header.type == "multipart/digest" ? "message/rfc822" : "text/plain";
    if (header.type != "multipart/alternative") {
        for (Extent child : children)
            entity(child, depth + 1, childType, shown);
        return;
    }
    // One of the alternatives is shown: plain text first, then a nested multipart, then HTML.
    size_t chosen = children.size();
    for (int rank = 0; rank < 3 && chosen == children.size(); ++rank)
        for (size_t i = 0; i < children.size() && chosen == children.size(); ++i) {
            std::string_view bytes =
                message_.substr(children[i].begin, children[i].end - children[i].begin);
            std::string type = readEntityHeader(bytes, childType).type;
            if ((rank == 0 && type == "text/plain") || (rank == 1 && isMultipartType(type)) ||
                (rank == 2 && isTextType(type)))
                chosen = i;
        }
    // No alternative can be read as text, so the first one is shown, normally as a part line.
    if (chosen == children.size()) chosen = 0;
    // The alternatives passed over are still walked, with `shown` false, so they get numbers and
    // can be fetched through partContent.
    for (size_t i = 0; i < children.size(); ++i)
        entity(children[i], depth + 1, childType, shown && i == chosen);
}

void ViewBuilder::textPart(const EntityHeader& header, Extent body, int depth, bool shown) {
    // Recorded before the test of `shown`, so hidden text is listed too.
    MessagePart& part = addPart(header, body, depth);
    if (!shown) return;
    // HTML is announced by a part line in every case, as the reader sees an altered form. Other
    // text gets one only if something came before it, it has a file name, or it is an attachment.
    bool html = header.type == "text/html";
    if (html)
        partLine(part, "shown as text without its markup");
    else if (!bodyStarts_ || !part.fileName.empty() || header.attachment)
        partLine(part);
    std::string bytes =
        decodeTransfer(message_.substr(body.begin, body.end - body.begin), header.encoding);
    // The order matters: the transfer encoding comes off first, then the charset is converted, and
    // only then is markup removed, so that tags are matched in converted text.
    DecodedText text = decodeCharset(bytes, header.charset.c_str());
    if (html) text.text = htmlToText(text.text);
    // Text that is UTF-8 but for a few bad bytes has only those bytes marked; otherwise the whole
    // text is one EightBit span.
    if (text.form == TextForm::EightBit && isMostlyUtf8(text.text))
        appendStrays(text.text);
    else
        append(text.text, text.form == TextForm::EightBit);
    bodyStarts_ = false;
}

std::string loweredField(std::string_view value) {
    std::string text = unfoldHeader(value);
    for (char& c : text)
        c = foldCase(c);
    size_t b = text.find_first_not_of(" \t");
    size_t e = text.find_last_not_of(" \t\r");
    return b == std::string::npos ? std::string() : text.substr(b, e - b + 1);
}

bool isPlainEncoding(std::string_view value) {
    std::string encoding = loweredField(value);
    // An empty value counts as plain, like a missing field.
    return encoding.empty() || encoding == "7bit" || encoding == "8bit" || encoding == "binary";
}

// text/plain in ASCII or UTF-8, told without the full parser; anything unusual (comments,
// RFC 2231 parameters, another charset) is not plain and gets the full treatment.
bool isPlainTextType(std::string_view value) {
    std::string type = loweredField(value);
    if (!type.starts_with("text/plain")) return false;
    // "text/plain" is 10 characters long, so index 10 is the first one after it; this turns down
    // longer names such as "text/plainer".
    if (type.size() > 10 && type[10] != ';' && type[10] != ' ' && type[10] != '\t') return false;
    if (type.find('(') != std::string::npos || type.find("*=") != std::string::npos) return false;
    size_t at = type.find("charset=");
    if (at == std::string::npos) return true;
    // For text/plain; charset="UTF-8"; format=flowed the lowered remainder starts with a quote,
    // which is dropped, and the cut at the next quote leaves "utf-8".
    std::string charset = type.substr(at + 8);
    if (!charset.empty() && charset[0] == '"') charset = charset.substr(1);
    charset = charset.substr(0, charset.find_first_of("\"; \t"));
    return charset == "us-ascii" || charset == "utf-8" || charset == "utf8" || charset == "ascii";
}

} // namespace

bool MessageView::isEightBit(size_t offset) const {
    // Finds the first span that ends after the offset. With spans 5 to 8 and 12 to 13, offset 8
    // lands on the second, whose begin is 12, so the answer is false.
    auto it = std::upper_bound(eightBit.begin(), eightBit.end(), offset,
                               [](size_t at, const TextSpan& span) { return at < span.end; });
    return it != eightBit.end() && it->begin <= offset;
}

// Judges by the header alone and does not look at the body. Both fields may be absent, and the
// message is then plain.
bool isPlainMessage(std::string_view message) {
    std::string_view block = message.substr(0, headerEnd(message));
    if (block.find("=?") != std::string_view::npos) return false;
    bool plain = true;
    forEachHeaderField(block, [&](std::string_view name, std::string_view value) {
        // A cheap filter before the name is copied: "content-type", the shorter of the two names
        // wanted, has 12 characters. Once `plain` is false, later fields cannot set it back.
        if (!plain || name.size() < 12 || foldCase(name[0]) != 'c') return;
        std::string field(name);
        for (char& c : field)
            c = foldCase(c);
        if (field == "content-transfer-encoding")
            plain = isPlainEncoding(value);
        else if (field == "content-type")
            plain = isPlainTextType(value);
    });
    return plain;
}

MessageView viewMessage(std::string_view message) {
    MessageView view;
    ViewBuilder builder(message, view);
    size_t end = headerEnd(message);
    builder.header({0, end}, true);
    view.text += '\n';
    // Taken after the empty line, so it is the offset in the view's text where the body begins.
    view.bodyStart = view.text.size();
    // Starts from offset 0 and reads the header a second time, now for its MIME fields.
    builder.entity({0, message.size()}, 0, "text/plain", true);
    return view;
}

std::string partContent(std::string_view message, const MessagePart& part) {
    // `message` must be the same bytes the part was listed from; this test only catches ranges
    // that do not fit in it.
    if (part.bodyBegin > part.bodyEnd || part.bodyEnd > message.size()) return {};
    return decodeTransfer(message.substr(part.bodyBegin, part.bodyEnd - part.bodyBegin),
                          part.encoding);
}

// Units change at 1024 and 1048576: 1023 gives "1023 bytes" and 1536 gives "1.5 KB".
std::string formatSize(uint64_t bytes) {
    char text[32];
    if (bytes < 1024)
        std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
    else if (bytes < 1024 * 1024)
        std::snprintf(text, sizeof text, "%.1f KB", double(bytes) / 1024);
    else
        std::snprintf(text, sizeof text, "%.1f MB", double(bytes) / (1024 * 1024));
    return text;
}
