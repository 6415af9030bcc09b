#include "news/article_row.h"

#include <algorithm>
#include <cstring>

#include "foundation/utf8.h"
#include "news/pager.h"
#include "news/session_state.h"
#include "store/article_header.h"

bool ArticleRow::isEqual(const Object& other) const {
    return &static_cast<const ArticleRow&>(other).article() == article_;
}

// The row as the list draws it; a UTF-8 row is cut to the buffer at a character boundary, for
// the type-ahead search.
char* ArticleRow::printOn(char* buffer) const {
    DisplayText text = rowText();
    size_t length = text.kind == TextKind::Utf8 ? utf8CutLength(text.bytes, 79)
                                                : std::min<size_t>(text.bytes.size(), 79);
    std::memcpy(buffer, text.bytes.data(), length);
    buffer[length] = '\0';
    return buffer;
}

DisplayText ArticleRow::rowText() const {
    return articleRowDisplay(article_->subject, article_->author, article_->threadFlags,
                             article_->status, session.columnSeparator, displayCharMap());
}
