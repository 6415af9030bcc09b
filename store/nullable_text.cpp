/*
 * Manages an optional string's storage without recording its size, which reset() works out again
 * from the text.
 */
#include "store/nullable_text.h"

#include <cstring>

#include "foundation/slab_pool.h"

NullableText& NullableText::operator=(NullableText&& other) noexcept {
    if (this != &other) {
        reset();
        text_ = other.text_;
        other.text_ = nullptr;
    }
    return *this;
}

void NullableText::assign(const char* text, size_t length) {
    if (const void* nul = std::memchr(text, '\0', length))
        length = size_t(static_cast<const char*>(nul) - text);
    char* copy = static_cast<char*>(allocateText(length + 1));
    std::memcpy(copy, text, length);
    copy[length] = '\0';
    // Released only after the copy is made, so the new text may be part of the old one.
    reset();
    text_ = copy;
}

void NullableText::assign(const char* text) {
    assign(text, std::strlen(text));
}

void NullableText::reset() {
    if (!text_) return;
    // Equals the size allocated, because assign() cuts at the first NUL.
    freeText(text_, std::strlen(text_) + 1);
    text_ = nullptr;
}
