/*
 * Runs a Python mail sink as a child process and reads back what it stored. The constructor gets
 * the port through a pipe from the child's output; after that the mail comes through the directory
 * box_, as a .msg and a .rcpt file for each message. bodyOf and headerOf look for two LFs in a
 * row, so they need the text after messages() has turned CRLF into LF.
 */
#include "tests/online/smtp_server.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "tests/online/fetch_home.h"

namespace onlinetest {

SmtpServer::SmtpServer() : box_(dir_ / "box") {
    std::filesystem::create_directories(box_);
    int out[2];
    if (::pipe(out) != 0) {
        failure_ = "no pipe";
        return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        ::execl("/usr/bin/python3", "python3", KELP_SOURCE_DIR "/tests/online/smtp_sink.py",
                box_.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    // The port line, or nothing when the server could not start.
    std::string line;
    // The parent has closed its write end, so a child that dies gives end of file at once instead
    // of a 20-second wait.
    pollfd wait{out[0], POLLIN, 0};
    while (line.find('\n') == std::string::npos && ::poll(&wait, 1, 20000) > 0) {
        char buffer[64];
        ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n <= 0) break;
        line.append(buffer, size_t(n));
    }
    ::close(out[0]);
    // atoi gives 0 for an empty or non-numeric line, and 0 counts as not started.
    port_ = uint16_t(std::atoi(line.c_str()));
    if (port_ == 0) failure_ = "aiosmtpd did not start (is python3-aiosmtpd installed?)";
}

SmtpServer::~SmtpServer() {
    // Also keeps kill() from getting -1, which would signal every process the user may signal.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    // 100 tries of 50 ms give the server 5 seconds to stop before SIGKILL.
    for (int i = 0; i < 100; ++i) {
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
        ::usleep(50000);
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
}

std::vector<SmtpServer::Message> SmtpServer::messages() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(box_))
        if (entry.path().extension() == ".msg") names.push_back(entry.path().stem().string());
    // Directory order is unspecified; callers index the result, so the sink's names must sort in
    // order of arrival.
    std::sort(names.begin(), names.end());
    std::vector<Message> result;
    for (const std::string& name : names) {
        Message message;
        std::string raw = readWhole(box_ + "/" + name + ".msg");
        // Only a CR right before an LF is dropped; a lone CR stays.
        for (size_t i = 0; i < raw.size(); ++i)
            if (!(raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n'))
                message.text += raw[i];
        message.recipients = lines(readWhole(box_ + "/" + name + ".rcpt"));
        result.push_back(message);
    }
    return result;
}

std::string SmtpServer::msmtpConfig(const std::string& dir) const {
    std::string path = dir + "/msmtprc";
    writeWhole(path, "defaults\naccount test\nhost 127.0.0.1\nport " + std::to_string(port_) +
                         "\nauth off\ntls off\nfrom kelp-user@kelp.test\naccount default : test\n");
    return path;
}

std::string bodyOf(const std::string& message) {
    size_t end = message.find("\n\n");
    return end == std::string::npos ? std::string() : message.substr(end + 2);
}

// Keeps the first of the two LFs: "A: 1\n\nx" gives "A: 1\n".
std::string headerOf(const std::string& message) {
    size_t end = message.find("\n\n");
    return end == std::string::npos ? message : message.substr(0, end + 1);
}

} // namespace onlinetest
