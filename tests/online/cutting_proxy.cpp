/*
 * Relays TCP connections on the loopback address from one background thread, and can break off the
 * first of them at a marker in the server's bytes. The constructor binds the listener and starts
 * serve(), which takes one connection at a time and hands it to relay(). The test thread and the
 * relay thread share the atomic triggered_ flag, which waitTriggered() polls, and the wake_ pipe,
 * through which the destructor ends the thread before it closes the descriptors.
 */
#include "tests/online/cutting_proxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace onlinetest {

namespace {

int connectTo(uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool sendAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        // A peer that has closed must give an error here, not a SIGPIPE that would kill the whole
        // test process.
        ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0) return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

} // namespace

CuttingProxy::CuttingProxy(uint16_t serverPort, Mode mode, std::string marker)
    : serverPort_(serverPort), mode_(mode), marker_(std::move(marker)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    socklen_t size = sizeof address;
    // Binding to port 0 lets the kernel choose a free port, and getsockname then tells which, so
    // port_ is known before the constructor returns.
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 8) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        return;
    port_ = ntohs(address.sin_port);
    if (::pipe2(wake_, O_CLOEXEC) != 0) return;
    thread_ = std::thread([this] { serve(); });
}

CuttingProxy::~CuttingProxy() {
    // The byte is never read, so wake_[0] stays readable: it ends relay() first and then serve(),
    // which polls the same pipe.
    if (wake_[1] >= 0) ::write(wake_[1], "x", 1);
    if (thread_.joinable()) thread_.join();
    for (int fd : {listener_, wake_[0], wake_[1]})
        if (fd >= 0) ::close(fd);
}

bool CuttingProxy::waitTriggered(int seconds) const {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    // With 0 seconds this does not sleep and just reports the flag as it stands.
    while (!triggered_ && std::chrono::steady_clock::now() < end)
        ::usleep(5000);
    return triggered_;
}

void CuttingProxy::serve() {
    bool armed = mode_ != Mode::Pass;
    for (;;) {
        pollfd wait[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(wait, 2, -1) < 0) continue;
        if (wait[1].revents) return;
        int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        // relay() returns only when the connection is over, so a second client waits in the listen
        // backlog until then. The first accepted connection uses up the arming, whether or not its
        // marker was reached.
        relay(client, armed);
        armed = false;
    }
}

void CuttingProxy::relay(int client, bool armed) {
    int server = connectTo(serverPort_);
    if (server < 0) {
        ::close(client);
        return;
    }
    std::string seen;
    bool stalled = false;
    char buffer[16384];
    for (;;) {
        // While stalled, the server's data is not asked for, but the client is still watched, so
        // that its closing ends the relay. What it sends meanwhile is read and dropped.
        pollfd wait[3] = {
            {client, POLLIN, 0}, {server, short(stalled ? 0 : POLLIN), 0}, {wake_[0], POLLIN, 0}};
        if (::poll(wait, 3, -1) < 0) continue;
        if (wait[2].revents) break;
        if (wait[0].revents) {
            ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            if (!stalled && !sendAll(server, buffer, size_t(n))) break;
        }
        if (!stalled && wait[1].revents) {
            ssize_t n = ::recv(server, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            size_t forward = size_t(n);
            if (armed) {
                // The search goes back one marker length, so a marker split over two reads is
                // found too.
                size_t from = seen.size() >= marker_.size() ? seen.size() - marker_.size() : 0;
                seen.append(buffer, size_t(n));
                size_t at = seen.find(marker_, from);
                if (at != std::string::npos) {
                    // Only the part of this read up to the marker's end goes out. With 100 bytes
                    // seen before and a 22-byte marker starting at 90, that is 90 + 22 - 100 = 12
                    // bytes.
                    forward = at + marker_.size() - (seen.size() - size_t(n));
                    sendAll(client, buffer, forward);
                    // Triggered once the client's kernel holds every byte: what the client
                    // has not read then waits in its own socket, not in ours.
                    for (int i = 0; i < 2000; ++i) {
                        int unsent = 0;
                        if (::ioctl(client, SIOCOUTQ, &unsent) != 0 || unsent == 0) break;
                        ::usleep(5000);
                    }
                    triggered_ = true;
                    if (mode_ == Mode::Cut) break;
                    stalled = true;
                    continue;
                }
            }
            if (!sendAll(client, buffer, forward)) break;
        }
    }
    ::close(client);
    ::close(server);
}

} // namespace onlinetest
