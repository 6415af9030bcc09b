#include "mail/folder_row_text.h"

#include <cstdio>

#include "news/row_text.h"
#include "store/article_header.h"

std::string folderRowText(const std::string& name, unsigned count) {
    char row[96];
    if (count == 0)
        std::snprintf(row, sizeof row, "%-34.34s", name.c_str());
    else
        std::snprintf(row, sizeof row, "%-34.34s%4u", name.c_str(), count);
    return row;
}

namespace {

std::string listTitle(const char* word, int insideWidth) {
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

DisplayText recipientRow(const ArticleHeader& header, char separator, const uint8_t* map) {
    const char* to = header.to ? header.to.get() : header.newsgroups ? header.newsgroups.get() : "";
    DisplayText subject = listField(header.subject.text());
    DisplayText recipient = listField(to);
    // A folded To line keeps its tab; no control byte may reach the row.
    for (char& c : recipient.bytes)
        if (uint8_t(c) < 0x20) c = ' ';
    RowBuilder row(subject.kind == TextKind::Utf8 || recipient.kind == TextKind::Utf8, map);
    row.subject(subject, 49);
    row.bytes(std::string(1, separator));
    row.column(recipient, 24);
    row.bytes(std::string(1, separator) + header.status);
    return row.take();
}
