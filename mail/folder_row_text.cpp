/*
 * Builds the fixed-width rows and titles of the lists. A message row takes one of two paths: bytes
 * padded by snprintf and then mapped, or UTF-8 fitted by display width. Both lay out the same
 * columns, so byte and UTF-8 rows line up in one list: 49 + 1 + 24 + 1 + 1 = 76.
 */
#include "mail/folder_row_text.h"

#include <cstdio>

#include "news/row_text.h"
#include "store/article_header.h"

std::string folderRowText(const std::string& name, unsigned count) {
    char row[96];
    // The 4 is a minimum width: count 7 gives a row of 38 characters, 12345 one of 39.
    if (count == 0)
        std::snprintf(row, sizeof row, "%-34.34s", name.c_str());
    else
        std::snprintf(row, sizeof row, "%-34.34s%4u", name.c_str(), count);
    return row;
}

namespace {

std::string listTitle(const char* word, int insideWidth) {
    // With insideWidth 39 and "Folder", field is 39 - 1 - 6 - 1 = 31, and the title is 1 + 6 + 31
    // + 1 = 39 characters.
    int field = insideWidth - 1 - int(std::char_traits<char>::length(word)) - 1;
    char title[256];
    std::snprintf(title, sizeof title, " %s%*s ", word, field < 0 ? 0 : field, "Messages");
    return title;
}

} // namespace

std::string folderListTitle(int insideWidth) {
    return listTitle("Folder", insideWidth);
}

std::string replyListTitle(int insideWidth) {
    return listTitle("Reply", insideWidth);
}

std::string recipientListTitle() {
    char title[96];
    std::snprintf(title, sizeof title, " %-49s %-26s ", "Subject", "To");
    return title;
}

namespace {
const char* recipientOf(const ArticleHeader& header) {
    return header.to ? header.to.get() : header.newsgroups ? header.newsgroups.get() : "";
}
} // namespace

namespace {

std::string recipientRowBytes(const char* subjectText, const char* to, char status, char separator,
                              const uint8_t* map) {
    char subject[64], recipient[32];
    std::snprintf(subject, sizeof subject, "%-49.49s", shortenSubject(subjectText, 49).c_str());
    std::snprintf(recipient, sizeof recipient, "%-24.24s", to);
    translateText(subject, map);
    translateText(recipient, map);
    std::string row = subject;
    row += separator;
    row += recipient;
    row += separator;
    row += status;
    return row;
}

} // namespace

DisplayText recipientRowDisplay(const ArticleHeader& header, char separator, const uint8_t* map) {
    std::string subject = listSubjectText(header.subject.text());
    std::string to = listFieldText(recipientOf(header));
    // A row carries a single TextKind, so one UTF-8 field is enough to send the whole row down the
    // UTF-8 path.
    if (!isUtf8Text(subject) && !isUtf8Text(to))
        return {recipientRowBytes(subject.c_str(), to.c_str(), header.status, separator, map),
                TextKind::PcBytes};
    std::string recipient = utf8Field(to, map);
    // Working byte by byte cannot split a character, since the bytes of a multibyte UTF-8 sequence
    // are all 0x80 or above.
    for (char& c : recipient)
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    // The separator gets no map, just as the byte row adds it after its fields were mapped.
    std::string between = utf8Field(std::string_view(&separator, 1), nullptr);
    std::string row = fitUtf8(shortenUtf8Subject(utf8Field(subject, map), 49), 49);
    row += between;
    row += fitUtf8(recipient, 24);
    row += between;
    row += utf8Field(std::string_view(&header.status, 1), nullptr);
    return {row, TextKind::Utf8};
}

std::string recipientRowText(const ArticleHeader& header, char separator, const uint8_t* map) {
    return recipientRowBytes(header.subject.text(), recipientOf(header), header.status, separator,
                             map);
}
