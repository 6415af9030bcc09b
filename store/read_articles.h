#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>

#include "foundation/dbm.h"

// The read-article database maps the Message-ID of each read cross-posted article to its
// 4-byte little-endian expiry time, in programDir/readart.dir and .pag.

// Opens the database, creating an empty one when it cannot be opened.
bool openReadArticles(Dbm& database, const std::string& programDir);

// At the end of news reading: copies the entries that expire at `now` or later into
// programDir/readtmp and closes both. Only when an entry was dropped do the new files replace
// readart; otherwise the readtmp files are deleted and readart stays as it was closed.
void rebuildReadArticles(Dbm& database, const std::string& programDir, int64_t now);

// The 4-byte value stored for an expiry time.
void encodeExpiry(int32_t expiry, unsigned char value[4]);

// The keys of the database at one moment, for the many lookups of counting unread articles.
// It reflects the database only while nothing is stored or removed.
class ReadArticleSnapshot {
  public:
    explicit ReadArticleSnapshot(Dbm& database);
    bool contains(std::string_view messageId) const { return keys_.count(messageId) != 0; }
    size_t size() const { return keys_.size(); }

  private:
    std::unique_ptr<char[]> text_;
    std::unordered_set<std::string_view> keys_;
};
