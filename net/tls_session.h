#pragma once
#include <string>

#include "net/tcp_socket.h"

// A TLS client session over a connected socket, verified on handshake: the server's chain
// must lead to a trusted CA (the system's trust store, or only those of `caFile` when it is
// given) and the certificate must name `host`. There is no unverified mode.
class TlsSession : public Transport {
  public:
    explicit TlsSession(TcpSocket& socket) : socket_(socket) {}
    ~TlsSession() override;
    TlsSession(const TlsSession&) = delete;
    TlsSession& operator=(const TlsSession&) = delete;

    bool handshake(const std::string& host, const std::string& caFile, std::string& error);
    long readSome(char* buffer, size_t size, std::string& error) override;
    bool writeAll(std::string_view data, std::string& error) override;

  private:
    // Waits in the direction GnuTLS last needed.
    bool waitForSocket(std::string& error);
    TcpSocket& socket_;
    void* credentials_ = nullptr; // gnutls_certificate_credentials_t
    void* session_ = nullptr;     // gnutls_session_t
    bool established_ = false;
};
