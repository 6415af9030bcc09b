/*
 * Copies share one block and count themselves in its uses field; whichever holder brings the count
 * to zero frees the block. Text is copied once, by the constructor from a C string, while
 * assignment just points the value at another block. Default-constructed values count on
 * emptyBlock like any other holder.
 */
#include "foundation/shared_string.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

SharedString::Block* SharedString::emptyBlock() {
    // Made once and never freed; the program's own hold keeps its count above zero.
    static Block* empty = [] {
        void* memory = ::operator new(sizeof(Block));
        Block* block = static_cast<Block*>(memory);
        block->uses = 1;
        block->reserved = -1;
        block->text[0] = '\0';
        return block;
    }();
    return empty;
}

SharedString::SharedString() : block_(emptyBlock()) {
    ++block_->uses;
}

SharedString::SharedString(const char* text) {
    // The text must not be null: strlen reads it at once.
    size_t length = std::strlen(text);
    // Never less than the whole Block, so the struct's own size is always backed.
    void* memory = ::operator new(std::max(sizeof(Block), offsetof(Block, text) + length + 1));
    block_ = static_cast<Block*>(memory);
    block_->uses = 1;
    block_->reserved = -1;
    std::memcpy(block_->text, text, length + 1);
}

SharedString::SharedString(const SharedString& other) : block_(other.block_) {
    ++block_->uses;
}

SharedString& SharedString::operator=(const SharedString& other) {
    Block* old = block_;
    block_ = other.block_;
    // Counted before the old block is let go, so that self-assignment by a sole holder goes 1, 2,
    // 1 and does not free the text.
    ++block_->uses;
    if (--old->uses == 0) ::operator delete(old);
    return *this;
}

SharedString::~SharedString() {
    releaseBlock();
}

void SharedString::releaseBlock() {
    if (--block_->uses == 0) ::operator delete(block_);
}

bool SharedString::operator==(const SharedString& other) const {
    return std::strcmp(text(), other.text()) == 0;
}
