#pragma once
#include <cstdint>
#include <string>

#include "foundation/object.h"
#include "news/row_text.h"
#include "ui/list_window.h"

class ArticleHeader;

// One row of an article list; the header belongs to the thread structure (or to a subclass
// that owns it, as the mail rows do).
class ArticleRow : public Object, public DisplayRow {
  public:
    explicit ArticleRow(ArticleHeader& article) : article_(&article) {}
    KELP_OBJECT_TYPE(ArticleRow)
    bool isEqual(const Object& other) const override;
    char* printOn(char* buffer) const override;
    // The row as printOn gives it, or as UTF-8 when its subject or author is UTF-8.
    DisplayText rowText() const override;

    ArticleHeader& article() const { return *article_; }

  private:
    ArticleHeader* article_;
};
