#include "mail/message_list_row.h"

#include <cstring>
#include <string>

#include "mail/folder_row_text.h"
#include "news/pager.h"
#include "news/session_state.h"
#include "store/article_header.h"

bool recipientColumn = false;

MessageRow::MessageRow(ArticleHeader& article) : ArticleRow(article) {
    article.addRef();
}

MessageRow::~MessageRow() {
    article().release();
}

char* MessageRow::printOn(char* buffer) const {
    if (!recipientColumn) return ArticleRow::printOn(buffer);
    std::string row = recipientRowText(article(), session.columnSeparator, displayCharMap());
    // A folded To line keeps its tab; no control byte may reach the row.
    for (size_t i = 50; i < 74 && i < row.size(); ++i)
        if ((unsigned char)row[i] < 0x20) row[i] = ' ';
    std::memcpy(buffer, row.c_str(), row.size() + 1);
    return buffer;
}

DisplayText MessageRow::rowText() const {
    if (!recipientColumn) return ArticleRow::rowText();
    DisplayText row = recipientRowDisplay(article(), session.columnSeparator, displayCharMap());
    if (row.kind == TextKind::PcBytes) {
        char buffer[96];
        row.bytes = printOn(buffer);
    }
    return row;
}
