/*
 * Queues a finished work file as a record in the reply file of its kind and handles messages
 * queued again. queueMessage leads: cleanUpMessage tidies the work file in place, address fields
 * have their aliases expanded, outgoingMessage encodes the result, and a length and the text are
 * appended under the area's lock, with a copy to the sent folder if one is set. A record is a
 * 4-byte length followed by that many bytes, and offsets point at the length.
 */
#include "mail/reply_area.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "foundation/text_util.h"
#include "mail/mail_folder.h"
#include "mail/message_span.h"
#include "mail/outgoing_message.h"
#include "replies/record_file.h"
#include "replies/reply_area_lock.h"
#include "store/alias_table.h"
#include "store/article_header.h"
#include "store/error_report.h"
#include "store/file_rewrite.h"
#include "store/status_marks.h"
#include "store/user_profile.h"

namespace {

// Lines and the MIME fields are worked out again from the body, so old values must go or they
// would appear twice.
const char* const removedFields[] = {"Lines", "X-Status", "MIME-Version", "Content-Type",
                                     "Content-Transfer-Encoding"};

bool isContinuation(const std::string& line) {
    return !line.empty() && (line[0] == ' ' || line[0] == '\t');
}

bool isRemovedField(const std::string& line) {
    for (const char* field : removedFields)
        if (isHeaderField(line.c_str(), field)) return true;
    return false;
}

bool endsWith(const std::string& text, const char* tail) {
    size_t n = std::char_traits<char>::length(tail);
    return text.size() >= n && text.compare(text.size() - n, n, tail) == 0;
}

// A field line with nothing after its colon, and no continuation carrying a value.
bool isEmptyField(const std::string& line) {
    // "Summary: \n" counts as empty, "Summary: x\n" does not. The caller checks for continuation
    // lines.
    return line.size() > 3 && (endsWith(line, ": \n") || endsWith(line, ":\n"));
}

// A carriage return that does not end the line would end it for many readers, starting a header
// field of text taken from another message; it becomes a blank.
std::string withoutBareReturns(const std::string& line) {
    std::string out = line;
    for (size_t i = 0; i < out.size(); ++i)
        if (out[i] == '\r' && (i + 1 >= out.size() || out[i + 1] != '\n')) out[i] = ' ';
    return out;
}

bool isAddressField(const std::string& line) {
    return isHeaderField(line.c_str(), "To") || isHeaderField(line.c_str(), "Cc") ||
           isHeaderField(line.c_str(), "Bcc");
}

bool readWhole(const std::string& path, std::string& text) {
    FileHandle in(std::fopen(path.c_str(), "rb"));
    if (!in) return false;
    text.clear();
    char buffer[8192];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, in.get())) > 0)
        text.append(buffer, n);
    // fread returns 0 both at the end and on an error; only the end counts as success.
    return !std::ferror(in.get());
}

// Splits text into lines that keep their newlines; returns the offset after the header's
// empty line (or the end), with the header's lines before it.
size_t splitHeader(const std::string& text, std::vector<std::string>& header) {
    size_t position = 0;
    while (position < text.size()) {
        size_t newline = text.find('\n', position);
        size_t end = newline == std::string::npos ? text.size() : newline + 1;
        std::string line = text.substr(position, end - position);
        position = end;
        // The empty line is passed over but not stored. A text without one is all header, and the
        // returned offset is then its size.
        if (line == "\n") break;
        header.push_back(std::move(line));
    }
    return position;
}

} // namespace

bool cleanUpMessage(const std::string& path, OutgoingCharset charset) {
    std::string text;
    if (!readWhole(path, text)) return false;
    std::vector<std::string> header;
    size_t bodyStart = splitHeader(text, header);

    unsigned lines = 0;
    for (size_t i = bodyStart; i < text.size(); ++i)
        if (text[i] == '\n') ++lines;
    // A last line without a newline counts too: "a\nb" has one newline but two lines.
    if (bodyStart < text.size() && text.back() != '\n') ++lines;

    std::string cleaned;
    for (size_t i = 0; i < header.size(); ++i) {
        const std::string& line = header[i];
        // A field whose first line is empty may carry its value on the next one, as in "Subject:\n
        // text", and is then kept.
        bool continued = i + 1 < header.size() && isContinuation(header[i + 1]);
        // A dropped field takes its continuation lines with it.
        if (isRemovedField(line) || (isEmptyField(line) && !continued)) {
            while (i + 1 < header.size() && isContinuation(header[i + 1]))
                ++i;
            continue;
        }
        cleaned += withoutBareReturns(line);
        // The header's last line may lack its newline, and the Lines field would otherwise run on
        // from it. splitHeader stores no empty string, so back() is valid.
        if (line.back() != '\n') cleaned += '\n';
    }
    cleaned += "Lines: " + std::to_string(lines) + "\n";
    // These lines are chosen from the body as it stands in the work file; the conversion to
    // ISO-8859-1 comes later, in outgoingMessage.
    cleaned +=
        bodyMimeLines(std::string_view(text).substr(std::min(bodyStart, text.size())), charset);
    cleaned += "\n";
    cleaned.append(text, bodyStart, std::string::npos);

    return rewriteFile(path, cleaned);
}

// Goes through the line once, replacing words that are aliases and copying blanks, commas and
// comments as they stand. With bob as an alias, "To: bob, ann (bob)" has its first bob replaced
// and the one in parentheses kept. The field name is looked up like any word, as "To:" with its
// colon. An expansion is not searched for further aliases.
std::string expandAliases(const std::string& line, const AliasTable& aliases) {
    std::string out;
    size_t i = 0, n = line.size();
    while (i < n && line[i] != '\n') {
        char c = line[i];
        if (c == ' ' || c == '\t' || c == ',') {
            out += c;
            ++i;
        } else if (c == '(') {
            size_t close = line.find_first_of(")\n", i);
            // A comment runs through its first closing parenthesis; one left open stops before the
            // newline, or at the end of the line.
            size_t end = close == std::string::npos ? n : (line[close] == ')' ? close + 1 : close);
            out.append(line, i, end - i);
            i = end;
        } else {
            size_t start = i;
            while (i < n && line[i] != ' ' && line[i] != '\t' && line[i] != ',' && line[i] != '\n')
                ++i;
            std::string word = line.substr(start, i - start);
            OwnedString expansion;
            if (aliases.lookup(word.c_str(), expansion))
                out += expansion.text();
            else
                out += word;
        }
    }
    // Adds the newline the loop stopped at and whatever follows it; at the end of the line this
    // adds nothing.
    out.append(line, i, std::string::npos);
    return out;
}

bool queueMessage(const UserProfile& profile, const ReplyArea& area, const std::string& kind,
                  const std::string& path) {
    OutgoingCharset charset = OutgoingCharset::of(profile);
    // The work file is changed here, but aliases and encoding go into the record alone, so the
    // file stays as the user can edit it.
    if (!cleanUpMessage(path, charset)) return false;
    prepareReplyArea(area);
    // Held until the function returns, so the offset found below stays right through the write and
    // the copy to the sent folder.
    ReplyAreaLock lock(area.directory);
    std::string text;
    if (!readWhole(path, text)) return false;

    // The record is put together first and appended with one write, so the reply file never
    // holds a half-written record (whose zero length would hide every record after it).
    std::string message;
    size_t position = 0;
    bool inHeader = true, inAddress = false;
    while (position < text.size()) {
        size_t newline = text.find('\n', position);
        size_t end = newline == std::string::npos ? text.size() : newline + 1;
        std::string line = text.substr(position, end - position);
        position = end;
        if (!inHeader) {
            message += line;
            continue;
        }
        if (line == "\n") {
            inHeader = false;
            message += line;
            continue;
        }
        // A continuation line belongs to the field above it, so a second line of To is expanded as
        // well, while one of Subject is not.
        inAddress = isAddressField(line) || (inAddress && isContinuation(line));
        message += inAddress ? expandAliases(line, profile.aliases) : line;
    }
    // Encoding follows the expansion, so a name with accents that came from an alias is encoded
    // too. The length written below is that of this final text.
    message = outgoingMessage(message, charset);

    std::string replyPath = area.replyFile(kind);
    // Opened without truncating, since earlier records must stay, and for reading as well, since
    // the sent copy is read back from this file.
    int fd = ::open(replyPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    FileHandle reply(::fdopen(fd, "r+b"));
    if (!reply) {
        ::close(fd);
        return false;
    }
    if (std::fseek(reply.get(), 0, SEEK_END) != 0) return false;
    long start = std::ftell(reply.get());
    // With a file of 1000 bytes and a message of 300, the length takes bytes 1000 to 1003, the
    // text starts at 1004 and the file ends at 1304. Success needs the flush and the fsync too.
    bool written = start >= 0 && writeLength(reply.get(), int32_t(message.size())) &&
                   std::fwrite(message.data(), 1, message.size(), reply.get()) == message.size() &&
                   std::fflush(reply.get()) == 0 && ::fsync(fd) == 0;
    if (!written) {
        if (start >= 0 && ::ftruncate(fd, start) != 0)
            reportError("cannot write %s", replyPath.c_str());
        return false;
    }

    // Any kind other than "news" goes by the setting for sent mail.
    const Setting& sent = kind == "news" ? profile.sentNews : profile.sentMail;
    // The seek skips the 4 length bytes and also switches the stream from writing to reading. The
    // message is queued by now, so the copy does not affect the result.
    if (sent && std::fseek(reply.get(), start + 4, SEEK_SET) == 0)
        appendToFolder(profile.mailDir, *sent, reply.get(), uint32_t(message.size()), ' ');
    return true;
}

std::vector<std::string> listReplyFiles(const ReplyArea& area) {
    std::vector<std::string> names;
    for (const char* kind : {"mail", "news"})
        if (fileExists(area.replyFile(kind))) names.push_back(kind);
    return names;
}

int64_t replyFileSize(const std::string& path) {
    FileHandle file(std::fopen(path.c_str(), "rb"));
    if (!file) return 0;
    int64_t size = fileSize(file.get());
    // A missing file counts as 0 bytes, which is also where its first record would begin.
    return size < 0 ? 0 : size;
}

// Adds the record just appended to the reply file to the open list in place of oldRow. sizeBefore
// is the file's size before the append, and therefore the offset of the new record.
bool addRequeuedMessage(LoadedFolder& folder, int oldRow, int64_t sizeBefore) {
    folder.markDeleted(oldRow);
    FileHandle file(std::fopen(folder.file().path().c_str(), "rb"));
    int32_t length;
    // A record that cannot be reached, or whose length is zero or negative, adds no row; the old
    // row has its mark by then.
    if (!file || std::fseek(file.get(), long(sizeBefore), SEEK_SET) != 0 ||
        !readLength(file.get(), length) || length <= 0)
        return false;
    static const NewsgroupList noGroups;
    std::unique_ptr<ArticleHeader> header = parseHeader(file.get(), noGroups, FieldLength::Whole);
    if (!header) return false;
    // The offset names the record's length field, not its first header line.
    header->offset = sizeBefore;
    // The second value is where the record ends: 1000 + 4 + 300 gives 1304.
    return folder.appendRecord(std::move(header), sizeBefore + 4 + length);
}
