#pragma once
#include <string>

#include "foundation/dbm.h"
#include "store/message_store.h"

// What the groups of one newsrc share until each is loaded: the text their lines were read
// from, the index directory (open once, so that each group opens its index by name) and the
// database their unread articles are counted against (none: not counted).
class NewsrcSource {
  public:
    NewsrcSource(const MessageStore& store, Dbm* readArticles, std::string text);
    ~NewsrcSource();
    NewsrcSource(const NewsrcSource&) = delete;
    NewsrcSource& operator=(const NewsrcSource&) = delete;

    const MessageStore& store() const { return store_; }
    Dbm* readArticles() const { return readArticles_; }
    const std::string& text() const { return text_; }
    // Below 0 when the directory could not be opened: indexes are then opened by their path.
    int indexDirectory() const { return indexDir_; }

  private:
    const MessageStore& store_;
    Dbm* readArticles_;
    std::string text_;
    int indexDir_;
};
