#pragma once
#include "foundation/container.h"

using CompareFunction = int (*)(const Object* a, const Object* b);

// A vector of member pointers in slots 0 .. count-1, in insertion order.
// Counts are held wider than 16 bits: a large group lists more rows than that.
class Array : public Container {
  public:
    explicit Array(int capacity = 2, int lowerBound = 0, int growthStep = 0);
    ~Array() override;
    KELP_OBJECT_TYPE(Array)

    void add(Object& member) override;
    void detach(const Object& key) override;
    int count() const override { return count_; }
    Iterator* makeIterator() const override;
    Iterator* makeIteratorAtLast() const;
    Object& findMember(const Object& key) const override;
    void forEach(ActionFunction action, void* argument) override;

    // Unstable in-place sort (qsort); sorts do not nest.
    void sort(CompareFunction compare);

    Object& at(int index) const; // NOOBJECT outside lowerBound .. lowerBound+count-1
    int capacity() const { return capacity_; }
    int lowerBound() const { return lowerBound_; }

  private:
    void grow();
    int capacity_;
    int count_ = 0;
    int growthStep_;
    int lowerBound_;
    Object** slots_;
};

class ArrayIterator : public Iterator {
  public:
    explicit ArrayIterator(const Array& array, bool atLast = false);
    Object& current() const override { return array_.at(index_); }
    Object& previous() override;
    Object& next() override;
    Object& first() override;
    Object& last() override;
    bool isValid() const override;
    int index() const { return index_; }

  private:
    const Array& array_;
    int index_;
};
