#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/online/inn_server.h"

namespace onlinetest {

// Python's aiosmtpd on a free port of 127.0.0.1, keeping every message it takes. Stopped with
// the object, also when a test fails.
class SmtpServer {
  public:
    SmtpServer();
    ~SmtpServer();
    SmtpServer(const SmtpServer&) = delete;
    SmtpServer& operator=(const SmtpServer&) = delete;

    bool running() const { return pid_ > 0 && port_ != 0; }
    const std::string& failure() const { return failure_; }
    uint16_t port() const { return port_; }

    struct Message {
        std::string text; // as it came, CRLF turned into LF
        std::vector<std::string> recipients;
    };
    std::vector<Message> messages() const;

    // An msmtp configuration file for this server; written under `dir`, mode 0600.
    std::string msmtpConfig(const std::string& dir) const;

  private:
    ScratchDir dir_;
    std::string box_;
    uint16_t port_ = 0;
    pid_t pid_ = -1;
    std::string failure_;
};

// The part after the empty line that ends the header.
std::string bodyOf(const std::string& message);
// The header lines, each ended by LF.
std::string headerOf(const std::string& message);

} // namespace onlinetest
