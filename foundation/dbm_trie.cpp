/*
 * Edits the trie that leads from key bits to page numbers, and converts it to and from a flat run
 * of words. Nodes sit in one array and refer to each other by index; split and dropLeaf rewire one
 * place in the tree, and newInner reuses the slots dropLeaf frees. save and load both take side 0
 * before side 1, so their orders must change together.
 */
#include "foundation/dbm_trie.h"

void DbmTrie::reset(int page) {
    clear();
    root_ = static_cast<uint16_t>(leafFlag | page);
}

void DbmTrie::clear() {
    inner_.clear();
    freeInner_.clear();
    root_ = leafFlag;
}

int DbmTrie::newInner(int bit, int parent) {
    Inner node{static_cast<uint16_t>(bit), static_cast<uint16_t>(parent), {0, 0}};
    if (!freeInner_.empty()) {
        int i = freeInner_.back();
        freeInner_.pop_back();
        inner_[i] = node;
        return i;
    }
    inner_.push_back(node);
    return static_cast<int>(inner_.size()) - 1;
}

void DbmTrie::split(int leaf, int bit, int leftPage, int rightPage) {
    int parent = leaf == rootLeaf ? noParent : leaf >> 1;
    // newInner may move inner_, so the node is reached by its index from here on.
    int node = newInner(bit, parent);
    inner_[node].child[0] = static_cast<uint16_t>(leafFlag | leftPage);
    inner_[node].child[1] = static_cast<uint16_t>(leafFlag | rightPage);
    setRef(leaf, static_cast<uint16_t>(node));
}

// The leaf must not be rootLeaf, which has no parent. Leaf 7 is side 1 of node 3, so child 0 of
// node 3 moves up; if node 3 is child 1 of node 1, it lands at place 3.
void DbmTrie::dropLeaf(int leaf) {
    int parent = leaf >> 1;
    uint16_t sibling = inner_[parent].child[1 - (leaf & 1)];
    int grand = inner_[parent].parent;
    int place = rootLeaf;
    if (grand != noParent) place = grand * 2 + (inner_[grand].child[1] == parent ? 1 : 0);
    setRef(place, sibling);
    if (!(sibling & leafFlag)) inner_[sibling].parent = static_cast<uint16_t>(grand);
    freeInner_.push_back(static_cast<uint16_t>(parent));
}

bool DbmTrie::load(const unsigned char* words, int count, int pageCount, uint8_t* inTrie) {
    clear();
    // Leaves still to come: where each hangs.
    std::vector<int> awaiting{rootLeaf};
    for (int i = 0; i < count; ++i) {
        if (awaiting.empty()) return false;
        int place = awaiting.back();
        awaiting.pop_back();
        int word = words[2 * i] | words[2 * i + 1] << 8;
        if (word & 0x8000) {
            if (static_cast<int>(inner_.size()) >= maxInner) return false;
            int node = newInner(word & 0x7FFF, place == rootLeaf ? noParent : place >> 1);
            setRef(place, static_cast<uint16_t>(node));
            // Side 1 is pushed first so that side 0 is popped first: the words 0x8005, 2, 7 make a
            // root for bit 5 with page 2 on side 0 and page 7 on side 1.
            awaiting.push_back(node * 2 + 1);
            awaiting.push_back(node * 2);
            continue;
        }
        if (word >= pageCount || inTrie[word]) return false;
        inTrie[word] = 1;
        setRef(place, static_cast<uint16_t>(leafFlag | word));
    }
    // A place still waiting means the words ran out early. After a false result the trie is partly
    // built and needs reset or clear before use.
    return awaiting.empty();
}

void DbmTrie::save(std::vector<unsigned char>& out) const {
    std::vector<uint16_t> pending{root_};
    while (!pending.empty()) {
        uint16_t ref = pending.back();
        pending.pop_back();
        uint16_t word = ref & leafFlag ? ref & pageMask : 0x8000 | inner_[ref].bit;
        out.push_back(static_cast<unsigned char>(word));
        out.push_back(static_cast<unsigned char>(word >> 8));
        if (!(ref & leafFlag)) {
            pending.push_back(inner_[ref].child[1]);
            pending.push_back(inner_[ref].child[0]);
        }
    }
}
