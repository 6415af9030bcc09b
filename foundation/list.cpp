/*
 * Keeps members in a ring closed by a sentinel, and walks and edits it through an iterator.
 * Insertions go through linkBefore, which takes a reference on the member; unlink and the
 * destructor give it back. The sentinel stands both before the first node and after the last, so
 * links are not null and neither end needs a case of its own.
 */
#include "foundation/list.h"

List::List() : sentinel_{&sentinel_, &sentinel_, &NOOBJECT} {}

List::~List() {
    Node* node = sentinel_.next;
    while (node != &sentinel_) {
        Node* following = node->next;
        node->member->release();
        delete node;
        node = following;
    }
}

List::Node* List::linkBefore(Node* position, Object& member) {
    member.addRef();
    Node* node = new Node{position, position->previous, &member};
    // position->previous still names the old neighbour here, so this must come before the next
    // line overwrites it.
    position->previous->next = node;
    position->previous = node;
    ++count_;
    return node;
}

void List::unlink(Node* node) {
    node->previous->next = node->next;
    node->next->previous = node->previous;
    --count_;
    Object* member = node->member;
    delete node;
    // Released last, so that whatever the release sets off finds the ring and the count whole.
    member->release();
}

void List::add(Object& member) {
    linkBefore(&sentinel_, member);
}

// Only the first match goes; later duplicates stay, and an unmatched key changes nothing.
void List::detach(const Object& key) {
    for (Node* node = sentinel_.next; node != &sentinel_; node = node->next) {
        if (node->member->matches(key)) {
            unlink(node);
            return;
        }
    }
}

Object& List::findMember(const Object& key) const {
    for (Node* node = sentinel_.next; node != &sentinel_; node = node->next)
        if (node->member->matches(key)) return *node->member;
    return NOOBJECT;
}

Iterator* List::makeIterator() const {
    return new ListIterator(*this);
}
Iterator* List::makeIteratorAtLast() const {
    return new ListIterator(*this, true);
}

// The cast lets insertBefore and removeCurrent edit a list passed as const. On an empty list both
// starting points are the sentinel, so isValid is false at once.
ListIterator::ListIterator(const List& list, bool atLast)
    : list_(const_cast<List&>(list)),
      node_(atLast ? list.sentinel_.previous : list.sentinel_.next) {}

// From the sentinel this wraps round to the last member.
Object& ListIterator::previous() {
    node_ = node_->previous;
    return current();
}

Object& ListIterator::next() {
    node_ = node_->next;
    return current();
}

Object& ListIterator::first() {
    node_ = list_.sentinel_.next;
    return current();
}

Object& ListIterator::last() {
    node_ = list_.sentinel_.previous;
    return current();
}

void ListIterator::insertBefore(Object& member) {
    list_.linkBefore(node_, member);
}

void ListIterator::removeCurrent() {
    if (!isValid()) return;
    // Read before unlink deletes the node. No other iterator may be standing on it. After the last
    // member is removed, this one rests on the sentinel.
    List::Node* following = node_->next;
    list_.unlink(node_);
    node_ = following;
}
