#include "store/nullable_text.h"

#include <cstring>

void NullableText::assign(const char* text, size_t length) {
    std::unique_ptr<char[]> copy(new char[length + 1]);
    std::memcpy(copy.get(), text, length);
    copy[length] = '\0';
    text_ = std::move(copy);
}

void NullableText::assign(const char* text) {
    assign(text, std::strlen(text));
}
