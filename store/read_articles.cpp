#include "store/read_articles.h"

#include <unistd.h>

#include <cstring>
#include <vector>

#include "format/message_record.h"
#include "foundation/text_util.h"

namespace {

int32_t decodeExpiry(const unsigned char* value) {
    return int32_t(decodeLittleEndian32(value));
}

} // namespace

void encodeExpiry(int32_t expiry, unsigned char value[4]) {
    encodeRecordLength(uint32_t(expiry), value, ByteOrder::little);
}

bool openReadArticles(Dbm& database, const std::string& programDir) {
    std::string base = joinPath(programDir, "readart");
    return database.open(base.c_str()) || database.create(base.c_str());
}

namespace {

bool isDropped(const Dbm::Iterator& entry, int64_t now) {
    return entry.valueLength() != 4 || decodeExpiry(entry.value()) < now;
}

// Whether the rebuild would leave anything out; a walk that fails counts as yes, so that the
// rebuild meets the failure itself and keeps the old files.
bool anyDropped(Dbm& database, int64_t now) {
    if (!database.isOpen()) return false;
    Dbm::Iterator entry(database);
    for (entry.first(); !entry.atEnd(); entry.next())
        if (isDropped(entry, now)) return true;
    return entry.failed();
}

} // namespace

void rebuildReadArticles(Dbm& database, const std::string& programDir, int64_t now) {
    // A copy that would hold every entry replaces nothing: it is not written, nor flushed.
    std::string temporary = joinPath(programDir, "readtmp");
    std::string base = joinPath(programDir, "readart");
    if (!anyDropped(database, now)) {
        database.close();
        for (const char* suffix : {".dir", ".pag"})
            ::unlink((temporary + suffix).c_str()); // left by a run that was cut short
        return;
    }
    Dbm rebuilt;
    bool created = rebuilt.create(temporary.c_str());
    bool dropped = false;
    bool complete = created;
    if (created && database.isOpen()) {
        Dbm::Iterator entry(database);
        for (entry.first(); !entry.atEnd(); entry.next()) {
            if (isDropped(entry, now)) {
                dropped = true;
                continue;
            }
            if (!rebuilt.store(entry.key(), entry.keyLength(), entry.value(), 4)) complete = false;
        }
        if (entry.failed()) complete = false;
    }
    if (created && !rebuilt.close()) complete = false;
    database.close();

    // A copy that missed entries must not replace the database it came from.
    bool replace = dropped && complete;
    for (const char* suffix : {".dir", ".pag"}) {
        std::string from = temporary + suffix;
        if (replace)
            ::rename(from.c_str(), (base + suffix).c_str());
        else
            ::unlink(from.c_str());
    }
}

ReadArticleSnapshot::ReadArticleSnapshot(Dbm& database) {
    if (database.isOpen()) {
        Dbm::Iterator entry(database);
        for (entry.first(); !entry.atEnd(); entry.next()) {
            keys_.emplace_back(uint32_t(text_.size()), uint32_t(entry.keyLength()));
            text_.append(reinterpret_cast<const char*>(entry.key()), size_t(entry.keyLength()));
        }
    }
    size_t bits = 1024;
    while (bits < keys_.size() * 16)
        bits *= 2;
    filter_.assign(bits / 64, 0);
    filterMask_ = bits - 1;
    index_.reserve(keys_.size());
    for (const auto& [offset, length] : keys_) {
        uint64_t hash = hashBytes(text_.data() + offset, length);
        uint64_t bit = (hash >> 17) & filterMask_;
        filter_[bit / 64] |= uint64_t(1) << (bit % 64);
        index_.add(hash);
    }
}

bool ReadArticleSnapshot::contains(std::string_view messageId, uint64_t hash) const {
    if (!mayContain(hash)) return false;
    return index_.find(hash, [&](uint32_t e) {
        return keys_[e].second == messageId.size() &&
               std::memcmp(text_.data() + keys_[e].first, messageId.data(), messageId.size()) == 0;
    }) >= 0;
}
