/*
 * Runs a GnuTLS client session on the descriptor of a TcpSocket. The socket must be connected
 * before handshake, which takes its descriptor, and must outlive the session, whose destructor may
 * still write to it. readSome and writeAll need a handshake that succeeded. GnuTLS does the socket
 * I/O itself; when it would block, waitForSocket waits and the same call is made again.
 */
#include "net/tls_session.h"

#include <arpa/inet.h>
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>
#include <poll.h>

namespace {

gnutls_session_t asSession(void* session) {
    return static_cast<gnutls_session_t>(session);
}

bool isAddressLiteral(const std::string& host) {
    unsigned char buffer[16];
    return ::inet_pton(AF_INET, host.c_str(), buffer) == 1 ||
           ::inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

std::string verificationFailure(gnutls_session_t session, const std::string& host) {
    unsigned status = gnutls_session_get_verify_cert_status(session);
    gnutls_datum_t text{};
    std::string reason = "certificate not trusted";
    if (gnutls_certificate_verification_status_print(status, GNUTLS_CRT_X509, &text, 0) == 0) {
        reason.assign(reinterpret_cast<const char*>(text.data), text.size);
        // GnuTLS allocated the text, so it is freed here once copied.
        gnutls_free(text.data);
    }
    return "the certificate of " + host + " cannot be trusted: " + reason;
}

} // namespace

TlsSession::~TlsSession() {
    if (session_) {
        // One try at a polite close; the socket is not waited for.
        if (established_) gnutls_bye(asSession(session_), GNUTLS_SHUT_WR);
        // The session goes before the credentials, because it refers to them and holds no copy.
        gnutls_deinit(asSession(session_));
    }
    if (credentials_)
        gnutls_certificate_free_credentials(
            static_cast<gnutls_certificate_credentials_t>(credentials_));
}

bool TlsSession::waitForSocket(std::string& error) {
    // A TLS read may need to write and a write to read, so the direction comes from GnuTLS and not
    // from the caller; 1 stands for writing.
    short events = gnutls_record_get_direction(asSession(session_)) ? POLLOUT : POLLIN;
    return socket_.wait(events, error);
}

bool TlsSession::handshake(const std::string& host, const std::string& caFile, std::string& error) {
    gnutls_certificate_credentials_t credentials;
    if (gnutls_certificate_allocate_credentials(&credentials) != GNUTLS_E_SUCCESS) {
        error = "cannot set up TLS";
        return false;
    }
    // Stored at once, so that the destructor frees them whichever later step fails.
    credentials_ = credentials;
    int loaded = caFile.empty() ? gnutls_certificate_set_x509_system_trust(credentials)
                                : gnutls_certificate_set_x509_trust_file(
                                      credentials, caFile.c_str(), GNUTLS_X509_FMT_PEM);
    // The loaders return the number of certificates, or a negative error. Zero is a failure too,
    // as no server could be verified without a CA.
    if (loaded <= 0) {
        error = caFile.empty() ? std::string("no trusted certificates in the system's store")
                               : "no CA certificate can be read from " + caFile;
        return false;
    }
    gnutls_session_t session;
    if (gnutls_init(&session, GNUTLS_CLIENT | GNUTLS_NONBLOCK) != GNUTLS_E_SUCCESS) {
        error = "cannot set up TLS";
        return false;
    }
    session_ = session;
    // The server name extension carries DNS names, not addresses, so a literal address is left out
    // of it.
    if (!isAddressLiteral(host))
        gnutls_server_name_set(session, GNUTLS_NAME_DNS, host.data(), host.size());
    if (gnutls_set_default_priority(session) != GNUTLS_E_SUCCESS ||
        gnutls_credentials_set(session, GNUTLS_CRD_CERTIFICATE, credentials) != GNUTLS_E_SUCCESS) {
        error = "cannot set up TLS";
        return false;
    }
    // Makes the handshake itself check the chain and the host name, so it has to be set before
    // gnutls_handshake runs. A mismatch comes back as the verification error handled below.
    gnutls_session_set_verify_cert(session, host.c_str(), 0);
    gnutls_transport_set_int(session, socket_.fd());
    for (;;) {
        int status = gnutls_handshake(session);
        if (status == GNUTLS_E_SUCCESS) return established_ = true;
        if (status == GNUTLS_E_CERTIFICATE_VERIFICATION_ERROR) {
            error = verificationFailure(session, host);
            return false;
        }
        if (gnutls_error_is_fatal(status)) {
            error =
                std::string("TLS handshake with ") + host + " failed: " + gnutls_strerror(status);
            return false;
        }
        // Other non-fatal codes, such as a warning alert, lead straight to another try without a
        // wait.
        if ((status == GNUTLS_E_AGAIN || status == GNUTLS_E_INTERRUPTED) && !waitForSocket(error))
            return false;
    }
}

long TlsSession::readSome(char* buffer, size_t size, std::string& error) {
    for (;;) {
        // Called before waiting, because GnuTLS may already hold decrypted bytes that a poll on
        // the socket would not show. A result of 0 is the peer's orderly close.
        ssize_t got = gnutls_record_recv(asSession(session_), buffer, size);
        if (got >= 0) return long(got);
        if (got == GNUTLS_E_AGAIN || got == GNUTLS_E_INTERRUPTED) {
            if (got == GNUTLS_E_INTERRUPTED && socket_.stopRequested()) {
                error = "interrupted";
                return -1;
            }
            if (!waitForSocket(error)) return -1;
            continue;
        }
        // A peer that closes without a TLS close_notify is a cut connection, not an end.
        error = std::string("connection to the server lost: ") + gnutls_strerror(int(got));
        return -1;
    }
}

bool TlsSession::writeAll(std::string_view data, std::string& error) {
    while (!data.empty()) {
        ssize_t sent = gnutls_record_send(asSession(session_), data.data(), data.size());
        if (sent > 0) {
            data.remove_prefix(size_t(sent));
            continue;
        }
        if (sent == GNUTLS_E_AGAIN || sent == GNUTLS_E_INTERRUPTED) {
            if (sent == GNUTLS_E_INTERRUPTED && socket_.stopRequested()) {
                error = "interrupted";
                return false;
            }
            // `data` is left as it was, so the next call repeats the same buffer and size, as
            // GnuTLS requires after an unfinished send.
            if (!waitForSocket(error)) return false;
            continue;
        }
        error = std::string("connection to the server lost: ") + gnutls_strerror(int(sent));
        return false;
    }
    return true;
}
