/*
 * Gives each string a heap array of its own, filled by copyText and freed by the destructor, with
 * a null pointer taken as the empty text, so that comparing and hashing can read text_ unchecked.
 */
#include "foundation/owned_string.h"

#include <cstring>

static char* copyText(const char* text) {
    size_t length = std::strlen(text);
    char* copy = new char[length + 1];
    std::memcpy(copy, text, length + 1);
    return copy;
}

OwnedString::OwnedString() : text_(copyText("")) {}
OwnedString::OwnedString(const char* text) : text_(copyText(text ? text : "")) {}
OwnedString::OwnedString(const OwnedString& other) : text_(copyText(other.text_)) {}

OwnedString& OwnedString::operator=(const OwnedString& other) {
    if (this != &other) *this = other.text_;
    return *this;
}

OwnedString& OwnedString::operator=(const char* text) {
    if (text == text_) return *this;
    // Copied before the old array is freed, since text may point inside it.
    char* copy = copyText(text ? text : "");
    delete[] text_;
    text_ = copy;
    return *this;
}

OwnedString::~OwnedString() {
    delete[] text_;
}

bool OwnedString::operator==(const OwnedString& other) const {
    return std::strcmp(text_, other.text_) == 0;
}

uint16_t OwnedString::hashKey() const {
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text_);
    if (bytes[0] == 0) return 0;
    // A one-character text uses its NUL as the second byte: "a" gives 97, "ab" gives 97 + 256 * 98
    // = 25185.
    return static_cast<uint16_t>(bytes[0] + 256 * bytes[1]);
}
