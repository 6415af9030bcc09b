#pragma once
#include <cstdint>

// Value string: every copy owns a private heap copy of its text; never null.
class OwnedString {
  public:
    OwnedString();
    OwnedString(const char* text);
    OwnedString(const OwnedString& other);
    OwnedString& operator=(const OwnedString& other);
    OwnedString& operator=(const char* text);
    ~OwnedString();

    const char* text() const { return text_; }
    operator const char*() const { return text_; }
    bool operator==(const OwnedString& other) const;
    // First two bytes as a little-endian 16-bit number; the alias table depends on it exactly.
    uint16_t hashKey() const;

  private:
    char* text_;
};
