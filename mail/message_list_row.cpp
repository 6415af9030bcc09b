/*
 * Draws the rows of a message list and ties the life of a header to its row through the reference
 * taken in the constructor and given back in the destructor.
 */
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

DisplayText MessageRow::rowText() const {
    if (!recipientColumn) return ArticleRow::rowText();
    DisplayText row = recipientRowDisplay(article(), session.columnSeparator, displayCharMap());
    // A folded To line keeps its tab; no control byte may reach the row.
    if (row.kind == TextKind::PcBytes)
        for (size_t i = 50; i < 74 && i < row.bytes.size(); ++i)
            if (static_cast<unsigned char>(row.bytes[i]) < 0x20) row.bytes[i] = ' ';
    return row;
}
