#include "news/article_row.h"

#include <cstring>

#include "foundation/utf8.h"
#include "news/pager.h"
#include "news/session_state.h"
#include "store/article_header.h"

bool ArticleRow::isEqual(const Object& other) const {
    return &static_cast<const ArticleRow&>(other).article() == article_;
}

char* ArticleRow::printOn(char* buffer) const {
    return copyRow(row(), buffer);
}

bool ArticleRow::printUtf8(std::string& out) const {
    DisplayText text = row();
    if (text.kind != TextKind::Utf8) return false;
    out = std::move(text.bytes);
    return true;
}

DisplayText ArticleRow::row() const {
    return articleRow(article_->subject, article_->author, article_->threadFlags, article_->status,
                      session.columnSeparator, displayCharMap());
}

char* copyRow(const DisplayText& row, char* buffer) {
    size_t length = row.kind == TextKind::Utf8 ? utf8CutLength(row.bytes, 79) : row.bytes.size();
    std::memcpy(buffer, row.bytes.data(), length);
    buffer[length] = '\0';
    return buffer;
}
