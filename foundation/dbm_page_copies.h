#pragma once
#include <cstddef>
#include <cstdint>

// Copies of a Dbm's pages held in memory in one reserved mapping, so that a look-up costs no
// system call and few cache misses. Each page number has a head of three cache lines in a dense
// array: the first says whether the page is kept and holds a one-byte tag per entry, so that
// most absent keys are answered from that line alone; the other two give each entry's offset.
// The 2048-byte copies follow in an array of their own, each within one page of memory. A
// look-up asks for the offsets and for the copy's mapping as it reads the tags, so that a hit
// waits for two misses in a row, the tags and then the entry. Tags are made by the first
// look-up of a page, not by every store.
class DbmPageCopies {
  public:
    static constexpr int pageSize = 2048;

    explicit DbmPageCopies(int maxPages);
    ~DbmPageCopies();
    DbmPageCopies(const DbmPageCopies&) = delete;
    DbmPageCopies& operator=(const DbmPageCopies&) = delete;

    bool usable() const { return base_ != nullptr; }
    // The copy of page n, or null.
    unsigned char* find(int page) const { return head(page).kept ? copy(page) : nullptr; }
    // data is a sound page.
    void keep(int page, const unsigned char* data);
    void drop(int page) { head(page).kept = 0; }
    // Drops every copy and gives the memory back.
    void clear();

    // A look-up in page n's copy: false when it cannot be answered here (no copy, or more
    // entries than tags), else found tells the outcome and value points into the copy.
    bool fetch(int page, const unsigned char* key, int keyLength, const unsigned char** value,
               int* valueLength, bool* found);

  private:
    static constexpr int maxTags = 62;
    static constexpr uint8_t noTags = 0xFF;
    static constexpr uint8_t tooMany = 0xFE;

    // While kept, count is noTags, tooMany, or the copy's number of entries, tag[i] and
    // offset[i] then describing its i-th entry. The tags fill the rest of the first line.
    struct alignas(64) Head {
        uint8_t kept;
        uint8_t count;
        uint8_t tag[maxTags];
        uint16_t offset[maxTags];
    };
    static_assert(sizeof(Head) == 192);

    Head& head(int page) const { return reinterpret_cast<Head*>(base_)[page]; }
    unsigned char* copy(int page) const {
        return base_ + headBytes_ + static_cast<size_t>(page) * pageSize;
    }
    static void makeTags(Head& head, const unsigned char* data);
    static uint64_t tagMatches(const Head& head, uint8_t tag);

    size_t headBytes_;
    size_t bytes_;
    unsigned char* base_ = nullptr;
    int touched_ = 0; // pages below this may have been written
};
