#pragma once
#include <cstddef>
#include <cstdint>

// Copies of a Dbm's pages held in memory in one reserved mapping, so that a look-up costs no
// system call and few cache misses. Each page number has a tag line in a dense array (whether
// the page is kept and a one-byte tag per entry: most absent keys are answered from it, and the
// array is small enough to stay mapped in the TLB) and a record elsewhere: the offsets of the
// entries in two lines, then the 2048-byte page. A look-up asks for the offsets as it reads the
// tags, so that a hit waits for two misses in a row, the tags and then the entry. Tags are made
// by the first look-up of a page, not by every store.
class DbmPageCopies {
  public:
    static constexpr int pageSize = 2048;

    explicit DbmPageCopies(int maxPages);
    ~DbmPageCopies();
    DbmPageCopies(const DbmPageCopies&) = delete;
    DbmPageCopies& operator=(const DbmPageCopies&) = delete;

    bool usable() const { return base_ != nullptr; }
    // The copy of page n, or null.
    unsigned char* find(int page) const { return tags(page).kept ? copy(page) : nullptr; }
    // data is a sound page.
    void keep(int page, const unsigned char* data);
    void drop(int page) { tags(page).kept = 0; }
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

    // While kept, count is noTags, tooMany, or the copy's number of entries, tag[i] and the
    // record's offset[i] then describing its i-th entry.
    struct alignas(64) Tags {
        uint8_t kept;
        uint8_t count;
        uint8_t tag[maxTags];
    };
    static constexpr size_t offsetBytes = 128;
    static constexpr size_t recordSize = offsetBytes + pageSize;
    static_assert(sizeof(Tags) == 64 && 2 * maxTags <= offsetBytes && recordSize % 64 == 0);

    Tags& tags(int page) const { return reinterpret_cast<Tags*>(base_)[page]; }
    unsigned char* record(int page) const {
        return base_ + tagBytes_ + static_cast<size_t>(page) * recordSize;
    }
    uint16_t* offsets(int page) const { return reinterpret_cast<uint16_t*>(record(page)); }
    unsigned char* copy(int page) const { return record(page) + offsetBytes; }
    static void makeTags(Tags& tags, uint16_t* offsets, const unsigned char* data);
    static uint64_t tagMatches(const Tags& tags, uint8_t tag);

    size_t tagBytes_;
    size_t bytes_;
    unsigned char* base_ = nullptr;
    int touched_ = 0; // pages below this may have been written
};
