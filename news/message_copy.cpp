/*
 * Opens a message's text and copies it to a stream, a file or a mail folder. openArticleText picks
 * the source from the session: a news path while a group is current, else the current folder. The
 * copies start from the text it opens, and copyMessage reads from the position the file then has.
 */
#include "news/message_copy.h"

#include <fcntl.h>
#include <unistd.h>

#include "news/readable_message.h"
#include "news/session_state.h"
#include "store/article_header.h"
#include "store/error_report.h"
#include "store/message_store.h"
#include "store/status_marks.h"
#include "store/user_profile.h"

MessageText openArticleText(const ArticleHeader& article) {
    if (session.currentGroup)
        return openMessageText(article, newsMessagePath(theMessageStore->newsDir, article));
    return openMessageText(article, session.currentFolderPath);
}

namespace {

// Reads one line of at most 511 bytes, not beyond `end`; the count of bytes read.
size_t readLine(std::FILE* in, long& position, long end, char* line) {
    size_t n = 0;
    while (n < 511 && position < end) {
        int c = getc(in);
        if (c == EOF) break;
        line[n++] = char(c);
        ++position;
        if (c == '\n') break;
    }
    return n;
}

} // namespace

bool copyMessage(std::FILE* out, const ArticleHeader& article, bool withHeader) {
    MessageText text = openArticleText(article);
    if (!text) return false;
    long position = std::ftell(text.file.get());
    // The body alone is text to read, so it is written as the pager shows it; a copy with
    // its header stays the message as stored.
    if (!withHeader && position >= 0)
        if (auto decoded = readDecoded(text.file.get(), int64_t(position), text.length)) {
            std::string_view body = decoded->view.body();
            std::fwrite(body.data(), 1, body.size(), out);
            return true;
        }
    long end = position + long(text.length);
    char line[512];
    bool inHeader = true;
    // Tells whether the next piece begins a line. A header line longer than 511 bytes comes in
    // pieces, and its last piece may be a lone newline; that is not the empty line that ends the
    // header.
    bool lineStart = true;
    while (position < end) {
        size_t n = readLine(text.file.get(), position, end, line);
        if (n == 0) break;
        if (inHeader) {
            bool empty = lineStart && n == 1 && line[0] == '\n';
            if (withHeader) std::fwrite(line, 1, n, out);
            lineStart = line[n - 1] == '\n';
            // The empty line counts as header, so a copy of the body alone starts after it.
            if (empty) inHeader = false;
        } else {
            std::fwrite(line, 1, n, out);
        }
    }
    return true;
}

std::string saveFilePath(const char* name) {
    // A leading slash or backslash, or a colon as second character as in "c:x", keeps the name as
    // typed.
    if (name[0] == '/' || name[0] == '\\' || (name[0] && name[1] == ':')) return name;
    return theUserProfile->newsDir + "/" + name;
}

bool writeMessageToFile(const char* name, const ArticleHeader& article, bool withHeader) {
    std::string path = saveFilePath(name);
    // A new file is open to its owner alone; an existing one keeps its mode and grows at the end.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    std::FILE* out = fd < 0 ? nullptr : fdopen(fd, "a");
    if (!out) {
        if (fd >= 0) ::close(fd);
        reportError("Cannot write file %s", path.c_str());
        return false;
    }
    bool copied = copyMessage(out, article, withHeader);
    bool written = std::fflush(out) == 0;
    // Buffered bytes may fail only when flushed or closed, so both results count; fclose stands
    // first so that it runs even after a failed flush.
    written = std::fclose(out) == 0 && written;
    if (copied && !written) {
        reportError("Cannot write file %s", path.c_str());
        return false;
    }
    return copied;
}

bool appendMessageToFolder(const char* folder, const ArticleHeader& article) {
    MessageText text = openArticleText(article);
    if (!text) return false;
    return appendToFolder(theUserProfile->mailDir, folder, text.file.get(), text.length, ' ');
}
