#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/import/import_test_support.h"

namespace onlinetest {

using ScratchDir = importtest::TempDir;

// A port on 127.0.0.1 that nothing listens on now.
uint16_t freePort();

// A test certificate authority and a server certificate it signed for the name localhost
// (and no address), made with openssl.
struct TestCertificates {
    std::string caFile, certFile, keyFile;
};
bool makeCertificates(const std::string& dir, TestCertificates& out);

// A private INN instance on 127.0.0.1: innd (with nnrpd for readers, offering STARTTLS when
// TLS is wanted) on port(), and with TLS an NNTPS nnrpd on tlsPort(). Its files live under a
// directory of its own; everything it started is stopped with the object, also when a test
// fails.
class InnServer {
  public:
    explicit InnServer(std::vector<std::string> groups, bool tls = false);
    ~InnServer();
    InnServer(const InnServer&) = delete;
    InnServer& operator=(const InnServer&) = delete;

    bool running() const { return pid_ > 0; }
    const std::string& failure() const { return failure_; }
    uint16_t port() const { return port_; }
    uint16_t tlsPort() const { return tlsPort_; }
    const TestCertificates& certificates() const { return certificates_; }

    // Offers each article by IHAVE from the feeding peer 127.0.0.2; false unless every one
    // was taken (235).
    bool feed(const std::vector<std::string>& articles, std::string& error);
    // Creates a group on the running server.
    bool newGroup(const std::string& name, std::string& error);
    void stop();

  private:
    ScratchDir dir_;
    std::string root_;
    uint16_t port_ = 0, tlsPort_ = 0;
    pid_t pid_ = -1;
    TestCertificates certificates_;
    std::string failure_;
};

// An article with the given header lines and body (LF line ends).
std::string article(const std::vector<std::string>& header, const std::string& body);
// A plain article "<prefix>-<n>@kelp.test" in the groups, dated in the past.
std::string numberedArticle(const std::string& newsgroups, const std::string& prefix, int n);

} // namespace onlinetest
