#pragma once
#include <cstddef>
#include <cstdint>

// Copies of a Dbm's pages held in memory, one record per page number in one reserved mapping,
// so that a look-up costs no system call and touches few cache lines: a 32-byte slot per page
// (a filter with one bit per entry's key, so that most absent keys go no further) and a record
// of entry tags followed by the 2048-byte page. Tags are made by the first look-up of a page,
// not by every store.
class DbmPageCopies {
  public:
    static constexpr int pageSize = 2048;

    explicit DbmPageCopies(int maxPages);
    ~DbmPageCopies();
    DbmPageCopies(const DbmPageCopies&) = delete;
    DbmPageCopies& operator=(const DbmPageCopies&) = delete;

    bool usable() const { return base_ != nullptr; }
    // The copy of page n, or null.
    unsigned char* find(int page) const {
        return slot(page).kept ? record(page) + tagBytes : nullptr;
    }
    // data is a sound page.
    void keep(int page, const unsigned char* data);
    void drop(int page) { slot(page).kept = 0; }
    // Drops every copy and gives the memory back.
    void clear();

    // A look-up in page n's copy: false when it cannot be answered here (no copy, or more
    // entries than tags), else found tells the outcome and value points into the copy.
    bool fetch(int page, const unsigned char* key, int keyLength, const unsigned char** value,
               int* valueLength, bool* found);

  private:
    static constexpr int tagCount = 64;
    static constexpr int tagBytes = tagCount * 4;
    static constexpr size_t recordSize = tagBytes + pageSize;
    static constexpr uint32_t noTags = 0xFFFFFFFF;
    static constexpr uint32_t tooMany = 0xFFFFFFFE;

    struct Slot {
        uint64_t filter[3];
        uint32_t tags; // entries with tags, noTags or tooMany
        uint32_t kept;
    };

    Slot& slot(int page) const { return reinterpret_cast<Slot*>(base_)[page]; }
    unsigned char* record(int page) const {
        return base_ + slotBytes_ + static_cast<size_t>(page) * recordSize;
    }
    void makeTags(int page);

    size_t slotBytes_;
    size_t bytes_;
    unsigned char* base_ = nullptr;
    int touched_ = 0; // pages below this may have been written
};
