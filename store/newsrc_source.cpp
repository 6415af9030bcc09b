/*
 * Opens the index directory once, for as long as the source lives; a failed open leaves a negative
 * descriptor, which is not closed.
 */
#include "store/newsrc_source.h"

#include <fcntl.h>
#include <unistd.h>

NewsrcSource::NewsrcSource(const MessageStore& store, Dbm* readArticles, std::string text)
    : store_(store), readArticles_(readArticles), text_(std::move(text)),
      indexDir_(::open(store.indexDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}

NewsrcSource::~NewsrcSource() {
    if (indexDir_ >= 0) ::close(indexDir_);
}
