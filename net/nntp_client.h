#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "net/nntp_parse.h"
#include "net/nntp_reader.h"
#include "net/tcp_socket.h"
#include "net/tls_session.h"

enum class NntpTls {
    Implicit, // TLS from the first byte (NNTPS, port 563)
    StartTls, // plain connection upgraded by STARTTLS before anything else is said
    None,     // plain text, to a loopback address only
};

struct NntpSettings {
    std::string host;
    uint16_t port = 0; // 0: 563 with Implicit TLS, else 119
    NntpTls tls = NntpTls::Implicit;
    std::string caFile; // trusted CAs instead of the system's store
    std::string user;   // AUTHINFO USER/PASS when set
    std::string password;
    WaitLimits limits;
};

// The port to use: the setting's, or the protocol's for the TLS mode.
uint16_t effectivePort(const NntpSettings& settings);

// One reader session with a news server (RFC 3977, AUTHINFO of RFC 4643). Every method gives
// false (or Failed) with a one-line reason; after a failure the connection is unusable.
class NntpClient {
  public:
    NntpClient() = default;
    ~NntpClient();
    NntpClient(const NntpClient&) = delete;
    NntpClient& operator=(const NntpClient&) = delete;

    // Connects, sets up TLS as asked, switches to reader mode and authenticates.
    bool connect(const NntpSettings& settings, std::string& error);
    bool hasCapability(std::string_view word) const;

    enum class Status { Ok, Refused, Failed }; // Refused: a well-formed "no" from the server
    using GroupRange = NntpGroupRange;
    Status selectGroup(const std::string& name, GroupRange& range, std::string& error);
    // Each group name of LIST ACTIVE, or of NEWGROUPS since a time (seconds since 1970, UTC).
    bool listActive(const std::function<void(std::string_view name)>& each, std::string& error);
    bool newGroups(int64_t since, const std::function<void(std::string_view name)>& each,
                   std::string& error);
    // The numbers and Message-IDs of the current group's articles first .. last (OVER, or
    // XOVER for older servers).
    Status overview(uint64_t first, uint64_t last,
                    const std::function<void(uint64_t number, std::string_view messageId)>& each,
                    std::string& error);

    struct Article {
        enum class Kind { Received, Missing, TooLarge } kind;
        uint64_t number;
        const std::string& text; // Received: header, empty line, body; LF line ends
    };
    // ARTICLE for each number of the current group, several requests in flight so the round
    // trips overlap. `sink` is called in order; returning false stops early (the connection
    // is then given up).
    bool fetchArticles(const std::vector<uint64_t>& numbers, size_t sizeLimit,
                       const std::function<bool(const Article&)>& sink, std::string& error);

    // Sends one command line (CRLF added; a line with CR, LF or NUL is refused) and reads the
    // status line of its answer.
    bool command(std::string_view line, NntpReply& reply, std::string& error);
    bool send(std::string_view bytes, std::string& error);
    NntpReader& reader() { return *reader_; }
    // Says goodbye and closes; harmless when not connected.
    void quit();

  private:
    bool readCapabilities(std::string& error);
    // MODE READER when the server asks for it (or does not say).
    bool switchToReader(std::string& error);
    bool startTls(const NntpSettings& settings, std::string& error);
    bool authenticate(const NntpSettings& settings, std::string& error);
    bool groupList(std::string_view command, int expected,
                   const std::function<void(std::string_view)>& each, std::string& error);
    std::unique_ptr<TcpSocket> socket_;
    std::unique_ptr<TlsSession> tls_;
    std::unique_ptr<NntpReader> reader_;
    Transport* transport_ = nullptr;
    std::vector<std::string> capabilities_; // first words, upper case
    bool capabilitiesKnown_ = false;
    std::string host_;
};

// "<code> <text>" of an answer, as it may be shown.
std::string describeReply(const NntpReply& reply);
