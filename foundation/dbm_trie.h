#pragma once
#include <cstdint>
#include <vector>

// The directory trie of a Dbm. Nodes live in one array and refer to each other by index; an
// inner node (word has innerFlag, low 15 bits its bit position) always has both children, a
// leaf has none and its word is its page number.
class DbmTrie {
  public:
    static constexpr unsigned innerFlag = 0x8000;

    void reset(int page);
    void clear();

    // The leaf a key descends to.
    int descend(const unsigned char* key, int length) const {
        const Node* nodes = nodes_.data();
        int i = root_;
        while (nodes[i].word & innerFlag)
            i = bitOf(key, length, nodes[i].word & 0x7FFF) ? nodes[i].right : nodes[i].left;
        return i;
    }

    int page(int leaf) const { return nodes_[leaf].word; }
    bool isRoot(int node) const { return node == root_; }

    // The leaf becomes an inner node for bit, over new leaves for the two pages.
    void split(int leaf, int bit, int leftPage, int rightPage);
    // Replaces the leaf's parent by the leaf's sibling.
    void dropLeaf(int leaf);

    // Builds the trie from its pre-order words. Every leaf must name a distinct page below
    // pageCount (marked in inTrie) and the words must make exactly one complete tree.
    bool load(const unsigned char* words, int count, int pageCount, uint8_t* inTrie);
    // Appends the pre-order words, little-endian.
    void save(std::vector<unsigned char>& out) const;

    // Bit position b of a key is bit b mod 8 of byte b div 8; bits past its end read as 0.
    static int bitOf(const unsigned char* key, int length, int position) {
        int byte = position >> 3;
        return byte < length ? (key[byte] >> (position & 7)) & 1 : 0;
    }

  private:
    struct Node {
        uint16_t word;
        int left;
        int right;
        int parent;
    };

    int newNode(int parent, int word);

    std::vector<Node> nodes_;
    std::vector<int> freeNodes_;
    int root_ = -1;
};
