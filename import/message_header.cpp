/*
 * Finds the header fields that messages are filed by. scanMessageHeader walks the text line by
 * line up to the first empty line, with lineEnd reporting the line's end and a NUL byte in one
 * pass, and copies the wanted values into the caller's MessageHeader. splitNewsgroups takes a
 * Newsgroups value apart into views, so that value must outlive the names.
 */
#include "import/message_header.h"

#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "foundation/text_util.h"

namespace {

// The value of field `name` when line starts it: the name ignoring case, ':' and a blank or tab.
bool fieldValue(std::string_view line, std::string_view name, std::string_view& value) {
    // Room for the colon and one blank keeps the indexes below in range. "Subject:" with nothing
    // after it is therefore no match, while "Subject: " gives an empty value.
    if (line.size() < name.size() + 2) return false;
    for (size_t i = 0; i < name.size(); ++i)
        if (foldCase(line[i]) != foldCase(name[i])) return false;
    if (line[name.size()] != ':') return false;
    char after = line[name.size() + 1];
    if (after != ' ' && after != '\t') return false;
    value = line.substr(name.size() + 2);
    return true;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// A name is one or more printable ASCII characters without blanks before the colon: "X-A: 1"
// passes, "Dear Sir: hello" fails at the blank.
bool startsField(std::string_view line) {
    size_t colon = line.find(':');
    if (colon == 0 || colon == std::string_view::npos) return false;
    for (size_t i = 0; i < colon; ++i)
        if (static_cast<unsigned char>(line[i]) <= ' ' || static_cast<unsigned char>(line[i]) > '~')
            return false;
    return true;
}

} // namespace

namespace {

// Where the line starting at pos ends (its line feed, or npos), and whether a NUL byte comes
// before that: both found in one pass.
size_t lineEnd(std::string_view text, size_t pos, bool& nul) {
    const char* begin = text.data() + pos;
    const char* end = text.data() + text.size();
    const char* p = begin;
#if defined(__SSE2__)
    const __m128i newline = _mm_set1_epi8('\n'), zero = _mm_setzero_si128();
    // The unaligned load stays within the text because at least 16 bytes are left.
    for (; end - p >= 16; p += 16) {
        __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        unsigned lf = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, newline)));
        unsigned nb = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, zero)));
        if (lf | nb) {
            if (!lf) {
                // A NUL in a block without a line feed belongs to the current line; the search for
                // its end goes on.
                nul = true;
                continue;
            }
            unsigned at = unsigned(__builtin_ctz(lf));
            // Only bytes before the line feed count: with it at 5 the mask is 0x1f, so a NUL at 3
            // is reported and one at 9 is left to the next line.
            if (nb & ((1u << at) - 1)) nul = true;
            return size_t(p - text.data()) + at;
        }
    }
#endif
    // Takes the last bytes, fewer than 16, or the whole line where there is no SSE2.
    for (; p < end; ++p) {
        if (*p == '\n') return size_t(p - text.data());
        if (*p == '\0') nul = true;
    }
    return std::string_view::npos;
}

} // namespace

bool scanMessageHeader(std::string_view text, MessageHeader& header, std::string& reason) {
    // Cleared field by field, so the strings keep their buffers from message to message.
    for (std::string* field : {&header.newsgroups, &header.from, &header.subject, &header.messageId,
                               &header.references, &header.expires})
        field->clear();
    header.bodyStart = 0;
    header.headerEnded = false;
    header.hasNewsgroups = false;
    header.statusLine = std::string_view::npos;
    header.status = 0;
    // The order matters: the switch below gives indexes into this table, and wanted[0] sets
    // hasNewsgroups.
    struct Wanted {
        std::string_view name;
        std::string* target;
        bool seen;
    } wanted[] = {
        {"Newsgroups", &header.newsgroups, false}, {"From", &header.from, false},
        {"Subject", &header.subject, false},       {"Message-ID", &header.messageId, false},
        {"References", &header.references, false}, {"Expires", &header.expires, false}};
    std::string* folding = nullptr; // the field a continuation line belongs to
    size_t pos = 0;
    bool first = true;
    while (pos < text.size()) {
        bool nul = false;
        size_t end = lineEnd(text, pos, nul);
        if (end == std::string_view::npos) end = text.size(); // a last line without a line feed
        std::string_view line = text.substr(pos, end - pos);
        if (nul) {
            reason = "NUL byte in the header; skipped";
            return false;
        }
        if (line.empty() || line == "\r") {
            // An empty first line leaves first set, so the end of the function reports an empty
            // header.
            if (first) break;
            header.bodyStart = std::min(end + 1, text.size());
            header.headerEnded = true;
            header.hasNewsgroups = wanted[0].seen;
            return true;
        }
        if (first && !startsField(line)) {
            reason = "does not begin with a header field; skipped";
            return false;
        }
        first = false;
        // Never the first line, since startsField refuses a leading blank. "References: <a>"
        // followed by " <b>" gives "<a> <b>".
        if (line[0] == ' ' || line[0] == '\t') {
            if (folding) {
                std::string_view more = trim(line);
                if (!more.empty()) {
                    if (!folding->empty()) *folding += ' ';
                    folding->append(more);
                }
            }
        } else {
            // Continuation lines after an unwanted or repeated field then find no target and are
            // dropped.
            folding = nullptr;
            std::string_view value;
            // Only the field whose first letter matches can be one of those wanted.
            int candidate = -1;
            switch (foldCase(line[0])) {
            case 'n':
                candidate = 0;
                break;
            case 'f':
                candidate = 1;
                break;
            case 's':
                candidate = 2;
                break;
            case 'm':
                candidate = 3;
                break;
            case 'r':
                candidate = 4;
                break;
            case 'e':
                candidate = 5;
                break;
            case 'x':
                if (header.statusLine == std::string_view::npos &&
                    fieldValue(line, "X-Status", value)) {
                    header.statusLine = pos;
                    // A blank stands for a field with an empty value, since 0 means that there is
                    // no such field.
                    header.status = value.empty() ? ' ' : value[0];
                }
                break;
            }
            if (candidate >= 0) {
                Wanted& w = wanted[candidate];
                // The first occurrence counts even when its value is empty.
                if (!w.seen && fieldValue(line, w.name, value)) {
                    w.seen = true;
                    w.target->assign(trim(value));
                    folding = w.target;
                }
            }
        }
        pos = end + 1;
    }
    if (first) {
        reason = "empty header; skipped";
        return false;
    }
    // A message that ends within its header (no empty line, no body) is still a message.
    header.bodyStart = text.size();
    header.hasNewsgroups = wanted[0].seen;
    return true;
}

void splitNewsgroups(std::string_view value, std::vector<std::string_view>& names) {
    names.clear();
    // pos may equal the size, as after a trailing comma; the last step then sets it past the size
    // and ends the loop. "a, b,,a" gives a and b; names that differ in case are kept apart.
    for (size_t pos = 0; pos <= value.size();) {
        size_t comma = value.find(',', pos);
        if (comma == std::string_view::npos) comma = value.size();
        std::string_view name = trim(value.substr(pos, comma - pos));
        if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(name);
        pos = comma + 1;
    }
}
