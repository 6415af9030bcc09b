#pragma once
#include <cstdint>

// Translation of the upper half of a character set: bytes below 0x80 pass unchanged.
class CharMap {
  public:
    explicit constexpr CharMap(const uint8_t* table) : table_(table) {}
    uint8_t translate(uint8_t c) const { return c < 0x80 ? c : table_[c - 0x80]; }
    // Translates a NUL-terminated text in place.
    void translate(char* text) const;

  private:
    const uint8_t* table_;
};

extern const CharMap isoToPc;
extern const CharMap pcToIso;
