/*
 * Cuts the bytes of a batch or mailbox into messages. splitMessages picks the splitter for the
 * format, which appends views into the caller's data, so the data must outlive them. Damage that a
 * splitter notices goes to the log, and splitting goes on where the format offers a place to
 * resume. cleanMessageText is a separate step for one message, which undoes mbox quoting and CRLF
 * line ends. startsMboxMessage also serves the mailbox reader, so that both cut at the same lines.
 */
#include "import/message_split.h"

#include <cstdint>
#include <cstring>

namespace {

// The line starting at pos, without its newline; `next` is where the following line starts.
std::string_view lineAt(std::string_view data, size_t pos, size_t& next) {
    // Without a line feed, next becomes the size of the data, which ends the callers' loops.
    size_t end = data.find('\n', pos);
    if (end == std::string_view::npos) {
        next = data.size();
        return data.substr(pos);
    }
    next = end + 1;
    return data.substr(pos, end - pos);
}

bool isBlankText(std::string_view text) {
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
    return true;
}

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

// Next line start at or after pos that begins with prefix, or npos.
size_t findLineStarting(std::string_view data, size_t pos, std::string_view prefix) {
    while (pos < data.size()) {
        if (startsWith(data.substr(pos), prefix)) return pos;
        size_t nl = data.find('\n', pos);
        if (nl == std::string_view::npos) break;
        pos = nl + 1;
    }
    return std::string_view::npos;
}

// A record is a line "#! rnews N" and then N bytes of text. After a bad line the search resumes at
// the next line that begins with the marker.
void splitRnews(std::string_view data, const std::string& file, ImportLog& log,
                std::vector<RawMessage>& out) {
    static constexpr std::string_view marker = "#! rnews ";
    long record = 0;
    size_t pos = 0;
    while (pos < data.size()) {
        size_t next;
        std::string_view line = lineAt(data, pos, next);
        if (isBlankText(line)) {
            pos = next;
            continue;
        }
        if (!startsWith(line, marker)) {
            log.warnRecord(file, record + 1, "no \"#! rnews\" line; text skipped");
            pos = findLineStarting(data, next, marker);
            if (pos == std::string_view::npos) return;
            continue;
        }
        ++record;
        size_t i = marker.size();
        while (i < line.size() && line[i] == ' ')
            ++i;
        uint64_t length = 0;
        size_t digits = 0;
        // Stopping above UINT32_MAX keeps the 64-bit sum from overflowing however many digits
        // follow; the test below refuses such a length.
        while (i < line.size() && line[i] >= '0' && line[i] <= '9' && length <= UINT32_MAX) {
            length = length * 10 + uint64_t(line[i++] - '0');
            ++digits;
        }
        bool endsWell = i == line.size() || line[i] == ' ' || line[i] == '\t' || line[i] == '\r';
        if (digits == 0 || !endsWell || length > INT32_MAX) {
            log.warnRecord(file, record,
                           "bad length in \"" + std::string(line.substr(0, 40)) + "\"; skipped");
            pos = findLineStarting(data, next, marker);
            if (pos == std::string_view::npos) return;
            continue;
        }
        // Compared with what is left, as next never exceeds the size; this form cannot overflow.
        if (length > data.size() - next) {
            log.warnRecord(file, record,
                           "length " + std::to_string(length) +
                               " reaches beyond the end of the file; the rest is skipped");
            return;
        }
        out.push_back({data.substr(next, length), pos, record});
        pos = next + length;
        // A wrong length shows as a batch that does not go on with another "#! rnews" line.
        size_t after = pos;
        while (after < data.size() && (data[after] == '\n' || data[after] == '\r'))
            ++after;
        // The message already added stays as cut. If the length says 100 and the text has 120
        // bytes, the first 100 are kept and the other 20 are passed over on the way to the next
        // marker.
        if (after < data.size() && !startsWith(data.substr(after), marker)) {
            log.warnRecord(file, record, "length does not match the text that follows");
            pos = findLineStarting(data, after, marker);
            if (pos == std::string_view::npos) return;
        }
    }
}

void splitMbox(std::string_view data, const std::string& file, ImportLog& log,
               std::vector<RawMessage>& out) {
    long record = 0;
    size_t start = std::string_view::npos, startLine = 0;
    bool previousEmpty = true;
    // Closes the message that is open, if there is one. "text\n\n" becomes "text\n", and
    // "text\r\n\r\n" becomes "text\r\n".
    auto finish = [&](size_t end) {
        if (start == std::string_view::npos) return;
        std::string_view text = data.substr(start, end - start);
        // The empty line that separates a message from the next postmark belongs to neither.
        if (text.size() >= 2 && text.substr(text.size() - 2) == "\n\n")
            text.remove_suffix(1);
        else if (text.size() >= 3 && text.substr(text.size() - 3) == "\n\r\n")
            text.remove_suffix(2);
        out.push_back({text, startLine, record});
    };
    size_t pos = 0;
    while (pos < data.size()) {
        size_t next;
        std::string_view line = lineAt(data, pos, next);
        if (startsMboxMessage(line, previousEmpty)) {
            if (start == std::string_view::npos && !isBlankText(data.substr(0, pos)))
                log.warn(file, "text before the first \"From \" line skipped");
            // Must come before record, start and startLine change, because finish stores their old
            // values.
            finish(pos);
            ++record;
            start = next;
            startLine = pos;
        }
        previousEmpty = line.empty() || line == "\r";
        pos = next;
    }
    if (start == std::string_view::npos) {
        if (!isBlankText(data)) log.warn(file, "no \"From \" line: not an mbox mailbox");
        return;
    }
    finish(data.size());
}

// Splits at runs of four or more \1 bytes. Separators both before and after a message leave blank
// pieces between them, which are dropped without a number. A separator, "\nA\n" and a separator
// give "A\n" as record 1, its offset moved past the leading line feed.
void splitMmdf(std::string_view data, std::vector<RawMessage>& out) {
    static constexpr std::string_view marker = "\1\1\1\1";
    long record = 0;
    size_t pos = 0;
    while (pos < data.size()) {
        size_t sep = data.find(marker, pos);
        size_t end = sep == std::string_view::npos ? data.size() : sep;
        std::string_view text = data.substr(pos, end - pos);
        size_t offset = pos;
        while (!text.empty() && (text.front() == '\n' || text.front() == '\r')) {
            text.remove_prefix(1);
            ++offset;
        }
        if (!isBlankText(text)) out.push_back({text, offset, ++record});
        if (sep == std::string_view::npos) break;
        pos = sep;
        // Takes the whole run, so a longer separator leaves no \1 byte in the next text.
        while (pos < data.size() && data[pos] == '\1')
            ++pos;
    }
}

// A record is a four-byte length, highest byte first, and then that many bytes. There is no marker
// to search for, so after a bad length the rest cannot be split and the function returns.
void splitBinary(std::string_view data, const std::string& file, ImportLog& log,
                 std::vector<RawMessage>& out) {
    long record = 0;
    size_t pos = 0;
    while (pos < data.size()) {
        ++record;
        if (data.size() - pos < 4) {
            log.warnRecord(file, record,
                           "truncated length field at offset " + std::to_string(pos) + "; skipped");
            return;
        }
        const auto* p = reinterpret_cast<const unsigned char*>(data.data() + pos);
        // Unsigned bytes keep values from 0x80 up from turning negative. The bytes 00 00 01 2c
        // give 256 + 44 = 300.
        uint32_t length = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
        if (length > INT32_MAX) {
            log.warnRecord(file, record,
                           "negative length at offset " + std::to_string(pos) +
                               "; the rest is skipped");
            return;
        }
        if (length > data.size() - pos - 4) {
            log.warnRecord(file, record,
                           "length " + std::to_string(length) + " at offset " +
                               std::to_string(pos) +
                               " reaches beyond the end of the file; the rest is skipped");
            return;
        }
        if (length == 0)
            log.warnRecord(file, record, "empty message skipped");
        else
            out.push_back({data.substr(pos + 4, length), pos, record});
        pos += 4 + size_t(length);
    }
}

} // namespace

bool startsMboxMessage(std::string_view line, bool previousEmpty) {
    if (!startsWith(line, "From ")) return false;
    // After an empty line "From " alone is enough; elsewhere a digit, a colon and a digit must
    // follow, so "From here on" inside a paragraph stays text.
    if (previousEmpty) return true;
    // "From sender date", the date with a time such as 13:05:00.
    for (size_t i = 6; i + 2 < line.size(); ++i)
        if (line[i] == ':' && line[i - 1] >= '0' && line[i - 1] <= '9' && line[i + 1] >= '0' &&
            line[i + 1] <= '9')
            return true;
    return false;
}

void splitMessages(std::string_view data, MessageFormat format, const std::string& file,
                   ImportLog& log, std::vector<RawMessage>& out) {
    switch (format) {
    case MessageFormat::Rnews:
        splitRnews(data, file, log, out);
        break;
    case MessageFormat::Mbox:
        splitMbox(data, file, log, out);
        break;
    case MessageFormat::Mmdf:
        splitMmdf(data, out);
        break;
    case MessageFormat::Binary:
        splitBinary(data, file, log, out);
        break;
    case MessageFormat::Single: {
        size_t start = 0;
        // A saved message may begin with its mailbox postmark.
        if (startsWith(data, "From ")) {
            size_t nl = data.find('\n');
            start = nl == std::string_view::npos ? data.size() : nl + 1;
        }
        if (!isBlankText(data.substr(start))) out.push_back({data.substr(start), start, 1});
        break;
    }
    }
}

std::string_view cleanMessageText(std::string_view text, MessageFormat format,
                                  std::string& scratch) {
    // These bytes were counted by a length and are passed on as they are, carriage returns
    // included.
    if (format == MessageFormat::Binary) return text;
    bool mbox = format == MessageFormat::Mbox;
    // A quick test that may say yes too often: a '>' at a line start is enough, and the loop
    // decides line by line. Without one, and without a carriage return, the text is returned
    // uncopied; otherwise the result points into scratch and lasts until scratch changes.
    bool quoted = mbox && (startsWith(text, ">") || text.find("\n>") != std::string_view::npos);
    if (!quoted && text.find('\r') == std::string_view::npos) return text;
    scratch.clear();
    scratch.reserve(text.size());
    size_t pos = 0;
    while (pos < text.size()) {
        size_t next;
        std::string_view line = lineAt(text, pos, next);
        // Worked out before the carriage return is removed, which would change line.size(). A last
        // line without a line feed stays without one.
        bool hadNewline = next <= text.size() && next > pos + line.size();
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (mbox && !line.empty() && line[0] == '>') {
            size_t i = 0;
            while (i < line.size() && line[i] == '>')
                ++i;
            // One level of quoting goes: ">From " becomes "From ", ">>From " becomes ">From ", and
            // "> From " stays.
            if (startsWith(line.substr(i), "From ")) line.remove_prefix(1);
        }
        scratch.append(line);
        if (hadNewline) scratch += '\n';
        pos = next;
    }
    return scratch;
}
