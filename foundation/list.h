#pragma once
#include "foundation/container.h"

// A doubly linked ring with one embedded sentinel node whose member is NOOBJECT;
// an empty list's sentinel points at itself both ways.
class List : public Container {
  public:
    List();
    ~List() override;
    KELP_OBJECT_TYPE(List)

    void add(Object& member) override;
    void detach(const Object& key) override;
    int count() const override { return count_; }
    Iterator* makeIterator() const override;
    Iterator* makeIteratorAtLast() const;
    Object& findMember(const Object& key) const override;

  private:
    friend class ListIterator;
    struct Node {
        Node* next;
        Node* previous;
        Object* member;
    };
    Node* linkBefore(Node* position, Object& member);
    void unlink(Node* node);
    mutable Node sentinel_;
    int count_ = 0;
};

class ListIterator : public Iterator {
  public:
    explicit ListIterator(const List& list, bool atLast = false);
    Object& current() const override { return *node_->member; }
    Object& previous() override;
    Object& next() override;
    Object& first() override;
    Object& last() override;
    bool isValid() const override { return node_ != &list_.sentinel_; }

    // Links a new member in front of the current node (at the end when on the sentinel).
    void insertBefore(Object& member);
    // Unlinks the current member and moves to the node that followed it.
    void removeCurrent();

  private:
    List& list_;
    List::Node* node_;
};
