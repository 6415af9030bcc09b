#include "foundation/dbm_trie.h"

void DbmTrie::reset(int page) {
    nodes_.assign(1, Node{static_cast<uint16_t>(page), -1, -1, -1});
    freeNodes_.clear();
    root_ = 0;
}

void DbmTrie::clear() {
    nodes_.clear();
    freeNodes_.clear();
    root_ = -1;
}

void DbmTrie::split(int leaf, int bit, int leftPage, int rightPage) {
    int left = newNode(leaf, leftPage);
    int right = newNode(leaf, rightPage);
    Node& node = nodes_[leaf];
    node.word = static_cast<uint16_t>(innerFlag | bit);
    node.left = left;
    node.right = right;
}

void DbmTrie::dropLeaf(int leaf) {
    int parent = nodes_[leaf].parent;
    int sibling = nodes_[parent].left == leaf ? nodes_[parent].right : nodes_[parent].left;
    int grand = nodes_[parent].parent;
    nodes_[sibling].parent = grand;
    if (grand < 0)
        root_ = sibling;
    else if (nodes_[grand].left == parent)
        nodes_[grand].left = sibling;
    else
        nodes_[grand].right = sibling;
    freeNodes_.push_back(leaf);
    freeNodes_.push_back(parent);
}

bool DbmTrie::load(const unsigned char* words, int count, int pageCount, uint8_t* inTrie) {
    clear();
    nodes_.reserve(count);
    std::vector<int> awaitingRight;
    int parent = -1;
    bool right = false;
    for (int i = 0; i < count; ++i) {
        int word = words[2 * i] | words[2 * i + 1] << 8;
        int node = newNode(parent, word);
        if (parent < 0)
            root_ = node;
        else if (right)
            nodes_[parent].right = node;
        else
            nodes_[parent].left = node;
        if (word & innerFlag) {
            awaitingRight.push_back(node);
            parent = node;
            right = false;
            continue;
        }
        if (word >= pageCount || inTrie[word]) return false;
        inTrie[word] = 1;
        if (awaitingRight.empty()) return i + 1 == count;
        parent = awaitingRight.back();
        awaitingRight.pop_back();
        right = true;
    }
    return false;
}

void DbmTrie::save(std::vector<unsigned char>& out) const {
    std::vector<int> pending{root_};
    while (!pending.empty()) {
        const Node& node = nodes_[pending.back()];
        pending.pop_back();
        out.push_back(static_cast<unsigned char>(node.word));
        out.push_back(static_cast<unsigned char>(node.word >> 8));
        if (node.word & innerFlag) {
            pending.push_back(node.right);
            pending.push_back(node.left);
        }
    }
}

int DbmTrie::newNode(int parent, int word) {
    Node node{static_cast<uint16_t>(word), -1, -1, parent};
    if (!freeNodes_.empty()) {
        int i = freeNodes_.back();
        freeNodes_.pop_back();
        nodes_[i] = node;
        return i;
    }
    nodes_.push_back(node);
    return static_cast<int>(nodes_.size()) - 1;
}
