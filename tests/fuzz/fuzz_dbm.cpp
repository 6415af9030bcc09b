// Input: a .dir image, a .pag image and a list of operations. With an empty .dir image the
// database is created fresh instead and every result is checked against a map.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include "foundation/dbm.h"

namespace {

// Decodes the fuzz input from front to back. Once it runs out, numbers read as zero and strings
// come out short, so every input decodes to something.
class Input {
  public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool empty() const { return at_ >= size_; }
    uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    int u16() { return byte() | byte() << 8; }
    std::string bytes(size_t n) {
        // at_ never passes size_, so the subtraction cannot wrap, and a request for too much
        // yields what is left.
        n = n < size_ - at_ ? n : size_ - at_;
        std::string s(reinterpret_cast<const char*>(data_ + at_), n);
        at_ += n;
        return s;
    }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// A directory of its own, memory-backed when possible since every close syncs its files.
class WorkDir {
  public:
    WorkDir() {
        // mkdtemp writes the chosen name into its argument, so the patterns are writable arrays;
        // dir_ keeps a copy.
        char shm[] = "/dev/shm/kelp-fuzz-dbm-XXXXXX";
        char tmp[] = "/tmp/kelp-fuzz-dbm-XXXXXX";
        const char* made = ::mkdtemp(shm);
        if (!made) made = ::mkdtemp(tmp);
        if (!made) std::abort();
        dir_ = made;
        base_ = dir_ + "/db";
    }
    ~WorkDir() {
        ::unlink((base_ + ".dir").c_str());
        ::unlink((base_ + ".pag").c_str());
        ::rmdir(dir_.c_str());
    }
    const std::string& base() const { return base_; }

  private:
    std::string dir_;
    std::string base_;
};

const std::string& baseName() {
    // Made at the first call and kept until normal exit, so successive inputs reuse the same two
    // paths.
    static const WorkDir dir;
    return dir.base();
}

void writeFile(const std::string& path, const std::string& bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) std::abort();
    if (!bytes.empty() && ::write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size()))
        std::abort();
    ::close(fd);
}

void check(bool condition) {
    if (!condition) __builtin_trap();
}

// The fresh database must agree with the model; keys whose store failed may be in either state.
struct Model {
    // Set only for a freshly created database. The contents of a loaded image are not known
    // beforehand, so there only lengths, size limits and the end of a walk are checked.
    bool active = false;
    std::map<std::string, std::string> entries;
    // A key is in at most one of entries and unknown.
    std::set<std::string> unknown;
};

std::string readFile(const std::string& path) {
    std::string bytes;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // A file that cannot be opened reads as empty, which for .dir then fails the size check in
    // checkPageAccounting.
    if (fd < 0) return bytes;
    char buffer[65536];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, static_cast<size_t>(n));
    ::close(fd);
    return bytes;
}

int u16At(const std::string& bytes, size_t at) {
    // The unsigned casts keep bytes above 0x7F from being sign-extended into the result.
    return static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8;
}

// After a clean close every page is named by one trie leaf or sits once on the free list.
void checkPageAccounting(const std::string& base) {
    std::string dir = readFile(base + ".dir");
    std::string pag = readFile(base + ".pag");
    // Six bytes are the least: the page count, the head of the free list and one trie word.
    check(dir.size() >= 6 && dir.size() % 2 == 0);
    size_t pageCount = static_cast<size_t>(u16At(dir, 0));
    check(pag.size() >= pageCount * 2048);
    std::vector<int> owner(pageCount, 0);
    // Counts the subtrees still to be read. A leaf uses up one; a word with the top bit set uses
    // up one and adds two. The words 0x8000, 0, 1 take it from 1 to 2, 1 and 0, which is a
    // complete trie.
    int pending = 1;
    for (size_t at = 4; at < dir.size(); at += 2) {
        check(pending > 0);
        int word = u16At(dir, at);
        --pending;
        if (word & 0x8000) {
            pending += 2;
        } else {
            check(static_cast<size_t>(word) < pageCount && owner[static_cast<size_t>(word)]++ == 0);
        }
    }
    check(pending == 0);
    // A free page starts with a zero word followed by the number of the next one, and 0xFFFF ends
    // the list. A cycle would reach a page already counted in owner and trap, so the loop ends.
    for (size_t page = static_cast<size_t>(u16At(dir, 2)); page != 0xFFFF;) {
        check(page < pageCount && owner[page]++ == 0 && u16At(pag, page * 2048) == 0);
        page = static_cast<size_t>(u16At(pag, page * 2048 + 2));
    }
    // Catches pages that neither the trie nor the free list reached.
    for (int n : owner)
        check(n == 1);
}

std::string makeKey(Input& in) {
    // For example, 0xD5 gives 85 * 3 = 255 bytes, the longest key allowed, and 0xD6 gives 258,
    // which a store must refuse. Short keys have 0 to 8 bytes.
    int shape = in.byte();
    if (shape & 0x80) // long keys reach the 255-byte limit and beyond
        return std::string(static_cast<size_t>(shape & 0x7F) * 3, static_cast<char>(in.byte()));
    return in.bytes(static_cast<size_t>(shape % 9));
}

std::string makeValue(Input& in) {
    // The longest value is 127 * 2 + 1 = 255 bytes, just within the limit.
    int shape = in.byte();
    if (shape & 0x80) // long values split pages quickly
        return std::string(static_cast<size_t>(shape & 0x7F) * 2 + 1, static_cast<char>(in.byte()));
    return in.bytes(static_cast<size_t>(shape % 6));
}

// Walks the database and, when asked, removes each entry while the iterator stands on it. The step
// limit turns an endless walk into a trap.
void iterate(Dbm& dbm, Model& model, bool removing) {
    Dbm::Iterator it(dbm);
    std::map<std::string, std::string> seen;
    int steps = 0;
    for (; !it.atEnd() && steps < 100000; it.next(), ++steps) {
        check(it.keyLength() >= 0 && it.keyLength() <= 255);
        check(it.valueLength() >= 0 && it.valueLength() <= 255);
        // Copied out because the key is still needed after remove has changed the database.
        std::string key(reinterpret_cast<const char*>(it.key()), it.keyLength());
        std::string value(reinterpret_cast<const char*>(it.value()), it.valueLength());
        if (model.active) {
            check(seen.emplace(key, value).second);
            if (!model.unknown.count(key)) {
                auto found = model.entries.find(key);
                check(found != model.entries.end() && found->second == value);
            }
        }
        if (removing) {
            bool removed = dbm.remove(key.data(), static_cast<int>(key.size()));
            if (model.active) {
                check(removed || model.unknown.count(key));
                model.entries.erase(key);
                model.unknown.erase(key);
            }
        }
    }
    check(steps < 100000);
    // Only a walk that removes nothing must reach every entry of the model.
    if (model.active && !removing) {
        check(!it.failed());
        for (const auto& [key, value] : model.entries)
            check(seen.count(key) == 1);
    }
}

void storeOne(Dbm& dbm, Model& model, const std::string& key, const std::string& value) {
    bool stored = dbm.store(key.data(), static_cast<int>(key.size()), value.data(),
                            static_cast<int>(value.size()));
    if (key.size() > 255 || value.size() > 255) check(!stored);
    if (model.active && stored) {
        model.entries[key] = value;
        model.unknown.erase(key);
    } else if (model.active && model.entries.count(key) && key.size() <= 255 &&
               value.size() <= 255) {
        model.entries.erase(key);
        model.unknown.insert(key);
    }
}

void removeOne(Dbm& dbm, Model& model, const std::string& key) {
    bool removed = dbm.remove(key.data(), static_cast<int>(key.size()));
    // The erase inside the check updates the model too: it returns 1 only if the key was there,
    // and remove must report the same.
    if (model.active && !model.unknown.count(key))
        check(removed == (model.entries.erase(key) == 1));
    if (model.active && removed) model.unknown.erase(key);
}

} // namespace

// The input holds a length and bytes for .dir, a layout byte, a length and bytes for .pag, then
// operations until it runs out.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    const std::string& base = baseName();
    std::string dir = in.bytes(static_cast<size_t>(in.u16() % 1024));
    // With the top bit clear, the low three bits set the page count: 3 makes .pag exactly 6144
    // bytes, cut or filled with zeros.
    int layout = in.byte();
    std::string pag = in.bytes(static_cast<size_t>(in.u16() % 4096));
    // Most images are padded to whole pages so that opening gets past the size check.
    if (!(layout & 0x80)) pag.resize(static_cast<size_t>(layout % 8) * 2048, '\0');

    Model model;
    Dbm dbm;
    if (dir.empty()) {
        ::unlink((base + ".dir").c_str());
        check(dbm.create(base.c_str()));
        model.active = true;
    } else {
        writeFile(base + ".dir", dir);
        writeFile(base + ".pag", pag);
        // Refusing an arbitrary image is a valid outcome.
        if (!dbm.open(base.c_str())) return 0;
    }

    while (!in.empty()) {
        // Each pass consumes at least this byte, so the loop ends.
        int op = in.byte() % 10;
        switch (op) {
        case 0:
        case 1: {
            // Made in its own statement because the order in which arguments are evaluated is
            // unspecified, and both helpers consume input.
            std::string key = makeKey(in);
            storeOne(dbm, model, key, makeValue(in));
            break;
        }
        case 2: {
            std::string key = makeKey(in);
            const void* value = nullptr;
            int length = -1;
            bool found = dbm.fetch(key.data(), static_cast<int>(key.size()), &value, &length);
            if (found) {
                check(length >= 0 && length <= 255);
                std::string copy(static_cast<const char*>(value), static_cast<size_t>(length));
                if (model.active && !model.unknown.count(key))
                    check(model.entries.count(key) && model.entries[key] == copy);
            } else if (model.active) {
                // Unknown keys are not in entries, so a miss is accepted for them.
                check(!model.entries.count(key));
            }
            break;
        }
        case 3:
            removeOne(dbm, model, makeKey(in));
            break;
        case 4:
            iterate(dbm, model, false);
            break;
        case 5:
            iterate(dbm, model, true);
            break;
        case 6: {
            // Closing and reopening makes later operations work from what reached the files. A
            // fresh database must survive this; a loaded image may fail to reopen, which ends the
            // run.
            bool closed = dbm.close();
            if (model.active) {
                check(closed);
                checkPageAccounting(base);
            }
            if (!dbm.open(base.c_str())) {
                check(!model.active);
                return 0;
            }
            break;
        }
        case 7:
        case 8: {
            // Many keys at once make databases of many pages reachable from short inputs.
            bool storing = op == 7;
            int count = in.byte() % 128;
            char seed = static_cast<char>(in.byte());
            size_t valueLength = in.byte() % 64;
            for (int i = 0; i < count; ++i) {
                // 7919 shares no factor with 1000, so up to 127 keys are distinct and scattered:
                // 0, 919, 838 and so on. Operation 8 with the same seed and count removes what
                // operation 7 stored.
                std::string key = std::string(1, seed) + std::to_string(i * 7919 % 1000);
                if (storing)
                    storeOne(dbm, model, key, std::string(valueLength, static_cast<char>(i)));
                else
                    removeOne(dbm, model, key);
            }
            break;
        }
        default:
            break;
        }
    }
    bool closed = dbm.close();
    if (model.active) {
        check(closed);
        checkPageAccounting(base);
    }
    return 0;
}
