#pragma once
#include <algorithm>
#include <string>

#include "net/transport.h"

// Bytes handed out `chunk` at a time, then the end of the stream; what is written is kept.
class MemoryTransport : public Transport {
  public:
    explicit MemoryTransport(std::string bytes, size_t chunk = 1 << 20)
        : bytes_(std::move(bytes)), chunk_(std::max<size_t>(chunk, 1)) {}
    long readSome(char* buffer, size_t size, std::string&) override {
        size_t n = std::min({size, chunk_, bytes_.size() - position_});
        std::copy_n(bytes_.data() + position_, n, buffer);
        position_ += n;
        return long(n);
    }
    bool writeAll(std::string_view data, std::string&) override {
        written.append(data);
        return true;
    }
    std::string written;

  private:
    std::string bytes_;
    size_t chunk_, position_ = 0;
};
