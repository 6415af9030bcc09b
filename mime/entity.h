#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// The MIME header fields of one entity (a message or a body part) and where its body starts.

enum class TransferEncoding { Identity, Base64, QuotedPrintable, UuEncode };

struct EntityHeader {
    std::string type = "text/plain"; // lower case; the default when the field is missing
    std::string charset;             // empty when not given
    std::string boundary;            // for multipart types
    std::string fileName;            // from Content-Disposition, else the type's name parameter
    TransferEncoding encoding = TransferEncoding::Identity;
    bool attachment = false; // Content-Disposition: attachment
    bool hasMimeFields = false;
    size_t bodyStart = 0; // offset of the body within the entity's bytes
};

// Reads the header of an entity; the body starts after the first empty line (or at once when
// the bytes start with one). A default for the type is given by the enclosing multipart.
EntityHeader readEntityHeader(std::string_view entity, const char* defaultType = "text/plain");

// The end of the header block: the offset just after the empty line, or the whole length.
size_t headerEnd(std::string_view entity);

bool isTextType(const std::string& type);
bool isMultipartType(const std::string& type);

// Calls fn(name, rawValue) for each field of a header block, the value still folded.

template <typename Fn> void forEachHeaderField(std::string_view header, Fn fn) {
    size_t i = 0, n = header.size();
    while (i < n) {
        size_t lineEnd = header.find('\n', i);
        if (lineEnd == std::string_view::npos) lineEnd = n;
        std::string_view first = header.substr(i, lineEnd - i);
        if (first.empty() || first == "\r") return;
        size_t end = lineEnd;
        while (end + 1 < n && (header[end + 1] == ' ' || header[end + 1] == '\t')) {
            end = header.find('\n', end + 1);
            if (end == std::string_view::npos) end = n;
        }
        size_t colon = first.find(':');
        if (colon != std::string_view::npos && first[0] != ' ' && first[0] != '\t') {
            std::string_view value = header.substr(i + colon + 1, end - i - colon - 1);
            while (!value.empty() && (value.back() == '\r' || value.back() == '\n'))
                value.remove_suffix(1);
            fn(first.substr(0, colon), value);
        }
        i = end + 1;
    }
}
