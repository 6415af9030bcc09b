#include "news/article_row.h"

#include <cstring>

#include "news/pager.h"
#include "news/session_state.h"
#include "store/article_header.h"

bool ArticleRow::isEqual(const Object& other) const {
    return &static_cast<const ArticleRow&>(other).article() == article_;
}

char* ArticleRow::printOn(char* buffer) const {
    std::string text = articleRowText(article_->subject, article_->author, article_->threadFlags,
                                      article_->status, session.columnSeparator, displayCharMap());
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return buffer;
}

DisplayText ArticleRow::rowText() const {
    return articleRowDisplay(article_->subject, article_->author, article_->threadFlags,
                             article_->status, session.columnSeparator, displayCharMap());
}
