#pragma once
#include <cstddef>

// A heap copy of a text owned by one holder, or null: the optional strings of a header record.
// Short texts come from pools of their size: a group's headers hold one each.
class NullableText {
  public:
    NullableText() = default;
    NullableText(NullableText&& other) noexcept : text_(other.text_) { other.text_ = nullptr; }
    NullableText& operator=(NullableText&& other) noexcept;
    ~NullableText() { reset(); }

    const char* get() const { return text_; }
    explicit operator bool() const { return text_ != nullptr; }
    // The copy ends at the first NUL, as every reader of the text would see it.
    void assign(const char* text, size_t length);
    void assign(const char* text);
    void reset();

  private:
    char* text_ = nullptr; // its storage is found again from its length
};
