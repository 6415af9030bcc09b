#include "foundation/dbm.h"

#include <dirent.h>
#include <libgen.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "foundation/dbm_page_copies.h"
#include "foundation/dbm_trie.h"

namespace {

constexpr int pageSize = 2048;
constexpr int pageData = 2046; // bytes after the 16-bit used count
constexpr int noPage = 0xFFFF;
constexpr int maxPages = 32768; // leaves hold 15-bit page numbers
constexpr int cachedPages = 4;
constexpr int readGroup = 32; // pages read at once (a power of two)
constexpr int maxDirWords = 2 * maxPages - 1;
constexpr int32_t unknownLink = -1; // what a page holds on disk is not known to be a free page

int getU16(const unsigned char* p) {
    return p[0] | p[1] << 8;
}

void putU16(unsigned char* p, int value) {
    p[0] = static_cast<unsigned char>(value);
    p[1] = static_cast<unsigned char>(value >> 8);
}

int lowestSetBit(unsigned value) {
    return __builtin_ctz(value);
}

// First bit position where a and b differ, or -1 when their bits are all equal (the keys are
// equal or differ only in trailing zero bytes).
int firstDifferingBit(const unsigned char* a, int aLength, const unsigned char* b, int bLength) {
    int common = aLength < bLength ? aLength : bLength;
    for (int i = 0; i < common; ++i)
        if (a[i] != b[i]) return i * 8 + lowestSetBit(a[i] ^ b[i]);
    const unsigned char* rest = aLength > bLength ? a : b;
    int restLength = aLength > bLength ? aLength : bLength;
    for (int i = common; i < restLength; ++i)
        if (rest[i] != 0) return i * 8 + lowestSetBit(rest[i]);
    return -1;
}

int entrySize(const unsigned char* entry) {
    return entry[0] + entry[1 + entry[0]] + 2;
}

// A page read from a file is trusted only when its entries fill exactly the used count.
bool pageIsSound(const unsigned char* page) {
    int used = getU16(page);
    if (used > pageData) return false;
    int at = 2;
    int end = 2 + used;
    while (at < end) {
        if (at + 1 >= end) return false;
        int valueAt = at + 1 + page[at];
        if (valueAt >= end) return false;
        at = valueAt + 1 + page[valueAt];
    }
    return at == end;
}

// Offset of the entry holding key in a sound page, or -1.
int findEntry(const unsigned char* page, const unsigned char* key, int keyLength) {
    int end = 2 + getU16(page);
    for (int at = 2; at < end; at += entrySize(page + at))
        if (page[at] == keyLength &&
            (keyLength == 0 || std::memcmp(page + at + 1, key, keyLength) == 0))
            return at;
    return -1;
}

// Like findEntry on a page not known to be sound, giving the offset of the entry's value and its
// length: -2 when the walk leaves the used bytes.
int searchEntry(const unsigned char* page, const unsigned char* key, int keyLength,
                int* valueLength) {
    int used = getU16(page);
    if (used > pageData) return -2;
    int end = 2 + used;
    int at = 2;
    while (at < end) {
        int length = page[at];
        int valueAt = at + 1 + length;
        if (valueAt >= end) return -2;
        int storedLength = page[valueAt];
        int next = valueAt + 1 + storedLength;
        if (next > end) return -2;
        if (length == keyLength &&
            (keyLength == 0 || std::memcmp(page + at + 1, key, keyLength) == 0)) {
            *valueLength = storedLength;
            return valueAt + 1;
        }
        at = next;
    }
    return -1;
}

void appendEntry(unsigned char* page, const unsigned char* entry, int size) {
    int used = getU16(page);
    std::memcpy(page + 2 + used, entry, size);
    putU16(page, used + size);
}

// The vacated tail is cleared so that no stale entry bytes linger in the file.
void removeEntry(unsigned char* page, int at) {
    int used = getU16(page);
    int size = entrySize(page + at);
    int end = 2 + used;
    std::memmove(page + at, page + at + size, end - at - size);
    std::memset(page + end - size, 0, size);
    putU16(page, used - size);
}

// The bytes read, fewer only at the end of the file or on an error.
size_t readUpTo(int fd, unsigned char* buffer, size_t length, off_t offset) {
    size_t total = 0;
    while (total < length) {
        ssize_t n = ::pread(fd, buffer + total, length - total, offset + static_cast<off_t>(total));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        total += static_cast<size_t>(n);
    }
    return total;
}

bool readFully(int fd, unsigned char* buffer, size_t length, off_t offset) {
    return readUpTo(fd, buffer, length, offset) == length;
}

bool writeFully(int fd, const unsigned char* buffer, size_t length, off_t offset) {
    while (length > 0) {
        ssize_t n = ::pwrite(fd, buffer, length, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        buffer += n;
        length -= static_cast<size_t>(n);
        offset += n;
    }
    return true;
}

off_t pageOffset(int page) {
    return static_cast<off_t>(page) * pageSize;
}

// Bytes past a page's entries (past the link of a free page) are cleared, so that what is
// written back never carries stale bytes.
void clearTail(unsigned char* page) {
    int used = getU16(page);
    int length = used > 0 ? 2 + used : 4;
    std::memset(page + length, 0, pageSize - length);
}

struct CacheSlot {
    std::unique_ptr<unsigned char[]> data; // allocated on first use
    bool loaded = false;
    bool changed = false;
};

bool syncDirectoryOf(const std::string& path) {
    std::string copy = path;
    int fd = ::open(::dirname(copy.data()), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fsync(fd) == 0;
    return ::close(fd) == 0 && ok;
}

} // namespace

// While open: the file covers pageCount pages; every leaf names a distinct page below pageCount
// and inTrie marks exactly those pages. Every other page below pageCount is either in freePages
// or in retired. onDisk marks the leaves of the .dir on disk: such a page keeps every entry that
// directory finds in it until a new directory replaces it, so a page it names is never split in
// place, and one that leaves the trie waits in retired until Close. Loaded cache slots hold the
// newest contents of pages 0 to 3, copies the newest contents of pages from 4 on.
struct Dbm::Impl {
    std::string base;
    int fd = -1;
    int pageCount = 0;
    bool changedSinceOpen = false; // a page was written since the file was opened or made
    DbmTrie trie;
    std::unique_ptr<uint8_t[]> inTrie;
    std::unique_ptr<uint8_t[]> onDisk;
    // For a page whose last write or read showed a free page: its link; else unknownLink.
    std::unique_ptr<int32_t[]> diskLink;
    std::vector<uint16_t> freePages; // the head of the free list last
    std::vector<uint16_t> retired;
    CacheSlot cache[cachedPages];
    // Every page read or written stays here, so that a look-up costs no system call and each
    // page is read from the file at most once while open. Writes still go to the file at once.
    DbmPageCopies copies;
    std::unique_ptr<unsigned char[]> group; // readGroup pages, allocated on first use
    unsigned char work[pageSize];
    unsigned char spare[pageSize];
    unsigned char kept[pageSize];

    Impl()
        : inTrie(std::make_unique<uint8_t[]>(maxPages)),
          onDisk(std::make_unique<uint8_t[]>(maxPages)),
          diskLink(std::make_unique<int32_t[]>(maxPages)), copies(maxPages) {
        std::fill_n(diskLink.get(), maxPages, unknownLink);
    }

    void dropCopy(int page) { copies.drop(page); }

    void resetState() {
        fd = -1;
        pageCount = 0;
        changedSinceOpen = false;
        trie.clear();
        freePages.clear();
        retired.clear();
        std::memset(inTrie.get(), 0, maxPages);
        std::memset(onDisk.get(), 0, maxPages);
        std::fill_n(diskLink.get(), maxPages, unknownLink);
        for (CacheSlot& slot : cache)
            slot.loaded = slot.changed = false;
        copies.clear();
    }

    // The newest contents of page n: a cache slot or kept copy, else read into buffer. Unless
    // checked is false the entries are known to fill the used count exactly.
    const unsigned char* readPage(int page, unsigned char* buffer, bool checked = true) {
        if (page < cachedPages) {
            CacheSlot& slot = cache[page];
            if (!slot.loaded) {
                if (!slot.data) slot.data = std::make_unique<unsigned char[]>(pageSize);
                if (!readFully(fd, slot.data.get(), pageSize, pageOffset(page)) ||
                    !pageIsSound(slot.data.get()))
                    return nullptr;
                clearTail(slot.data.get());
                slot.loaded = true;
            }
            return slot.data.get();
        }
        if (const unsigned char* copy = copies.find(page)) return copy;
        readAround(page);
        if (const unsigned char* copy = copies.find(page)) return copy;
        // A damaged page is not kept: the look-ups that tolerate it read it each time.
        if (!readFully(fd, buffer, pageSize, pageOffset(page))) return nullptr;
        if (!pageIsSound(buffer)) return checked ? nullptr : buffer;
        clearTail(buffer);
        copies.keep(page, buffer);
        return buffer;
    }

    // Reads the aligned group of pages around page n in one call and keeps every sound one a
    // leaf names that is not kept yet: the first look-ups of a database cost a system call per
    // group, not per page. Pages the file no longer holds are left for readPage to report.
    void readAround(int page) {
        if (!group) group = std::make_unique<unsigned char[]>(readGroup * pageSize);
        int first = std::max(cachedPages, page & ~(readGroup - 1));
        int last = std::min(pageCount, (page | (readGroup - 1)) + 1);
        if (first >= last) return;
        size_t got = readUpTo(fd, group.get(), static_cast<size_t>(last - first) * pageSize,
                              pageOffset(first));
        int whole = static_cast<int>(got / pageSize);
        for (int p = first; p < first + whole; ++p) {
            unsigned char* data = group.get() + static_cast<size_t>(p - first) * pageSize;
            if (!inTrie[p] || copies.find(p) || !pageIsSound(data)) continue;
            clearTail(data);
            copies.keep(p, data);
        }
    }

    // A copy of page n in buffer, to be changed and handed to writePage.
    bool loadPage(int page, unsigned char* buffer) {
        const unsigned char* data = readPage(page, buffer);
        if (!data) return false;
        if (data != buffer) std::memcpy(buffer, data, pageSize);
        return true;
    }

    bool writeToFile(int page, const unsigned char* buffer) {
        if (!writeFully(fd, buffer, pageSize, pageOffset(page))) {
            diskLink[page] = unknownLink;
            return false;
        }
        diskLink[page] = getU16(buffer) == 0 ? getU16(buffer + 2) : unknownLink;
        return true;
    }

    // Pages 0 to 3 wait in the cache for Close unless they are new at the end of the file,
    // which must grow at once.
    bool writePage(int page, const unsigned char* buffer, bool atEnd) {
        changedSinceOpen = true;
        if (page < cachedPages) {
            CacheSlot& slot = cache[page];
            if (!slot.data) slot.data = std::make_unique<unsigned char[]>(pageSize);
            if (atEnd && !writeToFile(page, buffer)) return false;
            std::memcpy(slot.data.get(), buffer, pageSize);
            slot.loaded = true;
            slot.changed = slot.changed || !atEnd;
            return true;
        }
        bool written = writeToFile(page, buffer);
        if (written)
            copies.keep(page, buffer);
        else
            dropCopy(page);
        return written;
    }

    int freeHead() const { return freePages.empty() ? noPage : freePages.back(); }

    // A page for new entries: the head of the free list, else a new one at the end.
    bool takePage(int* page, bool* atEnd) {
        *atEnd = freePages.empty();
        if (*atEnd) {
            if (pageCount >= maxPages) return false;
            *page = pageCount++;
        } else {
            *page = freePages.back();
            freePages.pop_back();
        }
        return true;
    }

    // Undoes takePage, the latest first.
    void giveBack(int page, bool atEnd) {
        dropCopy(page);
        if (atEnd)
            --pageCount;
        else
            freePages.push_back(page);
    }

    void leaveTrie(int page) {
        inTrie[page] = 0;
        if (onDisk[page]) {
            retired.push_back(static_cast<uint16_t>(page));
            dropCopy(page);
        } else {
            freePages.push_back(static_cast<uint16_t>(page));
        }
    }

    bool loadFreeList(int head);
    bool split(int leaf, const unsigned char* key, int keyLength);
    bool writeDirectory();
    bool publish();
    // Whether Close has anything to write: a changed page, or free-list links to mend.
    bool needsPublishing() const {
        if (changedSinceOpen || !retired.empty()) return true;
        for (size_t i = 0; i < freePages.size(); ++i)
            if (diskLink[freePages[i]] != (i == 0 ? noPage : freePages[i - 1])) return true;
        return false;
    }
    // A file cut short by someone else would leave the directory naming missing pages.
    bool fileIsWhole() const {
        struct stat st;
        return ::fstat(fd, &st) == 0 && st.st_size >= pageOffset(pageCount);
    }
};

Dbm::Dbm() : impl_(std::make_unique<Impl>()) {}

Dbm::~Dbm() {
    close();
}

bool Dbm::isOpen() const {
    return impl_->fd >= 0;
}

bool Dbm::create(const char* base) {
    if (isOpen()) close();
    if (!base || !impl_->copies.usable()) return false;
    Impl& d = *impl_;
    d.base = base;
    // A directory left from before would name pages of the old file.
    std::string dir = d.base + ".dir";
    if (::unlink(dir.c_str()) != 0 && errno != ENOENT) return false;
    std::string pag = d.base + ".pag";
    int fd = ::open(pag.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    d.fd = fd;
    std::memset(d.work, 0, pageSize);
    if (!d.writePage(0, d.work, true)) {
        ::close(fd);
        d.resetState();
        return false;
    }
    d.pageCount = 1;
    d.trie.reset(0);
    d.inTrie[0] = 1;
    return true;
}

// The free list as the file gives it, as far as it is sound, and below it every other page that
// no leaf names: a list cut by a kill or damage loses no page.
bool Dbm::Impl::loadFreeList(int head) {
    std::vector<uint8_t> listed(static_cast<size_t>(pageCount));
    std::vector<uint16_t> chain;
    for (int page = head; page != noPage;) {
        if (page >= pageCount || inTrie[page] || listed[page]) break;
        unsigned char start[4];
        if (!readFully(fd, start, 4, pageOffset(page)) || getU16(start) != 0) break;
        listed[page] = 1;
        diskLink[page] = getU16(start + 2);
        chain.push_back(static_cast<uint16_t>(page));
        page = getU16(start + 2);
    }
    for (int page = pageCount - 1; page >= 0; --page)
        if (!inTrie[page] && !listed[page]) freePages.push_back(static_cast<uint16_t>(page));
    freePages.insert(freePages.end(), chain.rbegin(), chain.rend());
    return true;
}

bool Dbm::open(const char* base) {
    if (isOpen()) close();
    if (!base || !impl_->copies.usable()) return false;
    Impl& d = *impl_;
    d.base = base;
    std::string dirPath = d.base + ".dir";
    int dirFd = ::open(dirPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (dirFd < 0) return false;
    struct stat st;
    std::vector<unsigned char> dir;
    bool ok = ::fstat(dirFd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 4 &&
              st.st_size <= 4 + 2 * maxDirWords && st.st_size % 2 == 0;
    if (ok) {
        dir.resize(static_cast<size_t>(st.st_size));
        ok = readFully(dirFd, dir.data(), dir.size(), 0);
    }
    ::close(dirFd);
    if (!ok) return false;

    int pageCount = getU16(dir.data());
    int freeHead = getU16(dir.data() + 2);
    int words = static_cast<int>(dir.size() - 4) / 2;
    if (pageCount < 1 || pageCount > maxPages) return false;
    d.pageCount = pageCount;
    if ((freeHead != noPage && freeHead >= pageCount) ||
        !d.trie.load(dir.data() + 4, words, pageCount, d.inTrie.get()) ||
        (freeHead != noPage && d.inTrie[freeHead])) {
        d.resetState();
        return false;
    }

    std::string pag = d.base + ".pag";
    int fd = ::open(pag.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_size < pageOffset(pageCount)) {
        if (fd >= 0) ::close(fd);
        d.resetState();
        return false;
    }
    d.fd = fd;
    std::memcpy(d.onDisk.get(), d.inTrie.get(), static_cast<size_t>(pageCount));
    d.loadFreeList(freeHead);
    return true;
}

bool Dbm::Impl::writeDirectory() {
    std::vector<unsigned char> dir(4);
    putU16(dir.data(), pageCount);
    int head = !retired.empty() ? retired.back() : freeHead();
    putU16(dir.data() + 2, head);
    trie.save(dir);

    std::string path = base + ".dir";
    std::string temp = path + ".XXXXXX";
    int out = ::mkstemp(temp.data());
    if (out < 0) return false;
    bool ok = writeFully(out, dir.data(), dir.size(), 0) && ::fsync(out) == 0;
    ok = ::close(out) == 0 && ok;
    ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    return syncDirectoryOf(path);
}

// Every page the new directory names is on disk before it replaces the old one; only then do
// the pages the old one named and the new one does not become free pages.
bool Dbm::Impl::publish() {
    bool ok = true;
    for (int page = 0; page < cachedPages; ++page) {
        CacheSlot& slot = cache[page];
        if (slot.changed && !writeToFile(page, slot.data.get())) ok = false;
    }
    if (!fileIsWhole()) ok = false;
    if (::fsync(fd) != 0) ok = false;
    if (!ok || !writeDirectory()) return false;

    freePages.insert(freePages.end(), retired.begin(), retired.end());
    retired.clear();
    std::memset(spare, 0, pageSize);
    for (size_t i = 0; i < freePages.size(); ++i) {
        int page = freePages[i];
        int link = i == 0 ? noPage : freePages[i - 1];
        if (diskLink[page] == link) continue;
        putU16(spare + 2, link);
        // A link left unwritten is mended by the next Open.
        if (!writeToFile(page, spare)) ok = false;
    }
    return ok;
}

bool Dbm::close() {
    Impl& d = *impl_;
    if (d.fd < 0) return true;
    // Unchanged, the files on disk are already whole: no flush and no new directory.
    bool ok = d.needsPublishing() ? d.publish() : d.fileIsWhole();
    if (::close(d.fd) != 0) ok = false;
    d.resetState();
    return ok;
}

void Dbm::removeStaleTemporaries(const char* base) {
    if (!base) return;
    std::string path = base;
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
    std::string prefix = path.substr(slash == std::string::npos ? 0 : slash + 1) + ".dir.";
    DIR* listing = ::opendir(folder.c_str());
    if (!listing) return;
    // mkstemp's six characters follow the prefix.
    while (const struct dirent* entry = ::readdir(listing)) {
        std::string name = entry->d_name;
        if (name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0)
            ::unlinkat(::dirfd(listing), name.c_str(), 0);
    }
    ::closedir(listing);
}

bool Dbm::fetch(const void* key, int keyLength, const void** value, int* valueLength) {
    Impl& d = *impl_;
    if (d.fd < 0 || keyLength < 0 || keyLength > maxDatum) return false;
    auto k = static_cast<const unsigned char*>(key);
    int number = d.trie.page(d.trie.descend(k, keyLength));
    if (number >= cachedPages) {
        const unsigned char* stored;
        int length;
        bool found;
        if (d.copies.fetch(number, k, keyLength, &stored, &length, &found)) {
            if (!found) return false;
            if (value) *value = stored;
            if (valueLength) *valueLength = length;
            return true;
        }
    }
    const unsigned char* page = d.readPage(number, d.work, false);
    if (!page) return false;
    int length = 0;
    int at = searchEntry(page, k, keyLength, &length);
    if (at < 0) return false;
    if (value) *value = page + at;
    if (valueLength) *valueLength = length;
    return true;
}

bool Dbm::Impl::split(int leaf, const unsigned char* key, int keyLength) {
    const unsigned char* page = work;
    int used = getU16(page);
    if (used == 0) return false;
    int bit = firstDifferingBit(key, keyLength, page + 3, page[2]);
    if (bit < 0) return false;

    int oldPage = trie.page(leaf);
    bool inPlace = !onDisk[oldPage];
    int rightPage, leftPage = oldPage;
    bool rightAtEnd, leftAtEnd = false;
    if (!takePage(&rightPage, &rightAtEnd)) return false;
    if (!inPlace && !takePage(&leftPage, &leftAtEnd)) {
        giveBack(rightPage, rightAtEnd);
        return false;
    }

    std::memset(spare, 0, pageSize);
    std::memset(kept, 0, pageSize);
    for (int at = 2; at < 2 + used;) {
        int size = entrySize(page + at);
        appendEntry(DbmTrie::bitOf(page + at + 1, page[at], bit) ? spare : kept, page + at, size);
        at += size;
    }

    // The new page goes first: until the old one is rewritten (or the directory replaced)
    // nothing refers to it.
    if (!writePage(rightPage, spare, rightAtEnd) || !writePage(leftPage, kept, leftAtEnd)) {
        if (!inPlace) giveBack(leftPage, leftAtEnd);
        giveBack(rightPage, rightAtEnd);
        return false;
    }
    if (!inPlace) leaveTrie(oldPage);
    inTrie[leftPage] = 1;
    inTrie[rightPage] = 1;
    trie.split(leaf, bit, leftPage, rightPage);
    return true;
}

bool Dbm::store(const void* key, int keyLength, const void* value, int valueLength) {
    Impl& d = *impl_;
    if (d.fd < 0 || keyLength < 0 || keyLength > maxDatum || valueLength < 0 ||
        valueLength > maxDatum)
        return false;
    auto k = static_cast<const unsigned char*>(key);
    auto v = static_cast<const unsigned char*>(value);
    int size = keyLength + valueLength + 2;
    // Each split leaves the key's page with fewer entries than before, so a page's worth of
    // rounds always suffices; the bound only guards against a fault.
    for (int round = 0; round <= pageData; ++round) {
        int leaf = d.trie.descend(k, keyLength);
        int page = d.trie.page(leaf);
        if (!d.loadPage(page, d.work)) return false;
        int at = findEntry(d.work, k, keyLength);
        if (at >= 0) {
            unsigned char* stored = d.work + at + 1 + keyLength;
            if (stored[0] == valueLength) {
                if (valueLength > 0) std::memcpy(stored + 1, v, valueLength);
                return d.writePage(page, d.work, false);
            }
            removeEntry(d.work, at);
        }
        int used = getU16(d.work);
        if (pageData - used >= size) {
            unsigned char* entry = d.work + 2 + used;
            entry[0] = static_cast<unsigned char>(keyLength);
            if (keyLength > 0) std::memcpy(entry + 1, k, keyLength);
            entry[1 + keyLength] = static_cast<unsigned char>(valueLength);
            if (valueLength > 0) std::memcpy(entry + 2 + keyLength, v, valueLength);
            putU16(d.work, used + size);
            return d.writePage(page, d.work, false);
        }
        if (!d.split(leaf, k, keyLength)) return false;
    }
    return false;
}

bool Dbm::remove(const void* key, int keyLength) {
    Impl& d = *impl_;
    if (d.fd < 0 || keyLength < 0 || keyLength > maxDatum) return false;
    auto k = static_cast<const unsigned char*>(key);
    int leaf = d.trie.descend(k, keyLength);
    int page = d.trie.page(leaf);
    if (!d.loadPage(page, d.work)) return false;
    int at = findEntry(d.work, k, keyLength);
    if (at < 0) return false;
    removeEntry(d.work, at);
    if (getU16(d.work) > 0 || d.trie.isRoot(leaf)) return d.writePage(page, d.work, false);
    putU16(d.work + 2, d.freeHead());
    if (!d.writePage(page, d.work, false)) return false;
    d.trie.dropLeaf(leaf);
    d.leaveTrie(page);
    return true;
}

Dbm::Iterator::Iterator(Dbm& dbm) : dbm_(dbm) {
    first();
}

void Dbm::Iterator::first() {
    failed_ = false;
    enterPage(0);
}

// Pages no leaf names are passed over: free ones, and those whose entries a split copied.
void Dbm::Iterator::enterPage(int page) {
    Impl& d = *dbm_.impl_;
    done_ = true;
    if (d.fd < 0) return;
    for (page_ = page; page_ < d.pageCount; ++page_) {
        if (!d.inTrie[page_]) continue;
        const unsigned char* data = d.readPage(page_, d.work);
        if (!data) {
            failed_ = true;
            return;
        }
        used_ = getU16(data);
        if (used_ > 0) {
            std::memcpy(copy_, data + 2, used_);
            entry_ = 0;
            keyLength_ = copy_[0];
            valueLength_ = copy_[1 + keyLength_];
            done_ = false;
            return;
        }
    }
}

bool Dbm::Iterator::atEnd() const {
    return done_ || !dbm_.isOpen() || page_ >= dbm_.impl_->pageCount;
}

void Dbm::Iterator::next() {
    if (atEnd()) return;
    entry_ += keyLength_ + valueLength_ + 2;
    if (entry_ < used_) {
        keyLength_ = copy_[entry_];
        valueLength_ = copy_[entry_ + 1 + keyLength_];
        return;
    }
    enterPage(page_ + 1);
}

const unsigned char* Dbm::Iterator::key() const {
    return copy_ + entry_ + 1;
}

int Dbm::Iterator::keyLength() const {
    return keyLength_;
}

const unsigned char* Dbm::Iterator::value() const {
    return copy_ + entry_ + 2 + keyLength_;
}

int Dbm::Iterator::valueLength() const {
    return valueLength_;
}
