#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string_view>

#include "foundation/shared_string.h"
#include "foundation/flat_index.h"

// The subjects or author names of one index file, by the index at which each was first written.
// Every text appears at most once, so looking an equal text up by hash finds the same element a
// walk over the table would.
class SharedTextTable {
  public:
    static constexpr size_t initialCapacity = 750;
    explicit SharedTextTable(size_t capacity = initialCapacity);
    SharedTextTable(const SharedTextTable&) = delete;
    SharedTextTable& operator=(const SharedTextTable&) = delete;

    // The element equal to the text, appended first when there is none.
    const SharedString& intern(std::string_view text);
    // Starts loading what interning the text will look at first.
    void prefetchIntern(std::string_view text) const {
        positions_.prefetch(hashBytes(text.data(), text.size()));
    }
    // The element at the index; the empty string beyond the table.
    const SharedString& at(uint64_t index) const;
    // Starts loading the element at the index (not what it points to).
    void prefetchElement(uint64_t index) const {
        if (index < elements_.size()) prefetchAddress(&elements_[index]);
    }
    size_t count() const { return elements_.size(); }
    size_t capacity() const { return capacity_; }

  private:
    // Elements never move once added: moving a shared string would touch its block.
    std::deque<SharedString> elements_;
    size_t capacity_; // the growth the file format's writers assume; storage grows in chunks
    // Positions of the elements by the hashes of their texts.
    FlatIndex positions_;
};
