#include "store/newsgroup.h"

#include <cstdio>
#include <cstring>
#include <limits>

namespace {

bool isWhite(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The active file is a stream of white-space-separated fields. A field that fails to convert
// stays unread, as it would with a formatted read, so it becomes the next record's name.
class FieldReader {
  public:
    explicit FieldReader(std::FILE* file) : file_(file) {}

    bool word(std::string& field) {
        if (!peek()) return false;
        field = pending_;
        pending_.clear();
        return true;
    }

    // Counts are whole tokens of decimal digits; larger values than 16 bits are held at the
    // 16-bit maximum rather than wrapped, so a long expiry never turns into a short one.
    bool count(uint16_t& value) {
        if (!peek()) return false;
        unsigned long number = 0;
        for (char c : pending_) {
            if (c < '0' || c > '9') return false;
            number = number * 10 + unsigned(c - '0');
            if (number > std::numeric_limits<uint16_t>::max())
                number = std::numeric_limits<uint16_t>::max() + 1UL;
        }
        value = number > std::numeric_limits<uint16_t>::max() ? std::numeric_limits<uint16_t>::max()
                                                              : uint16_t(number);
        pending_.clear();
        return true;
    }

  private:
    // Makes the next field pending; false at end of file.
    bool peek() {
        if (!pending_.empty()) return true;
        int c;
        while ((c = std::getc(file_)) != EOF && isWhite(c)) {
        }
        while (c != EOF && !isWhite(c)) {
            pending_ += char(c);
            c = std::getc(file_);
        }
        return !pending_.empty();
    }

    std::FILE* file_;
    std::string pending_;
};

// Days to seconds in 32 bits, held at the largest time instead of wrapping.
uint32_t daysToSeconds(uint16_t days) {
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
    std::FILE* file = std::fopen(activePath.c_str(), "r");
    if (!file) return;
    FieldReader fields(file);
    for (;;) {
        std::string name, indexName;
        uint16_t defaultDays = 0, maximumDays = 0;
        // Three converted fields are enough: a missing maximum means no limit.
        if (!fields.word(name) || !fields.word(indexName) || !fields.count(defaultDays)) break;
        fields.count(maximumDays);
        Newsgroup* group = new Newsgroup;
        group->name = std::move(name);
        group->indexName = std::move(indexName);
        group->defaultExpiry = daysToSeconds(defaultDays);
        group->maximumExpiry = daysToSeconds(maximumDays);
        append(group);
    }
    std::fclose(file);
}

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
