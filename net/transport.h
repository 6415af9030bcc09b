#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// A byte stream to a server: plain TCP, or TLS over it. Every wait is bounded by the
// transport's timeout.
class Transport {
  public:
    virtual ~Transport() = default;
    // Bytes read (> 0), 0 at the end of the stream, -1 on failure with the reason.
    virtual long readSome(char* buffer, size_t size, std::string& error) = 0;
    virtual bool writeAll(std::string_view data, std::string& error) = 0;
};
