#include "store/shared_text_table.h"

#include <cstring>
#include <string>

SharedTextTable::SharedTextTable(size_t capacity) : capacity_(capacity ? capacity : 1) {
    elements_.reserve(capacity_);
}

const SharedString& SharedTextTable::intern(std::string_view text) {
    // A shared string ends at its first NUL; so does the key.
    if (const void* nul = std::memchr(text.data(), '\0', text.size()))
        text = text.substr(0, size_t(static_cast<const char*>(nul) - text.data()));
    auto found = positions_.find(text);
    if (found != positions_.end()) return elements_[found->second];

    size_t index = elements_.size();
    if (index >= capacity_) {
        capacity_ = index == 1 ? 2 : index + index / 2;
        elements_.reserve(capacity_);
    }
    elements_.emplace_back(std::string(text).c_str());
    const SharedString& added = elements_.back();
    positions_.emplace(std::string_view(added.text(), text.size()), uint32_t(index));
    return added;
}

const SharedString& SharedTextTable::at(uint64_t index) const {
    static const SharedString empty;
    return index < elements_.size() ? elements_[index] : empty;
}
