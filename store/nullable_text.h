#pragma once
#include <cstddef>
#include <memory>

// A heap copy of a text owned by one holder, or null: the optional strings of a header record.
class NullableText {
  public:
    NullableText() = default;
    NullableText(NullableText&&) = default;
    NullableText& operator=(NullableText&&) = default;

    const char* get() const { return text_.get(); }
    explicit operator bool() const { return text_ != nullptr; }
    void assign(const char* text, size_t length);
    void assign(const char* text);
    void reset() { text_.reset(); }

  private:
    std::unique_ptr<char[]> text_;
};
