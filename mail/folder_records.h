#pragma once
#include <cstdint>
#include <cstdio>

// The records of a folder file in the order its list shows them. A damaged record (a bad
// length, one running past the end, or one the caller finds unreadable) hides none of those
// after it: the walk goes on where a record starts again.
class FolderRecordWalk {
  public:
    FolderRecordWalk(std::FILE* in, int64_t size) : in_(in), size_(size) {}

    // The next whole record: its offset and length, the file positioned at its text. False
    // at the end of the file or when no record starts again after damage.
    bool next(int64_t& offset, int32_t& length);
    // The record last given is damaged: the walk looks for a record after its first byte.
    void damaged();
    // Where the first damage starts, or -1 while there has been none.
    int64_t firstDamage() const { return firstDamage_; }

  private:
    void noteDamage(int64_t at);

    std::FILE* in_;
    int64_t size_;
    int64_t offset_ = 0;
    int64_t last_ = -1;
    int64_t firstDamage_ = -1;
};
