/*
 * Each entry is allocated by set and stays until the destructor walks the chains and frees it.
 * Updates and lookups share find, which searches only the chain bucketOf picks, so a name has at
 * most one entry, and setting it again replaces its expansion in place.
 */
#include "store/alias_table.h"

#include <cstring>

AliasTable::AliasTable() {
    for (Entry*& head : buckets_)
        head = nullptr;
}

AliasTable::~AliasTable() {
    for (Entry* entry : buckets_) {
        while (entry) {
            Entry* next = entry->next;
            delete entry;
            entry = next;
        }
    }
}

int AliasTable::bucketOf(const char* name) {
    return OwnedString(name).hashKey() % bucketCount;
}

AliasTable::Entry* AliasTable::find(const char* name) const {
    for (Entry* entry = buckets_[bucketOf(name)]; entry; entry = entry->next)
        if (std::strcmp(entry->name.text(), name) == 0) return entry;
    return nullptr;
}

void AliasTable::set(const char* name, const char* expansion) {
    if (Entry* entry = find(name)) {
        entry->expansion = expansion;
        return;
    }
    Entry*& head = buckets_[bucketOf(name)];
    // The new entry takes the old head as its next before head is overwritten; a null head ends
    // the chain.
    head = new Entry{head, name, expansion};
}

bool AliasTable::lookup(const char* name, OwnedString& result) const {
    Entry* entry = find(name);
    if (!entry) return false;
    result = entry->expansion;
    return true;
}

std::vector<std::string> AliasTable::chainNames(int bucket) const {
    std::vector<std::string> names;
    for (Entry* entry = buckets_[bucket]; entry; entry = entry->next)
        names.emplace_back(entry->name.text());
    return names;
}
