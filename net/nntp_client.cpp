/*
 * Holds a reading session with a news server: it connects, sets up TLS, logs in, lists groups and
 * fetches overviews and articles. Bytes pass through transport_, which points at the bare socket
 * or at the TLS session on top of it, and answers come back through reader_, built on that same
 * transport. connect must succeed first, and selectGroup must come before overview and
 * fetchArticles, whose numbers belong to the current group. The capability list steers the choice
 * of commands and is read again whenever TLS, reader mode or a login may have changed it.
 */
#include "net/nntp_client.h"

#include "net/nntp_parse.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <deque>

namespace {

// Requests in flight while fetching: enough to hide the round trip, few enough that the
// commands never fill the socket while the answers wait to be read.
constexpr size_t pipelineDepth = 64;
// Overview lines carry the References field, which may be long.
constexpr size_t maxOverviewLine = size_t(256) << 10;

// Keeps the label of a capability line and drops its arguments: "AUTHINFO USER" is stored as
// "AUTHINFO", so hasCapability cannot ask about arguments.
std::string upperWord(std::string_view line) {
    std::string word;
    for (char c : line) {
        if (c == ' ' || c == '\t') break;
        word += char(std::toupper(static_cast<unsigned char>(c)));
    }
    return word;
}

std::string firstWord(std::string_view line) {
    size_t end = line.find_first_of(" \t");
    return std::string(line.substr(0, end));
}

} // namespace

uint16_t effectivePort(const NntpSettings& settings) {
    if (settings.port) return settings.port;
    return settings.tls == NntpTls::Implicit ? 563 : 119;
}

std::string describeReply(const NntpReply& reply) {
    return std::to_string(reply.code) + " " + printableText(reply.text);
}

// Members are destroyed in reverse order of declaration, so reader_ and tls_ go before the socket_
// they are built on. No QUIT is sent here; that is left to quit().
NntpClient::~NntpClient() = default;

bool NntpClient::send(std::string_view bytes, std::string& error) {
    if (!transport_) {
        error = "not connected";
        return false;
    }
    return transport_->writeAll(bytes, error);
}

bool NntpClient::command(std::string_view line, NntpReply& reply, std::string& error) {
    if (!reader_) {
        error = "not connected";
        return false;
    }
    // The length 3 is given because the literal holds a NUL, which would otherwise end the set. A
    // line break inside a group or user name would make the server see a second command.
    if (line.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
        error = "refusing to send a command with a line break in it";
        return false;
    }
    std::string text(line);
    text += "\r\n";
    // Just the status line is read. When an answer has more lines, the caller must read them
    // before the next command, or they would be taken for its reply.
    return send(text, error) && reader_->readReply(reply, error);
}

bool NntpClient::hasCapability(std::string_view word) const {
    // The comparison is exact and the stored words are upper case, so the word asked for must be
    // too.
    return std::find(capabilities_.begin(), capabilities_.end(), word) != capabilities_.end();
}

bool NntpClient::readCapabilities(std::string& error) {
    NntpReply reply;
    if (!command("CAPABILITIES", reply, error)) return false;
    // Emptied before the code is looked at, so that a refusal does not leave the words of an
    // earlier list in force.
    capabilities_.clear();
    capabilitiesKnown_ = reply.code == 101;
    if (!capabilitiesKnown_) return true; // an older server: no list, assume the basics
    return reader_->readLines(
        [&](std::string_view line) { capabilities_.push_back(upperWord(line)); }, error);
}

bool NntpClient::connect(const NntpSettings& settings, std::string& error) {
    host_ = settings.host;
    uint16_t port = effectivePort(settings);
    socket_ = std::make_unique<TcpSocket>(settings.limits);
    if (!socket_->connect(settings.host, port, settings.tls == NntpTls::None, error)) return false;
    transport_ = socket_.get();
    if (settings.tls == NntpTls::Implicit) {
        tls_ = std::make_unique<TlsSession>(*socket_);
        if (!tls_->handshake(settings.host, settings.caFile, error)) return false;
        transport_ = tls_.get();
    }
    reader_ = std::make_unique<NntpReader>(*transport_);
    NntpReply reply;
    // The server speaks first, so the greeting is read before any command goes out. 200 and 201
    // differ in whether posting is allowed; both permit reading.
    if (!reader_->readReply(reply, error)) return false;
    if (reply.code != 200 && reply.code != 201) {
        error = "the server refuses service: " + describeReply(reply);
        return false;
    }
    if (!readCapabilities(error)) return false;
    // TLS comes before anything else is said, reader mode included, where the server allows.
    if (settings.tls == NntpTls::StartTls) {
        // Some servers offer STARTTLS only in reader mode, so that is tried when the first list
        // lacks it; startTls then checks the list afresh.
        if (!hasCapability("STARTTLS") && !switchToReader(error)) return false;
        if (!startTls(settings, error)) return false;
    }
    if (!switchToReader(error)) return false;
    if (!settings.user.empty()) return authenticate(settings, error);
    return true;
}

bool NntpClient::switchToReader(std::string& error) {
    // A server that lists its capabilities without MODE-READER needs no switch, so a repeated call
    // sends nothing.
    if (capabilitiesKnown_ && !hasCapability("MODE-READER")) return true;
    NntpReply reply;
    if (!command("MODE READER", reply, error)) return false;
    // A server too old to list its capabilities may not know the command either.
    bool unknownToOldServer = !capabilitiesKnown_ && reply.code == 500;
    if (reply.code != 200 && reply.code != 201 && !unknownToOldServer) {
        error = "the server does not let us read: " + describeReply(reply);
        return false;
    }
    return !capabilitiesKnown_ || readCapabilities(error);
}

bool NntpClient::startTls(const NntpSettings& settings, std::string& error) {
    // Failing here ends connect, so with StartTls the user name and password are not sent over the
    // plain connection.
    if (!hasCapability("STARTTLS")) {
        error = settings.host + " does not offer STARTTLS (set nntp-tls yes for port 563)";
        return false;
    }
    NntpReply reply;
    if (!command("STARTTLS", reply, error)) return false;
    if (reply.code != 382) {
        error = "STARTTLS refused: " + describeReply(reply);
        return false;
    }
    // Bytes already buffered arrived unencrypted, and must not pass for answers given under TLS.
    if (reader_->buffered() != 0) {
        error = "the server sent data before the TLS handshake";
        return false;
    }
    tls_ = std::make_unique<TlsSession>(*socket_);
    if (!tls_->handshake(settings.host, settings.caFile, error)) return false;
    // The transport changes only after the handshake has succeeded. The reader is then built anew,
    // since the old one reads from the bare socket.
    transport_ = tls_.get();
    reader_ = std::make_unique<NntpReader>(*transport_);
    return readCapabilities(error);
}

bool NntpClient::authenticate(const NntpSettings& settings, std::string& error) {
    NntpReply reply;
    if (!command("AUTHINFO USER " + settings.user, reply, error)) return false;
    // 281 at this point means the name alone was enough. Otherwise the answer to PASS replaces
    // reply, and the tests below judge that one.
    if (reply.code == 381) {
        // The password goes out once and never into a message.
        if (!command("AUTHINFO PASS " + settings.password, reply, error)) return false;
    }
    if (reply.code == 281) return readCapabilities(error);
    if (reply.code == 481)
        error = "the server refused the user name or password (" + describeReply(reply) + ")";
    else if (reply.code == 483)
        error =
            "the server wants an encrypted connection for AUTHINFO (" + describeReply(reply) + ")";
    else
        error = "login failed: " + describeReply(reply);
    return false;
}

NntpClient::Status NntpClient::selectGroup(const std::string& name, GroupRange& range,
                                           std::string& error) {
    NntpReply reply;
    if (!command("GROUP " + name, reply, error)) return Status::Failed;
    // A group the server does not have is an ordinary outcome: error is left untouched, and the
    // caller tells it by the status.
    if (reply.code == 411) return Status::Refused;
    if (reply.code != 211 || !parseGroupRange(reply.text, range)) {
        error = "GROUP " + name + ": " + describeReply(reply);
        return Status::Failed;
    }
    return Status::Ok;
}

bool NntpClient::groupList(std::string_view line, int expected,
                           const std::function<void(std::string_view)>& each, std::string& error) {
    NntpReply reply;
    if (!command(line, reply, error)) return false;
    if (reply.code != expected) {
        // Searching from 5 skips the blank in "LIST ACTIVE", which is kept whole, while "NEWGROUPS
        // 19700101 ..." is cut to "NEWGROUPS".
        error = std::string(line.substr(0, line.find(' ', 5))) + ": " + describeReply(reply);
        return false;
    }
    // The name passed on is a view of a temporary string, so the callback must copy what it wants
    // to keep.
    return reader_->readLines([&](std::string_view entry) { each(firstWord(entry)); }, error);
}

bool NntpClient::listActive(const std::function<void(std::string_view)>& each, std::string& error) {
    return groupList("LIST ACTIVE", 215, each, error);
}

bool NntpClient::newGroups(int64_t since, const std::function<void(std::string_view)>& each,
                           std::string& error) {
    std::time_t when = std::time_t(since);
    std::tm utc{};
    gmtime_r(&when, &utc);
    char line[64];
    // A since of 0 gives "NEWGROUPS 19700101 000000 GMT", 29 characters, well within the buffer.
    std::strftime(line, sizeof line, "NEWGROUPS %Y%m%d %H%M%S GMT", &utc);
    return groupList(line, 231, each, error);
}

NntpClient::Status
NntpClient::overview(uint64_t first, uint64_t last,
                     const std::function<void(uint64_t number, std::string_view messageId)>& each,
                     std::string& error) {
    std::string range = std::to_string(first) + "-" + std::to_string(last);
    // With no capability list OVER is tried first, and a 500 or 501 leads to XOVER. A list without
    // OVER goes straight to XOVER.
    bool over = hasCapability("OVER") || !capabilitiesKnown_;
    NntpReply reply;
    if (!command((over ? "OVER " : "XOVER ") + range, reply, error)) return Status::Failed;
    if (over && (reply.code == 500 || reply.code == 501) &&
        !command("XOVER " + range, reply, error))
        return Status::Failed;
    if (reply.code == 423 || reply.code == 420) return Status::Ok; // nothing in the range
    if (reply.code != 224) {
        // Codes from 400 up are a plain no and leave the session usable. Any other code is
        // unexpected here, so the call fails.
        if (reply.code >= 400) return Status::Refused;
        error = "OVER: " + describeReply(reply);
        return Status::Failed;
    }
    bool ok = reader_->readLines(
        [&](std::string_view line) {
            uint64_t number = 0;
            std::string_view messageId;
            // Lines that do not parse are skipped without failing the whole range.
            if (parseOverviewLine(line, number, messageId)) each(number, messageId);
        },
        error, maxOverviewLine);
    return ok ? Status::Ok : Status::Failed;
}

bool NntpClient::fetchArticles(const std::vector<uint64_t>& numbers, size_t sizeLimit,
                               const std::function<bool(const Article&)>& sink,
                               std::string& error) {
    // Requests done up to sent are in flight, and answers come in the order asked, so the next one
    // belongs to numbers[done]. With 200 numbers, 64 go out at first; when done reaches 32, 32 are
    // left in flight and 32 more are sent.
    size_t sent = 0;
    std::string text, requests, sendError;
    for (size_t done = 0; done < numbers.size(); ++done) {
        requests.clear();
        size_t batch = sent;
        // Topped up when half the requests are answered, so that one write carries many.
        if (sent - done <= pipelineDepth / 2)
            while (sendError.empty() && batch < numbers.size() && batch < done + pipelineDepth)
                requests += "ARTICLE " + std::to_string(numbers[batch++]) + "\r\n";
        // A connection closed by the server may still hold answers to earlier requests.
        if (!requests.empty() && send(requests, sendError)) sent = batch;
        // Nothing is in flight, so no answer can be waited for. After a failed send the loop gets
        // here only once the answers to earlier requests have been read.
        if (done == sent) {
            error = sendError;
            return false;
        }
        NntpReply reply;
        if (!reader_->readReply(reply, error)) return false;
        Article::Kind kind = Article::Kind::Missing;
        text.clear();
        if (reply.code == 220) {
            NntpReader::Block block = reader_->readBlock(text, sizeLimit, error);
            if (block == NntpReader::Block::Failed) return false;
            kind = block == NntpReader::Block::Whole ? Article::Kind::Received
                                                     : Article::Kind::TooLarge;
        } else if (reply.code != 423 && reply.code != 430) {
            error = "ARTICLE " + std::to_string(numbers[done]) + ": " + describeReply(reply);
            return false;
        }
        // Article refers to text, which is cleared for the next answer; the sink must copy what it
        // keeps.
        if (!sink(Article{kind, numbers[done], text})) {
            // Answers to the requests still in flight would come next: the session is over.
            reader_.reset();
            tls_.reset();
            socket_.reset();
            transport_ = nullptr;
            return true;
        }
    }
    return true;
}

// The answer to QUIT is read but does not matter, nor does a failure to send it. Closing runs from
// the reader down to the socket, and clearing transport_ makes later sends report "not connected"
// and a second quit do nothing.
void NntpClient::quit() {
    if (transport_ && reader_) {
        NntpReply reply;
        std::string ignored;
        command("QUIT", reply, ignored);
    }
    reader_.reset();
    tls_.reset();
    socket_.reset();
    transport_ = nullptr;
}
