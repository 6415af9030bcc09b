#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace onlinetest {

// A TCP relay on 127.0.0.1 between a client and a server port, which can end or freeze the
// first connection at a chosen point of what the server sends: once the server's bytes have
// included `marker`, it forwards them up to the end of the marker and then either closes both
// sides (Cut) or forwards nothing more (Stall). Later connections are relayed whole.
class CuttingProxy {
  public:
    enum class Mode { Pass, Cut, Stall };
    CuttingProxy(uint16_t serverPort, Mode mode, std::string marker);
    ~CuttingProxy();
    CuttingProxy(const CuttingProxy&) = delete;
    CuttingProxy& operator=(const CuttingProxy&) = delete;

    uint16_t port() const { return port_; }
    // Waits up to `seconds` for the marker to have been reached and every byte before it to
    // have reached the client's side.
    bool waitTriggered(int seconds) const;

  private:
    void serve();
    void relay(int client, bool armed);
    uint16_t serverPort_, port_ = 0;
    Mode mode_;
    std::string marker_;
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    std::atomic<bool> triggered_{false};
    std::thread thread_;
};

} // namespace onlinetest
