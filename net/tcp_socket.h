#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "net/transport.h"

// What a network wait may be cut short by: a timeout (milliseconds) and a request to stop
// (tested when a signal interrupts the wait).
struct WaitLimits {
    int timeoutMs = 60000;
    std::function<bool()> cancelled;
};

// A connected TCP socket, closed with the object. The descriptor is non-blocking; reads and
// writes wait for it with poll, each wait bounded by the limits.
class TcpSocket : public Transport {
  public:
    explicit TcpSocket(WaitLimits limits) : limits_(std::move(limits)) {}
    ~TcpSocket() override;
    TcpSocket(const TcpSocket&) = delete;
    TcpSocket& operator=(const TcpSocket&) = delete;

    // Tries each address of host in turn. `loopbackOnly` refuses any address that is not a
    // loopback one.
    bool connect(const std::string& host, uint16_t port, bool loopbackOnly, std::string& error);
    long readSome(char* buffer, size_t size, std::string& error) override;
    bool writeAll(std::string_view data, std::string& error) override;
    // Waits until the socket is readable (POLLIN) or writable (POLLOUT).
    bool wait(short events, std::string& error);
    int fd() const { return fd_; }
    bool stopRequested() const { return limits_.cancelled && limits_.cancelled(); }

  private:
    int fd_ = -1;
    WaitLimits limits_;
};

// True when every address host resolves to is a loopback address.
bool isLoopbackHost(const std::string& host);
