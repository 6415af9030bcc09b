#pragma once
#include "foundation/object.h"

class Iterator;

// Holds references to Objects; every slot owns one reference.
class Container : public Object {
  public:
    Object& firstThat(TestFunction test, void* argument) override;
    void forEach(ActionFunction action, void* argument) override;

    virtual void add(Object& member) = 0;
    // Removes and releases the first member matching the key; nothing if none does.
    virtual void detach(const Object& key) = 0;
    virtual int count() const = 0;
    // Heap iterator on the first member; the caller deletes it.
    virtual Iterator* makeIterator() const = 0;
    virtual Object& findMember(const Object& key) const = 0;
    virtual bool hasMember(const Object& key) const { return !isNull(findMember(key)); }
};

// Walks a container; never outlives it and holds no references.
class Iterator {
  public:
    virtual ~Iterator() = default;
    virtual Object& current() const = 0;
    virtual Object& previous() = 0;
    virtual Object& next() = 0;
    virtual Object& first() = 0;
    virtual Object& last() = 0;
    virtual bool isValid() const = 0;
};
