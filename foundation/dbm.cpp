#include "foundation/dbm.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int pageSize = 2048;
constexpr int pageData = 2046; // bytes after the 16-bit used count
constexpr int noPage = 0xFFFF;
constexpr int maxPages = 32768; // leaves hold 15-bit page numbers
constexpr int cachedPages = 4;
constexpr unsigned innerFlag = 0x8000;
constexpr int maxDirWords = 2 * maxPages - 1;

int getU16(const unsigned char* p) {
    return p[0] | p[1] << 8;
}

void putU16(unsigned char* p, int value) {
    p[0] = static_cast<unsigned char>(value);
    p[1] = static_cast<unsigned char>(value >> 8);
}

int keyBit(const unsigned char* key, int length, int position) {
    int byte = position >> 3;
    return byte < length ? (key[byte] >> (position & 7)) & 1 : 0;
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

bool readFully(int fd, unsigned char* buffer, size_t length, off_t offset) {
    while (length > 0) {
        ssize_t n = ::pread(fd, buffer, length, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        buffer += n;
        length -= static_cast<size_t>(n);
        offset += n;
    }
    return true;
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

// The directory trie. Nodes live in one array and refer to each other by index; an inner node
// (word has innerFlag) always has both children, a leaf has none and its word is its page.
class Trie {
  public:
    void reset(int page) {
        nodes_.assign(1, Node{-1, -1, -1, static_cast<uint16_t>(page)});
        freeNodes_.clear();
        root_ = 0;
    }

    void clear() {
        nodes_.clear();
        freeNodes_.clear();
        root_ = -1;
    }

    int descend(const unsigned char* key, int length) const {
        const Node* nodes = nodes_.data();
        int i = root_;
        while (nodes[i].word & innerFlag)
            i = keyBit(key, length, nodes[i].word & 0x7FFF) ? nodes[i].right : nodes[i].left;
        return i;
    }

    int page(int leaf) const { return nodes_[leaf].word; }
    bool isRoot(int node) const { return node == root_; }

    void split(int leaf, int bit, int newPage) {
        int oldPage = nodes_[leaf].word;
        int left = newNode(leaf, oldPage);
        int right = newNode(leaf, newPage);
        Node& node = nodes_[leaf];
        node.word = static_cast<uint16_t>(innerFlag | bit);
        node.left = left;
        node.right = right;
    }

    // Replaces the leaf's parent by the leaf's sibling.
    void dropLeaf(int leaf) {
        int parent = nodes_[leaf].parent;
        int sibling = nodes_[parent].left == leaf ? nodes_[parent].right : nodes_[parent].left;
        int grand = nodes_[parent].parent;
        nodes_[sibling].parent = grand;
        if (grand < 0)
            root_ = sibling;
        else if (nodes_[grand].left == parent)
            nodes_[grand].left = sibling;
        else
            nodes_[grand].right = sibling;
        freeNodes_.push_back(leaf);
        freeNodes_.push_back(parent);
    }

    // Builds the trie from its pre-order words. Every leaf must name a distinct page below
    // pageCount and the words must make exactly one complete tree.
    bool load(const unsigned char* words, int count, int pageCount, uint8_t* inTrie) {
        clear();
        nodes_.reserve(count);
        std::vector<int> awaitingRight;
        int parent = -1;
        bool right = false;
        for (int i = 0; i < count; ++i) {
            int word = getU16(words + 2 * i);
            int node = newNode(parent, word);
            if (parent < 0)
                root_ = node;
            else if (right)
                nodes_[parent].right = node;
            else
                nodes_[parent].left = node;
            if (word & innerFlag) {
                awaitingRight.push_back(node);
                parent = node;
                right = false;
                continue;
            }
            if (word >= pageCount || inTrie[word]) return false;
            inTrie[word] = 1;
            if (awaitingRight.empty()) return i + 1 == count;
            parent = awaitingRight.back();
            awaitingRight.pop_back();
            right = true;
        }
        return false;
    }

    void save(std::vector<unsigned char>& out) const {
        std::vector<int> pending{root_};
        while (!pending.empty()) {
            const Node& node = nodes_[pending.back()];
            pending.pop_back();
            out.push_back(static_cast<unsigned char>(node.word));
            out.push_back(static_cast<unsigned char>(node.word >> 8));
            if (node.word & innerFlag) {
                pending.push_back(node.right);
                pending.push_back(node.left);
            }
        }
    }

  private:
    struct Node {
        int parent;
        int left;
        int right;
        uint16_t word;
    };

    int newNode(int parent, int word) {
        Node node{parent, -1, -1, static_cast<uint16_t>(word)};
        if (!freeNodes_.empty()) {
            int i = freeNodes_.back();
            freeNodes_.pop_back();
            nodes_[i] = node;
            return i;
        }
        nodes_.push_back(node);
        return static_cast<int>(nodes_.size()) - 1;
    }

    std::vector<Node> nodes_;
    std::vector<int> freeNodes_;
    int root_ = -1;
};

constexpr int readSlots = 4096;

uint64_t load8(const unsigned char* bytes, int length) {
    uint64_t value = 0;
    std::memcpy(&value, bytes, length < 8 ? length : 8);
    return value;
}

// A look-up compares these first and reads the page only at an entry whose tag matches: the key
// length and eight bits mixed from its first, middle and last eight bytes.
uint16_t keyTag(const unsigned char* key, int length) {
    if (length == 0) return 0;
    int tail = length > 8 ? length - 8 : 0;
    uint64_t mix = load8(key, length) ^ load8(key + tail, length - tail) << 1 ^
                   load8(key + tail / 2, length - tail / 2) << 2;
    mix *= 0x9E3779B97F4A7C15u;
    return static_cast<uint16_t>(length | (mix >> 56) << 8);
}

// A page kept in memory, in one block so that a look-up touches few cache lines: its page
// number, entry count (none until the tags are made), capacity and a flag, then per entry its
// tag and offset (tag | offset << 16), then the page itself.
struct ReadSlot {
    std::unique_ptr<uint32_t[]> block; // allocated on first use
    static constexpr int header = 4;
    static constexpr uint32_t none = 0xFFFFFFFF;

    bool holds(int page) const { return block && block[0] == static_cast<uint32_t>(page); }
    unsigned char* data() const {
        return reinterpret_cast<unsigned char*>(block.get() + header + block[2]);
    }
};

struct CacheSlot {
    std::unique_ptr<unsigned char[]> data; // allocated on first use
    bool loaded = false;
    bool changed = false;
};

} // namespace

// While open: the file covers pageCount pages; every leaf names a distinct page below
// pageCount and inTrie marks exactly those pages; freeHead is noPage or a page below pageCount
// that no leaf names. Loaded cache slots hold the newest contents of pages 0 to 3.
struct Dbm::Impl {
    std::string base;
    int fd = -1;
    int pageCount = 0;
    int freeHead = noPage;
    bool changedSinceOpen = false; // a page was written since the file was opened or made
    Trie trie;
    std::unique_ptr<uint8_t[]> inTrie;
    // Used count of pages from 4 on as last seen, or -1: a hint that each read checks against
    // the page's own count.
    std::unique_ptr<int16_t[]> knownUsed;
    CacheSlot cache[cachedPages];
    // Copies of pages from 4 on, one slot per page number modulo readSlots (some 9 MB at most),
    // each a sound page as it was last read from or written to the file, so that a look-up
    // costs no system call. Writes still go to the file at once.
    std::unique_ptr<ReadSlot[]> readCache;
    unsigned char work[pageSize];
    unsigned char spare[pageSize];
    unsigned char kept[pageSize];

    Impl()
        : inTrie(std::make_unique<uint8_t[]>(maxPages)),
          knownUsed(std::make_unique<int16_t[]>(maxPages)),
          readCache(std::make_unique<ReadSlot[]>(readSlots)) {
        std::memset(knownUsed.get(), 0xFF, maxPages * sizeof(int16_t));
    }

    // The kept copy of page n (from 4 on), or null. A page read again has always come with the
    // bytes past its entries (past the link of a free page) cleared, and a copy is cleared the
    // same way on its second use, so that the pages written back stay byte for byte the same.
    unsigned char* cachedCopy(int page) {
        ReadSlot& slot = readCache[page & (readSlots - 1)];
        if (!slot.holds(page)) return nullptr;
        unsigned char* data = slot.data();
        if (slot.block[3]) {
            int used = getU16(data);
            int length = used > 0 ? 2 + used : 4;
            std::memset(data + length, 0, pageSize - length);
            slot.block[3] = 0;
        }
        return data;
    }

    // data is a sound page.
    void keepCopy(int page, const unsigned char* data) {
        ReadSlot& slot = readCache[page & (readSlots - 1)];
        int end = 2 + getU16(data);
        uint32_t count = 0;
        for (int at = 2; at < end; at += entrySize(data + at))
            ++count;
        if (!slot.block || slot.block[2] < count) {
            uint32_t capacity = (count + 15) & ~15u;
            slot.block = std::make_unique<uint32_t[]>(ReadSlot::header + capacity + pageSize / 4);
            slot.block[2] = capacity;
        }
        uint32_t* block = slot.block.get();
        block[0] = static_cast<uint32_t>(page);
        block[1] = ReadSlot::none; // tags made by the first look-up, not by every store
        block[3] = 1;
        std::memcpy(slot.data(), data, pageSize);
    }

    // Fetch from a kept copy: false when page n has none, else found tells the outcome.
    bool fetchKept(int page, const unsigned char* key, int keyLength, const unsigned char** value,
                   int* valueLength, bool* found) {
        ReadSlot& slot = readCache[page & (readSlots - 1)];
        if (!slot.holds(page)) return false;
        uint32_t* block = slot.block.get();
        const unsigned char* data = slot.data();
        if (block[1] == ReadSlot::none) {
            uint32_t* tags = block + ReadSlot::header;
            int end = 2 + getU16(data);
            for (int at = 2; at < end; at += entrySize(data + at))
                *tags++ = keyTag(data + at + 1, data[at]) | static_cast<uint32_t>(at) << 16;
            block[1] = static_cast<uint32_t>(tags - (block + ReadSlot::header));
        }
        *found = false;
        uint32_t tag = keyTag(key, keyLength);
        const uint32_t* entries = block + ReadSlot::header;
        for (uint32_t i = 0, count = block[1]; i < count; ++i) {
            if ((entries[i] & 0xFFFF) != tag) continue;
            const unsigned char* entry = data + (entries[i] >> 16);
            if (keyLength > 0 && std::memcmp(entry + 1, key, keyLength) != 0) continue;
            *value = entry + 2 + keyLength;
            *valueLength = entry[1 + keyLength];
            *found = true;
            break;
        }
        return true;
    }

    void dropCopy(int page) {
        ReadSlot& slot = readCache[page & (readSlots - 1)];
        if (slot.holds(page)) slot.block[0] = ReadSlot::none;
    }

    // Only the first pageCount entries of inTrie and knownUsed are ever set.
    void resetState() {
        fd = -1;
        freeHead = noPage;
        changedSinceOpen = false;
        trie.clear();
        std::memset(inTrie.get(), 0, pageCount);
        std::memset(knownUsed.get(), 0xFF, pageCount * sizeof(int16_t));
        for (CacheSlot& slot : cache)
            slot.loaded = slot.changed = false;
        for (int i = 0; i < readSlots; ++i)
            readCache[i].block.reset();
    }

    // Reads page n (from 4 on) into buffer. When its used count is known from our own last
    // read or write, only the used bytes are read; the rest of buffer is then cleared or, for
    // a look-up that never goes past the used bytes, left as it is.
    bool readFromFile(int page, unsigned char* buffer, bool clearTail) {
        int used = knownUsed[page];
        if (used >= 0) {
            // A free page's link lies past its (zero) used count.
            int length = used > 0 ? 2 + used : 4;
            if (readFully(fd, buffer, length, pageOffset(page)) && getU16(buffer) == used) {
                if (clearTail) std::memset(buffer + length, 0, pageSize - length);
                return true;
            }
            knownUsed[page] = -1;
        }
        if (!readFully(fd, buffer, pageSize, pageOffset(page))) return false;
        if (getU16(buffer) <= pageData) knownUsed[page] = static_cast<int16_t>(getU16(buffer));
        return true;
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
                slot.loaded = true;
            }
            return slot.data.get();
        }
        if (const unsigned char* copy = cachedCopy(page)) return copy;
        // A damaged page is not kept: the look-ups that tolerate it read it each time.
        if (!readFromFile(page, buffer, true)) return nullptr;
        if (!pageIsSound(buffer)) return checked ? nullptr : buffer;
        keepCopy(page, buffer);
        return buffer;
    }

    // A copy of page n in buffer, to be changed and handed to writePage.
    bool loadPage(int page, unsigned char* buffer) {
        const unsigned char* data = readPage(page, buffer);
        if (!data) return false;
        if (data != buffer) std::memcpy(buffer, data, pageSize);
        return true;
    }

    // Pages 0 to 3 wait in the cache for Close unless they are new at the end of the file,
    // which must grow at once.
    bool writePage(int page, const unsigned char* buffer, bool atEnd) {
        changedSinceOpen = true;
        if (page < cachedPages) {
            CacheSlot& slot = cache[page];
            if (!slot.data) slot.data = std::make_unique<unsigned char[]>(pageSize);
            if (atEnd && !writeFully(fd, buffer, pageSize, pageOffset(page))) return false;
            std::memcpy(slot.data.get(), buffer, pageSize);
            slot.loaded = true;
            slot.changed = slot.changed || !atEnd;
            return true;
        }
        bool written = writeFully(fd, buffer, pageSize, pageOffset(page));
        knownUsed[page] = static_cast<int16_t>(written ? getU16(buffer) : -1);
        if (written)
            keepCopy(page, buffer);
        else
            dropCopy(page);
        return written;
    }

    bool split(int leaf, const unsigned char* key, int keyLength);
    bool writeDirectory();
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
    if (!base) return false;
    Impl& d = *impl_;
    d.base = base;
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
    d.freeHead = noPage;
    d.trie.reset(0);
    d.inTrie[0] = 1;
    return true;
}

bool Dbm::open(const char* base) {
    if (isOpen()) close();
    if (!base) return false;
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
    d.pageCount = pageCount; // bounds what resetState clears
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
    d.freeHead = freeHead;
    return true;
}

bool Dbm::Impl::writeDirectory() {
    std::vector<unsigned char> dir(4);
    putU16(dir.data(), pageCount);
    putU16(dir.data() + 2, freeHead);
    trie.save(dir);

    std::string path = base + ".dir";
    std::string temp = path + ".XXXXXX";
    int out = ::mkstemp(temp.data());
    if (out < 0) return false;
    bool ok = writeFully(out, dir.data(), dir.size(), 0) && ::fsync(out) == 0;
    ok = ::close(out) == 0 && ok;
    ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) ::unlink(temp.c_str());
    return ok;
}

bool Dbm::close() {
    Impl& d = *impl_;
    if (d.fd < 0) return true;
    // Unchanged, the files on disk are already whole: no flush and no new directory.
    if (!d.changedSinceOpen) {
        bool closed = ::close(d.fd) == 0;
        d.resetState();
        return closed;
    }
    bool ok = true;
    for (int page = 0; page < cachedPages; ++page) {
        CacheSlot& slot = d.cache[page];
        if (slot.changed && !writeFully(d.fd, slot.data.get(), pageSize, pageOffset(page)))
            ok = false;
    }
    // The pages must be on disk before a directory that names them replaces the old one.
    if (::fsync(d.fd) != 0) ok = false;
    if (::close(d.fd) != 0) ok = false;
    if (!d.writeDirectory()) ok = false;
    d.resetState();
    return ok;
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
        if (d.fetchKept(number, k, keyLength, &stored, &length, &found)) {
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

    int newPage;
    int nextFree = noPage;
    bool atEnd = freeHead == noPage;
    if (atEnd) {
        if (pageCount >= maxPages) return false;
        newPage = pageCount;
    } else {
        newPage = freeHead;
        if (inTrie[newPage] || !loadPage(newPage, spare) || getU16(spare) != 0) return false;
        nextFree = getU16(spare + 2);
        if (nextFree != noPage && (nextFree >= pageCount || inTrie[nextFree])) return false;
    }

    std::memset(spare, 0, pageSize);
    std::memset(kept, 0, pageSize);
    for (int at = 2; at < 2 + used;) {
        int size = entrySize(page + at);
        appendEntry(keyBit(page + at + 1, page[at], bit) ? spare : kept, page + at, size);
        at += size;
    }

    // The new page goes first: until the old one is rewritten nothing refers to it.
    if (!writePage(newPage, spare, atEnd)) return false;
    int oldPage = trie.page(leaf);
    if (!writePage(oldPage, kept, false)) {
        if (!atEnd) {
            std::memset(spare, 0, pageSize);
            putU16(spare + 2, nextFree);
            writePage(newPage, spare, false);
        }
        return false;
    }
    if (atEnd)
        ++pageCount;
    else
        freeHead = nextFree;
    inTrie[newPage] = 1;
    trie.split(leaf, bit, newPage);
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
    putU16(d.work + 2, d.freeHead);
    if (!d.writePage(page, d.work, false)) return false;
    d.freeHead = page;
    d.inTrie[page] = 0;
    d.trie.dropLeaf(leaf);
    return true;
}

Dbm::Iterator::Iterator(Dbm& dbm) : dbm_(dbm) {
    first();
}

void Dbm::Iterator::first() {
    failed_ = false;
    enterPage(0);
}

void Dbm::Iterator::enterPage(int page) {
    Impl& d = *dbm_.impl_;
    done_ = true;
    if (d.fd < 0) return;
    for (page_ = page; page_ < d.pageCount; ++page_) {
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
