#pragma once
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

// The directory trie of a Dbm, held as its inner nodes only, eight bytes each, so that a descent
// stays in few cache lines: each names its bit position, its parent and its two children, a
// child being either another inner node or (with leafFlag) a leaf's page number. An inner node
// always has both children. A leaf is known by where it hangs: its parent's index times two
// plus its side, or rootLeaf when the whole trie is one leaf.
class DbmTrie {
  public:
    static constexpr int rootLeaf = -1;

    void reset(int page);
    void clear();

    // The leaf a key descends to. The key's first sixteen bytes are held in registers, so that
    // most bit tests cost no load on the path from one node to the next.
    int descend(const unsigned char* key, int length) const {
        const Inner* inner = inner_.data();
        uint64_t low = loadWord(key, length);
        uint64_t high = length > 8 ? loadWord(key + 8, length - 8) : 0;
        uint16_t ref = root_;
        int leaf = rootLeaf;
        while (!(ref & leafFlag)) {
            const Inner& node = inner[ref];
            int position = node.bit;
            uint64_t side;
            if (position < 128) {
                // Selected by masks, not branches: a side is as likely one way as the other.
                uint64_t pick = 0 - static_cast<uint64_t>(position >> 6);
                side = (low ^ ((low ^ high) & pick)) >> (position & 63) & 1;
            } else {
                side = static_cast<uint64_t>(bitOf(key, length, position));
            }
            leaf = ref * 2 + static_cast<int>(side);
            auto mask = static_cast<uint16_t>(0 - side);
            ref = static_cast<uint16_t>(node.child[0] ^ ((node.child[0] ^ node.child[1]) & mask));
        }
        return leaf;
    }

    int page(int leaf) const { return refAt(leaf) & pageMask; }
    bool isRoot(int leaf) const { return leaf == rootLeaf; }

    // The leaf becomes an inner node for bit, over new leaves for the two pages.
    void split(int leaf, int bit, int leftPage, int rightPage);
    // Replaces the leaf's parent by the leaf's sibling.
    void dropLeaf(int leaf);

    // Builds the trie from its pre-order words (bit 15 set for an inner node). Every leaf must
    // name a distinct page below pageCount (marked in inTrie) and the words must make exactly
    // one complete tree.
    bool load(const unsigned char* words, int count, int pageCount, uint8_t* inTrie);
    // Appends the pre-order words, little-endian.
    void save(std::vector<unsigned char>& out) const;

    // Bit position b of a key is bit b mod 8 of byte b div 8; bits past its end read as 0.
    static int bitOf(const unsigned char* key, int length, int position) {
        int byte = position >> 3;
        return byte < length ? (key[byte] >> (position & 7)) & 1 : 0;
    }

  private:
    // Up to eight bytes as a little-endian word, zero past the end.
    static uint64_t loadWord(const unsigned char* bytes, int length) {
        uint64_t word = 0;
        if (std::endian::native == std::endian::little && length >= 8) {
            std::memcpy(&word, bytes, 8);
            return word;
        }
        for (int i = 0; i < 8 && i < length; ++i)
            word |= static_cast<uint64_t>(bytes[i]) << (8 * i);
        return word;
    }

    static constexpr uint16_t leafFlag = 0x8000;
    static constexpr uint16_t pageMask = 0x7FFF;
    static constexpr uint16_t noParent = 0xFFFF;
    static constexpr int maxInner = 0x7FFF;

    struct Inner {
        uint16_t bit;
        uint16_t parent;
        uint16_t child[2];
    };

    uint16_t refAt(int leaf) const {
        return leaf == rootLeaf ? root_ : inner_[leaf >> 1].child[leaf & 1];
    }
    void setRef(int leaf, uint16_t ref) {
        if (leaf == rootLeaf)
            root_ = ref;
        else
            inner_[leaf >> 1].child[leaf & 1] = ref;
    }
    int newInner(int bit, int parent);

    std::vector<Inner> inner_;
    std::vector<uint16_t> freeInner_;
    uint16_t root_ = leafFlag;
};
