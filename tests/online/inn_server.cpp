/*
 * Runs a private INN news server for a test and feeds it articles. The constructor writes the
 * group list, forks a shell script into its own process group and waits until the server greets;
 * if that fails, the script's log becomes the failure text. feed() then plays a peer that offers
 * articles with IHAVE, and newGroup() goes through ctlinnd. stop() ends the group and any process
 * that left it, and may run twice, from a failed constructor and again from the destructor.
 */
#include "tests/online/inn_server.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace onlinetest {

namespace {

const char* const instanceScript = KELP_SOURCE_DIR "/tests/online/inn_instance.sh";

// A null source leaves the choice of local address to the kernel. The port is filled in only after
// the bind, which therefore takes any free local port.
int connectFrom(const char* source, uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    if (source) {
        ::inet_pton(AF_INET, source, &address.sin_addr);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            return -1;
        }
    }
    address.sin_port = htons(port);
    ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    // Reads give up after 10 seconds, so a silent server makes readLine() fail and cannot hang the
    // test.
    timeval timeout{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    return fd;
}

bool readLine(int fd, std::string& line) {
    line.clear();
    char c;
    // Reading one byte at a time takes nothing beyond the line, so no buffer has to be carried to
    // the next call. On an error or a close, the part read so far stays in the string.
    while (::read(fd, &c, 1) == 1) {
        if (c == '\n') return true;
        if (c != '\r') line += c;
    }
    return false;
}

bool writeAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

std::string wire(const std::string& text) {
    std::string out;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // NNTP ends an article with a lone dot, so a line that starts with a dot gets a second
        // one: ".a line" goes out as "..a line". The receiver takes it off again.
        if (!line.empty() && line[0] == '.') out += '.';
        out += line + "\r\n";
    }
    return out + ".\r\n";
}

// Runs a program found through PATH, without a shell and with its output discarded. Gives its exit
// status, 127 if it could not be started, or -1 if a signal ended it.
int run(const std::vector<std::string>& words) {
    pid_t child = ::fork();
    if (child == 0) {
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        std::vector<char*> argv;
        for (const std::string& w : words)
            argv.push_back(const_cast<char*>(w.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool waitForPort(uint16_t port, pid_t pid) {
    // Tries for about 10 seconds, 400 rounds of 25 ms. An open port is not enough: the greeting
    // must start with 2, the NNTP class for success.
    for (int i = 0; i < 400; ++i) {
        int fd = connectFrom("127.0.0.2", port);
        if (fd >= 0) {
            std::string greeting;
            bool ok = readLine(fd, greeting) && greeting.rfind("2", 0) == 0;
            ::close(fd);
            if (ok) return true;
        }
        // If the script has already ended, there is no point in waiting out the rest.
        if (::waitpid(pid, nullptr, WNOHANG) == pid) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
}

// The processes whose environment names this instance's configuration: nnrpd children that
// left the process group are found by it too.
std::vector<pid_t> instanceProcesses(const std::string& innconf) {
    std::vector<pid_t> found;
    std::string wanted = "INNCONF=" + innconf;
    DIR* proc = ::opendir("/proc");
    if (!proc) return found;
    while (dirent* entry = ::readdir(proc)) {
        pid_t pid = std::atoi(entry->d_name);
        // Entries of /proc that are not processes have names that atoi turns into 0.
        if (pid <= 0) continue;
        std::ifstream environ(std::string("/proc/") + entry->d_name + "/environ", std::ios::binary);
        std::string variable;
        // The variables in environ are separated by zero bytes, so each one is compared whole. A
        // file that cannot be read gives none, and the process is passed over.
        while (std::getline(environ, variable, '\0'))
            if (variable == wanted) {
                found.push_back(pid);
                break;
            }
    }
    ::closedir(proc);
    return found;
}

} // namespace

uint16_t freePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    socklen_t size = sizeof address;
    uint16_t port = 0;
    // Port 0 makes the kernel pick a free port, which getsockname reads back. The result is 0 if
    // either call fails.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

bool makeCertificates(const std::string& dir, TestCertificates& out) {
    std::filesystem::create_directories(dir);
    out.caFile = dir + "/ca.crt";
    out.certFile = dir + "/server.crt";
    out.keyFile = dir + "/server.key";
    std::string caKey = dir + "/ca.key", request = dir + "/server.csr", ext = dir + "/ext";
    // The stream is closed at the end of this statement, so openssl finds the complete file.
    std::ofstream(ext) << "subjectAltName=DNS:localhost\n";
    const std::string curve = "ec_paramgen_curve:prime256v1";
    // The order matters: the first command makes the authority, the second the server's key and
    // request, and the third signs that request with the authority's key. The first failure stops
    // the chain. -nodes leaves the keys without a passphrase, which nobody could type here.
    return run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", curve, "-nodes", "-keyout",
                caKey, "-out", out.caFile, "-days", "2", "-subj", "/CN=Kelp Test CA"}) == 0 &&
           run({"openssl", "req", "-newkey", "ec", "-pkeyopt", curve, "-nodes", "-keyout",
                out.keyFile, "-out", request, "-subj", "/CN=localhost"}) == 0 &&
           run({"openssl", "x509", "-req", "-in", request, "-CA", out.caFile, "-CAkey", caKey,
                "-CAcreateserial", "-out", out.certFile, "-days", "2", "-extfile", ext}) == 0;
}

InnServer::InnServer(std::vector<std::string> groups, bool tls) {
    root_ = dir_ / "inn";
    std::filesystem::create_directories(root_);
    // innd runs as news, which must reach its directory.
    ::chmod(dir_.path().c_str(), 0755);
    std::ofstream list(root_ + "/groups");
    for (const std::string& group : groups)
        list << group << " 0000000000 0000000001 y\n";
    // Closed by hand, so that the list is on disk before the script reads it.
    list.close();
    if (tls && !makeCertificates(root_ + "/tls", certificates_)) {
        failure_ = "cannot make the test certificates";
        return;
    }
    port_ = freePort();
    if (tls) tlsPort_ = freePort();
    pid_ = ::fork();
    // Child and parent both set the process group, so it exists whichever of them runs first.
    // stop() relies on it when it signals -pid_.
    if (pid_ == 0) {
        ::setpgid(0, 0);
        int log = ::open((root_ + "/instance.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(log, 1);
        ::dup2(log, 2);
        std::string port = std::to_string(port_), tlsPort = tls ? std::to_string(tlsPort_) : "";
        ::execl("/bin/bash", "bash", instanceScript, root_.c_str(), port.c_str(), tlsPort.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::setpgid(pid_, pid_);
    bool up = waitForPort(port_, pid_);
    // For TLS an accepted connection is enough, since no greeting comes before the handshake.
    // Success leaves the loop with up still true; the last of the 400 rounds sets it to false.
    for (int i = 0; up && tls && i < 400; ++i) {
        int fd = connectFrom(nullptr, tlsPort_);
        if (fd >= 0) {
            ::close(fd);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        up = i + 1 < 400;
    }
    if (!up) {
        // The log has to be read before the scratch directory goes away with the object.
        std::ifstream log(root_ + "/instance.log");
        std::stringstream text;
        text << log.rdbuf();
        failure_ = "INN did not start: " + text.str();
        stop();
    }
}

InnServer::~InnServer() {
    stop();
}

void InnServer::stop() {
    // Lets a second call do nothing. It also matters for kill(): with a pid_ of 0 the signal would
    // go to the test's own process group.
    if (pid_ <= 0) return;
    std::string innconf = root_ + "/etc/inn.conf";
    ::kill(-pid_, SIGTERM);
    // innd looks at the signal only when it next wakes.
    int fd = connectFrom("127.0.0.2", port_);
    if (fd >= 0) ::close(fd);
    bool gone = false;
    // The script has about 2 seconds to end by itself before the whole group is killed. The
    // blocking waitpid below is for a child not yet collected.
    for (int i = 0; i < 200 && !gone; ++i) {
        gone = ::waitpid(pid_, nullptr, WNOHANG) == pid_;
        if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(-pid_, SIGKILL);
    if (!gone) ::waitpid(pid_, nullptr, 0);
    // Processes that left the group are not reached by the kill above, so they are found by their
    // environment.
    for (pid_t pid : instanceProcesses(innconf))
        ::kill(pid, SIGKILL);
    pid_ = -1;
}

bool InnServer::feed(const std::vector<std::string>& articles, std::string& error) {
    int fd = connectFrom("127.0.0.2", port_);
    if (fd < 0) {
        error = "cannot connect to INN as a peer";
        return false;
    }
    std::string line;
    bool ok = readLine(fd, line);
    for (const std::string& text : articles) {
        size_t id = text.find("Message-ID: ");
        // Each text must have a Message-ID header written exactly like this; 12 is the length of
        // "Message-ID: ". For "Message-ID: <a@b>" the result is "<a@b>", up to the end of the
        // line.
        std::string messageId = text.substr(id + 12, text.find('\n', id) - id - 12);
        // 335 asks for the article and 235 confirms it. The && chain stops at the first step that
        // fails, so line still holds the server's last reply for the error text. Articles accepted
        // before that stay on the server.
        ok = ok && writeAll(fd, "IHAVE " + messageId + "\r\n") && readLine(fd, line) &&
             line.rfind("335", 0) == 0 && writeAll(fd, wire(text)) && readLine(fd, line) &&
             line.rfind("235", 0) == 0;
        if (!ok) {
            error = "IHAVE " + messageId + ": " + line;
            break;
        }
    }
    writeAll(fd, "QUIT\r\n");
    ::close(fd);
    return ok;
}

bool InnServer::newGroup(const std::string& name, std::string& error) {
    std::string innconf = root_ + "/etc/inn.conf";
    ::setenv("INNCONF", innconf.c_str(), 1);
    // ctlinnd finds this instance through INNCONF, which the child inherits; it is unset
    // afterwards so that later children do not get it. setpriv switches to the news user, which
    // takes root rights.
    int status = run({"setpriv", "--reuid", "news", "--regid", "news", "--init-groups",
                      "/usr/lib/news/bin/ctlinnd", "-s", "newgroup", name, "y"});
    ::unsetenv("INNCONF");
    if (status != 0) error = "ctlinnd newgroup " + name + " failed";
    return status == 0;
}

// Builds the text with plain newlines and a blank line after the header; wire() makes the network
// form of it.
std::string article(const std::vector<std::string>& header, const std::string& body) {
    std::string text;
    for (const std::string& line : header)
        text += line + "\n";
    return text + "\n" + body;
}

// Prefix and number make the Message-ID unique, and the number in the subject is what the proxy's
// markers look for. The last body line starts with a dot, so each such article also tests the
// doubling of dots on the way in and out.
std::string numberedArticle(const std::string& newsgroups, const std::string& prefix, int n) {
    std::string number = std::to_string(n);
    return article({"Path: feeder!not-for-mail", "From: Tester <tester@kelp.test>",
                    "Newsgroups: " + newsgroups, "Subject: article " + number,
                    "Date: Mon, 02 Jan 2006 10:00:00 GMT",
                    "Message-ID: <" + prefix + "-" + number + "@kelp.test>"},
                   "Body of article " + number + ".\n.a line that starts with a dot\n");
}

} // namespace onlinetest
