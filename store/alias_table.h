#pragma once
#include <string>
#include <vector>

#include "foundation/owned_string.h"

// Alias name -> expansion in 97 buckets of singly linked chains; a new name is pushed at the
// head of its chain. The bucket is the name's two-byte hash key modulo 97.
class AliasTable {
  public:
    static constexpr int bucketCount = 97;
    AliasTable();
    ~AliasTable();
    AliasTable(const AliasTable&) = delete;
    AliasTable& operator=(const AliasTable&) = delete;

    void set(const char* name, const char* expansion);
    // Exact, case-sensitive; copies the expansion into result on success.
    bool lookup(const char* name, OwnedString& result) const;

    // The chain a name belongs to, and the names of a chain from its head (for inspection).
    static int bucketOf(const char* name);
    std::vector<std::string> chainNames(int bucket) const;

  private:
    struct Entry {
        Entry* next;
        OwnedString name;
        OwnedString expansion;
    };
    Entry* find(const char* name) const;
    Entry* buckets_[bucketCount];
};
