#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/dbm.h"
#include "foundation/flat_index.h"

// The read-article database maps the Message-ID of each read cross-posted article to its
// 4-byte little-endian expiry time, in programDir/readart.dir and .pag.

// Opens the database, creating an empty one when it cannot be opened. The process then holds
// programDir/readart.lock until the rebuild; while another process holds it the database stays
// closed (reported). Under the lock, what a killed run left is put right first: a replacement
// cut between its two renames is finished, stale temporaries are removed.
bool openReadArticles(Dbm& database, const std::string& programDir);

// At the end of news reading: copies the entries that expire at `now` or later into
// programDir/readtmp and closes both. Only when an entry was dropped (or the database could not
// be closed whole) does the complete copy replace readart, .pag then .dir; otherwise the readtmp
// files are deleted and readart stays as it was closed.
void rebuildReadArticles(Dbm& database, const std::string& programDir, int64_t now);

// The 4-byte value stored for an expiry time.
void encodeExpiry(int32_t expiry, unsigned char value[4]);

// The keys of the database at one moment, for the many lookups of counting unread articles.
// It reflects the database only while nothing is stored or removed.
class ReadArticleSnapshot {
  public:
    explicit ReadArticleSnapshot(Dbm& database);
    bool contains(std::string_view messageId) const {
        return contains(messageId, hashBytes(messageId.data(), messageId.size()));
    }
    // The same with the ID's hashBytes value already known.
    bool contains(std::string_view messageId, uint64_t hash) const;
    // Starts loading what a lookup of the hash reads first.
    void prefetch(uint64_t hash) const {
        __builtin_prefetch(&filter_[((hash >> 17) & filterMask_) / 64]);
    }
    // False when the hash tells for certain that no key has it.
    bool mayContain(uint64_t hash) const {
        uint64_t bit = (hash >> 17) & filterMask_;
        return (filter_[bit / 64] >> (bit % 64)) & 1;
    }
    // Starts loading what a lookup of a hash that passed mayContain reads next.
    void prefetchEntry(uint64_t hash) const { index_.prefetch(hash); }
    size_t size() const { return keys_.size(); }

  private:
    std::string text_;                                // the keys, one after another
    std::vector<std::pair<uint32_t, uint32_t>> keys_; // offset and length in text_
    FlatIndex index_;
    // One bit per hash value slice: most IDs that are absent are told so without the index.
    std::vector<uint64_t> filter_;
    uint64_t filterMask_ = 0;
};
