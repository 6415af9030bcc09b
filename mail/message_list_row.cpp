#include "mail/message_list_row.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "news/pager.h"
#include "news/row_text.h"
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
    const ArticleHeader& header = article();
    char subject[64];
    std::snprintf(subject, sizeof subject, "%-49.49s", shortenSubject(header.subject, 49).c_str());
    const char* to = header.to ? header.to.get() : header.newsgroups ? header.newsgroups.get() : "";
    char recipient[32];
    std::snprintf(recipient, sizeof recipient, "%-24.24s", to);
    // A folded To line keeps its tab; no control byte may reach the row.
    for (char& c : recipient)
        if (c && (unsigned char)c < 0x20) c = ' ';
    const uint8_t* map = displayCharMap();
    translateText(subject, map);
    translateText(recipient, map);
    char status = header.status ? header.status : ' ';
    std::string row = std::string(subject, 49) + session.columnSeparator +
                      std::string(recipient, 24) + session.columnSeparator + status;
    std::memcpy(buffer, row.c_str(), row.size() + 1);
    return buffer;
}
