/*
 * Keeps pointers to Objects in a block that grows, holding one reference per slot: add takes it,
 * detach and the destructor give it back. Callers count from lowerBound while slots count from 0,
 * and a lookup that finds nothing gives NOOBJECT. Iterators keep a caller's index and a reference
 * to the array, so the array must outlive them.
 */
#include "foundation/array.h"

#include <cstdlib>
#include <cstring>

Array::Array(int capacity, int lowerBound, int growthStep)
    : capacity_(capacity < 0 ? 0 : capacity), growthStep_(growthStep < 0 ? 0 : growthStep),
      lowerBound_(lowerBound), slots_(new Object*[capacity_ > 0 ? capacity_ : 1]) {}

Array::~Array() {
    for (int i = 0; i < count_; ++i)
        slots_[i]->release();
    delete[] slots_;
}

// With a step, the size goes to the next multiple: step 5 takes 7 to 10 and 10 to 15. Without one
// it grows by half, 4 to 6; the check for count_ + 1 covers an empty array, where half of nothing
// adds no room.
void Array::grow() {
    int grown;
    if (growthStep_ > 0)
        grown = count_ + growthStep_ - (count_ % growthStep_);
    else
        grown = count_ == 1 ? 2 : count_ + count_ / 2;
    if (grown < count_ + 1) grown = count_ + 1;
    Object** slots = new Object*[grown];
    if (count_ > 0) std::memcpy(slots, slots_, sizeof(Object*) * count_);
    delete[] slots_;
    slots_ = slots;
    capacity_ = grown;
}

void Array::add(Object& member) {
    member.addRef();
    if (count_ == capacity_) grow();
    slots_[count_++] = &member;
}

void Array::detach(const Object& key) {
    for (int i = 0; i < count_; ++i) {
        if (slots_[i]->matches(key)) {
            Object* member = slots_[i];
            // The gap is closed before the release, so the array no longer holds the pointer when
            // the member may go away. Only the first match is removed.
            std::memmove(slots_ + i, slots_ + i + 1, sizeof(Object*) * (count_ - i - 1));
            --count_;
            member->release();
            return;
        }
    }
}

Object& Array::findMember(const Object& key) const {
    for (int i = 0; i < count_; ++i)
        if (slots_[i]->matches(key)) return *slots_[i];
    return NOOBJECT;
}

void Array::forEach(ActionFunction action, void* argument) {
    // The action goes through each member's own forEach, which lets the member decide how to apply
    // it.
    for (int i = 0; i < count_; ++i)
        slots_[i]->forEach(action, argument);
}

Object& Array::at(int index) const {
    // With a lower bound of 1, index 1 is slot 0 and index 0 gives NOOBJECT.
    int slot = index - lowerBound_;
    if (slot < 0 || slot >= count_) return NOOBJECT;
    return *slots_[slot];
}

// qsort passes no context to its comparison, so the function travels through this variable; two
// sorts must not overlap, nor may a comparison start another.
static CompareFunction sortCompare;

static int compareSlots(const void* a, const void* b) {
    return sortCompare(*static_cast<Object* const*>(a), *static_cast<Object* const*>(b));
}

void Array::sort(CompareFunction compare) {
    if (count_ < 2) return;
    sortCompare = compare;
    std::qsort(slots_, count_, sizeof(Object*), compareSlots);
    sortCompare = nullptr;
}

Iterator* Array::makeIterator() const {
    return new ArrayIterator(*this);
}
Iterator* Array::makeIteratorAtLast() const {
    return new ArrayIterator(*this, true);
}

// For an empty array the last position is lowerBound - 1, which isValid refuses.
ArrayIterator::ArrayIterator(const Array& array, bool atLast)
    : array_(array), index_(atLast ? array.lowerBound() + array.count() - 1 : array.lowerBound()) {}

Object& ArrayIterator::previous() {
    --index_;
    return current();
}

Object& ArrayIterator::next() {
    // The index is not held at the ends, so stepping past one takes as many steps back to return.
    ++index_;
    return current();
}

Object& ArrayIterator::first() {
    index_ = array_.lowerBound();
    return current();
}

Object& ArrayIterator::last() {
    index_ = array_.lowerBound() + array_.count() - 1;
    return current();
}

bool ArrayIterator::isValid() const {
    return index_ >= array_.lowerBound() && index_ < array_.lowerBound() + array_.count();
}
