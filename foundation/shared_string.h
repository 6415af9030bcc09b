#pragma once
#include <cstdint>

// Immutable, reference-counted text. Every SharedString points at a valid block;
// all default-constructed values share one program-wide empty block that is never freed.
class SharedString {
  public:
    SharedString();
    explicit SharedString(const char* text);
    SharedString(const SharedString& other);
    SharedString& operator=(const SharedString& other);
    ~SharedString();

    const char* text() const { return block_->text; }
    operator const char*() const { return block_->text; }
    bool operator==(const SharedString& other) const;
    int useCount() const { return block_->uses; }

  private:
    // The count is 32-bit: one subject may be shared by more articles than 16 bits can count.
    struct Block {
        int32_t uses;
        int16_t reserved;
        char text[1];
    };
    static Block* emptyBlock();
    void releaseBlock();
    Block* block_;
};
