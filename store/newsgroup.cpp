/*
 * Builds the group list from the active file, one heap record per group read, and frees the
 * records with the list. load() adds to whatever the list already holds, and a file that cannot be
 * opened leaves it unchanged.
 */
#include "store/newsgroup.h"

#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "format/active_line.h"

namespace {

// Days to seconds in 32 bits, held at the largest time instead of wrapping.
uint32_t daysToSeconds(uint16_t days) {
    // Multiplied in 64 bits: 49710 days still fit as 4294944000 seconds, while 49711 are held at
    // 4294967295.
    uint64_t seconds = uint64_t(days) * 86400;
    return seconds > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                          : uint32_t(seconds);
}

} // namespace

NewsgroupList::~NewsgroupList() {
    while (head_) {
        Newsgroup* next = head_->next;
        delete head_;
        head_ = next;
    }
}

void NewsgroupList::load(const std::string& activePath) {
    std::FILE* file = std::fopen(activePath.c_str(), "rb");
    if (!file) return;
    // Unbuffered: the reader's own pieces are the only copy.
    std::setvbuf(file, nullptr, _IONBF, 0);
    ActiveStreamReader fields(file);
    std::string name, indexName;
    uint16_t defaultDays = 0, maximumDays = 0;
    while (fields.group(name, indexName, defaultDays, maximumDays)) {
        Newsgroup* group = new Newsgroup;
        group->name = std::move(name);
        group->indexName = std::move(indexName);
        group->defaultExpiry = daysToSeconds(defaultDays);
        group->maximumExpiry = daysToSeconds(maximumDays);
        append(group);
        // Cleared so that a number the reader leaves unset cannot carry over from this group to
        // the next.
        defaultDays = maximumDays = 0;
    }
    std::fclose(file);
}

// Takes ownership: the destructor deletes the record, so it must come from new and belong to one
// list only.
void NewsgroupList::append(Newsgroup* group) {
    group->next = nullptr;
    if (tail_)
        tail_->next = group;
    else
        head_ = group;
    tail_ = group;
    ++count_;
}

const Newsgroup* NewsgroupList::findByName(const char* name) const {
    for (const Newsgroup* group = head_; group; group = group->next)
        if (std::strcmp(group->name.c_str(), name) == 0) return group;
    return nullptr;
}
