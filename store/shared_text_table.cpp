#include "store/shared_text_table.h"

#include <cstring>
#include <string>

SharedTextTable::SharedTextTable(size_t capacity) : capacity_(capacity ? capacity : 1) {}

const SharedString& SharedTextTable::intern(std::string_view text) {
    // A shared string ends at its first NUL; so does the key.
    if (const void* nul = std::memchr(text.data(), '\0', text.size()))
        text = text.substr(0, size_t(static_cast<const char*>(nul) - text.data()));
    uint64_t hash = hashBytes(text.data(), text.size());
    int64_t found = positions_.find(hash, [&](uint32_t e) {
        const char* element = elements_[e].text();
        return std::strncmp(element, text.data(), text.size()) == 0 && element[text.size()] == 0;
    });
    if (found >= 0) return elements_[size_t(found)];

    size_t index = elements_.size();
    if (index >= capacity_) capacity_ = index == 1 ? 2 : index + index / 2;
    // Lines of an index are short: most texts need no heap copy to be given their NUL.
    char buffer[512];
    if (text.size() < sizeof buffer) {
        std::memcpy(buffer, text.data(), text.size());
        buffer[text.size()] = '\0';
        elements_.emplace_back(buffer);
    } else {
        elements_.emplace_back(std::string(text).c_str());
    }
    const SharedString& added = elements_.back();
    positions_.add(hash);
    return added;
}

const SharedString& SharedTextTable::at(uint64_t index) const {
    static const SharedString empty;
    return index < elements_.size() ? elements_[index] : empty;
}
