#include "store/read_articles.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "format/message_record.h"
#include "foundation/text_util.h"
#include "store/error_report.h"

namespace {

int32_t decodeExpiry(const unsigned char* value) {
    return int32_t(decodeLittleEndian32(value));
}

} // namespace

void encodeExpiry(int32_t expiry, unsigned char value[4]) {
    encodeRecordLength(uint32_t(expiry), value, ByteOrder::little);
}

namespace {

// A process owns a program directory's read-article database while it holds the exclusive lock
// on its lock file: from opening it for the run until the rebuild has replaced or kept the
// files. Only the owner touches the temporaries and the two files.
struct HeldLock {
    std::string programDir;
    int fd;
};

std::vector<HeldLock>& heldLocks() {
    static std::vector<HeldLock> locks;
    return locks;
}

bool holdsLock(const std::string& programDir) {
    for (const HeldLock& lock : heldLocks())
        if (lock.programDir == programDir) return true;
    return false;
}

// A folder where no lock file can be made (read-only) can have no temporaries left in it either:
// the database is then used as it is.
enum class Lock { held, busy, unavailable };

Lock takeLock(const std::string& programDir) {
    if (holdsLock(programDir)) return Lock::held;
    std::string path = joinPath(programDir, "readart.lock");
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return Lock::unavailable;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return Lock::busy;
    }
    heldLocks().push_back({programDir, fd});
    return Lock::held;
}

void releaseLock(const std::string& programDir) {
    auto& locks = heldLocks();
    for (auto at = locks.begin(); at != locks.end(); ++at) {
        if (at->programDir != programDir) continue;
        ::close(at->fd);
        locks.erase(at);
        return;
    }
}

bool syncFolder(const std::string& programDir) {
    int fd = ::open(programDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fsync(fd) == 0;
    return ::close(fd) == 0 && ok;
}

bool exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// The .dir goes first: a readtmp.dir without its .pag means a replacement half done.
void removePair(const std::string& base) {
    ::unlink((base + ".dir").c_str());
    ::unlink((base + ".pag").c_str());
}

// A rebuild renames readtmp.pag and then readtmp.dir over readart's files. A run killed between
// the two left readart.pag new and readart.dir old; the rename still to do is done here. Any
// other readtmp files are what a killed rebuild left of a copy never put in place. False when the
// pair cannot be made whole, so that nothing replaces the files.
bool finishOrUndoRebuild(const std::string& programDir) {
    std::string temporary = joinPath(programDir, "readtmp");
    std::string base = joinPath(programDir, "readart");
    Dbm::removeStaleTemporaries(temporary.c_str());
    Dbm::removeStaleTemporaries(base.c_str());
    if (exists(temporary + ".dir") && !exists(temporary + ".pag")) {
        if (::rename((temporary + ".dir").c_str(), (base + ".dir").c_str()) != 0) {
            reportError("Cannot rename %s.dir: %s", temporary.c_str(), std::strerror(errno));
            return false;
        }
        syncFolder(programDir);
        return true;
    }
    removePair(temporary);
    return true;
}

// .pag first, then .dir, each rename made durable before the next, so that whatever the moment
// of a kill the next open finds the old pair, the new pair, or the state it finishes.
bool putInPlace(const std::string& programDir, const std::string& from, const std::string& to) {
    for (const char* suffix : {".pag", ".dir"}) {
        if (::rename((from + suffix).c_str(), (to + suffix).c_str()) != 0) {
            reportError("Cannot rename %s%s: %s", from.c_str(), suffix, std::strerror(errno));
            // Before the first rename nothing has changed; after it the next open finishes.
            if (std::strcmp(suffix, ".pag") == 0) removePair(from);
            return false;
        }
        syncFolder(programDir);
    }
    return true;
}

} // namespace

bool openReadArticles(Dbm& database, const std::string& programDir) {
    Lock lock = takeLock(programDir);
    if (lock == Lock::busy) {
        reportError("The read-article database in %s is in use by another Kelp; cross-posted "
                    "articles read now are not remembered",
                    programDir.c_str());
        return false;
    }
    if (lock == Lock::held && !finishOrUndoRebuild(programDir)) return false;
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
    if (takeLock(programDir) == Lock::busy) {
        database.close();
        return;
    }
    // A copy that would hold every entry replaces nothing: it is not written, nor flushed.
    std::string temporary = joinPath(programDir, "readtmp");
    std::string base = joinPath(programDir, "readart");
    if (!anyDropped(database, now)) {
        database.close();
        for (const char* suffix : {".dir", ".pag"})
            ::unlink((temporary + suffix).c_str()); // left by a run that was cut short
        releaseLock(programDir);
        return;
    }
    Dbm rebuilt;
    bool created = database.isOpen() && rebuilt.create(temporary.c_str());
    bool dropped = false;
    bool complete = created;
    if (created) {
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
    // A database that could not be closed whole is replaced by its complete copy.
    bool closed = database.close();

    // A copy that missed entries must not replace the database it came from.
    if (complete && (dropped || !closed))
        putInPlace(programDir, temporary, base);
    else
        removePair(temporary);
    releaseLock(programDir);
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
