/*
 * Opens a TCP connection and moves bytes over it with calls that do not block. connect resolves
 * the host and tries its addresses in order until one accepts. After that, readSome and writeAll
 * make the system call first, go to wait when the socket is not ready, and then try again. A stop
 * request is looked at when a wait begins and when a signal interrupts a call; it is reported as
 * the error "interrupted", a text that connect compares.
 */
#include "net/tcp_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace {

// Owns the list that getaddrinfo allocates. It is handed on by reference, since a copy would free
// the list twice.
struct AddressList {
    addrinfo* head = nullptr;
    ~AddressList() {
        if (head) ::freeaddrinfo(head);
    }
};

bool resolve(const std::string& host, uint16_t port, AddressList& list, std::string& error) {
    addrinfo hints{};
    // IPv4 and IPv6 are both accepted. Without the stream type below, an address could be listed
    // once for each socket type.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    std::string service = std::to_string(port);
    int status = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list.head);
    if (status != 0) {
        error = "cannot find server " + host + ": " + ::gai_strerror(status);
        return false;
    }
    return true;
}

bool isLoopback(const sockaddr* address) {
    if (address->sa_family == AF_INET) {
        auto* in = reinterpret_cast<const sockaddr_in*>(address);
        // The top byte in host order decides, so the whole 127 block counts: 0x7F000001 >> 24 is
        // 127.
        return (ntohl(in->sin_addr.s_addr) >> 24) == 127;
    }
    if (address->sa_family == AF_INET6) {
        auto* in6 = reinterpret_cast<const sockaddr_in6*>(address);
        return IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr);
    }
    return false;
}

} // namespace

bool isLoopbackHost(const std::string& host) {
    AddressList list;
    std::string error;
    // The port has no part in the test, which looks at the addresses alone. A host that cannot be
    // resolved counts as not loopback.
    if (!resolve(host, 119, list, error)) return false;
    for (addrinfo* a = list.head; a; a = a->ai_next)
        if (!isLoopback(a->ai_addr)) return false;
    return list.head != nullptr;
}

TcpSocket::~TcpSocket() {
    if (fd_ >= 0) ::close(fd_);
}

bool TcpSocket::wait(short events, std::string& error) {
    pollfd entry{fd_, events, 0};
    // A stop asked for while no wait was under way is seen here.
    if (stopRequested()) {
        error = "interrupted";
        return false;
    }
    for (;;) {
        int ready = ::poll(&entry, 1, limits_.timeoutMs);
        // An error or a hang-up also makes poll report the socket as ready; the caller's next call
        // on the socket tells which it was.
        if (ready > 0) return true;
        if (ready == 0) {
            // Rounded up, so 1500 ms is shown as 2 seconds and 200 ms as 1 second, not 0.
            int seconds = (limits_.timeoutMs + 999) / 1000;
            error = "no answer from the server in " + std::to_string(seconds) +
                    (seconds == 1 ? " second" : " seconds");
            return false;
        }
        if (errno != EINTR) {
            error = std::string("cannot wait for the server: ") + std::strerror(errno);
            return false;
        }
        if (limits_.cancelled && limits_.cancelled()) {
            error = "interrupted";
            return false;
        }
    }
}

bool TcpSocket::connect(const std::string& host, uint16_t port, bool loopbackOnly,
                        std::string& error) {
    AddressList list;
    if (!resolve(host, port, list, error)) return false;
    std::string reason = "no address";
    for (addrinfo* a = list.head; a; a = a->ai_next) {
        // Checked before a socket is made for the address, so no connection to a non-loopback one
        // is begun. The first such address ends the attempt, even if later ones would pass.
        if (loopbackOnly && !isLoopback(a->ai_addr)) {
            error = "plain text is allowed only to a server on the loopback address, and " + host +
                    " is not one (set nntp-tls to yes or starttls)";
            return false;
        }
        // Closes what a failed earlier attempt left open; the `continue` paths below rely on this.
        if (fd_ >= 0) ::close(fd_);
        fd_ = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd_ < 0) {
            reason = std::strerror(errno);
            continue;
        }
        if (::connect(fd_, a->ai_addr, a->ai_addrlen) != 0) {
            if (errno != EINPROGRESS) {
                reason = std::strerror(errno);
                continue;
            }
            if (!wait(POLLOUT, reason)) {
                // A stop request ends the whole attempt, while a timeout just moves on to the next
                // address.
                if (reason == "interrupted") {
                    error = reason;
                    return false;
                }
                continue;
            }
            // Writable means that the attempt is over, not that it worked; SO_ERROR holds its
            // result.
            int failure = 0;
            socklen_t size = sizeof failure;
            ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &failure, &size);
            if (failure != 0) {
                reason = std::strerror(failure);
                continue;
            }
        }
        // Lets short commands go out at once instead of being held back to be joined with later
        // data.
        int on = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        return true;
    }
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    error = "cannot connect to " + host + " port " + std::to_string(port) + ": " + reason;
    return false;
}

long TcpSocket::readSome(char* buffer, size_t size, std::string& error) {
    for (;;) {
        ssize_t got = ::recv(fd_, buffer, size, 0);
        if (got >= 0) return long(got);
        if (errno == EINTR) {
            if (limits_.cancelled && limits_.cancelled()) {
                error = "interrupted";
                return -1;
            }
            continue;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            error = std::string("connection to the server lost: ") + std::strerror(errno);
            return -1;
        }
        if (!wait(POLLIN, error)) return -1;
    }
}

bool TcpSocket::writeAll(std::string_view data, std::string& error) {
    while (!data.empty()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error; a SIGPIPE would
        // end the process by default.
        ssize_t sent = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
        if (sent > 0) {
            data.remove_prefix(size_t(sent));
            continue;
        }
        if (sent < 0 && errno == EINTR) {
            if (limits_.cancelled && limits_.cancelled()) {
                error = "interrupted";
                return false;
            }
            continue;
        }
        if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            error = std::string("connection to the server lost: ") + std::strerror(errno);
            return false;
        }
        if (!wait(POLLOUT, error)) return false;
    }
    return true;
}
