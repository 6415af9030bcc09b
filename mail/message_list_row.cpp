#include "mail/message_list_row.h"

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

DisplayText MessageRow::row() const {
    if (!recipientColumn) return ArticleRow::row();
    return recipientRow(article(), session.columnSeparator, displayCharMap());
}
