#pragma once
#include <cstdint>
#include <string>

#include "foundation/object.h"
#include "news/row_text.h"

class ArticleHeader;

// One row of an article list; the header belongs to the thread structure (or to a subclass
// that owns it, as the mail rows do).
class ArticleRow : public Object {
  public:
    explicit ArticleRow(ArticleHeader& article) : article_(&article) {}
    KELP_OBJECT_TYPE(ArticleRow)
    bool isEqual(const Object& other) const override;
    char* printOn(char* buffer) const override;
    bool printUtf8(std::string& out) const override;

    ArticleHeader& article() const { return *article_; }

  protected:
    virtual DisplayText row() const;

  private:
    ArticleHeader* article_;
};

// printOn's copy of a row into the lists' buffer of 80 bytes.
char* copyRow(const DisplayText& row, char* buffer);
