#pragma once
#include "news/article_row.h"

// Whether the message list being shown has the To column instead of the From column: set for
// the reply files and the sent folders while their list is open.
extern bool recipientColumn;

// One row of a message list. It holds a counted reference to its header, so the header lives
// as long as the row even after the folder that read it is closed.
class MessageRow : public ArticleRow {
  public:
    explicit MessageRow(ArticleHeader& article);
    ~MessageRow() override;
    DisplayText rowText() const override;
};
