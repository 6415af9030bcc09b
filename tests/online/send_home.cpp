/*
 * Puts messages into a reply packet, runs kelp-send on it and reads back what is left. queue()
 * appends records to the reply area, pack() turns the area into the zip packet, and packetBytes()
 * and queued() unpack that again. All of them take their paths from area(). The programs run
 * through runProgramWith(), which captures both output streams and the exit status.
 */
#include "tests/online/send_home.h"

#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "format/record_scan.h"
#include "replies/external_command.h"

namespace onlinetest {

// The packet path written here has to be the one in area(); otherwise kelp-send would look in
// another place than pack() writes to.
void SendHome::configure(const std::vector<std::string>& settings) {
    std::vector<std::string> all = {"reply " + user.home + "/kelp/reply.zip"};
    all.insert(all.end(), settings.begin(), settings.end());
    user.configure(all);
}

// The pack and unpack commands are those of a default MessageStore, so the tests use the built-in
// settings.
ReplyArea SendHome::area() const {
    MessageStore defaults;
    return ReplyArea{user.home + "/replies", user.home + "/kelp/reply.zip", defaults.compress,
                     defaults.uncompress};
}

// A record is a 4-byte length followed by the text. The area's files have it in little endian, so
// 300 bytes start with 2C 01 00 00, whereas queued() reads the packet's files as big endian; the
// two must not be mixed up. The result of mkdir is ignored because the directory exists from the
// second message on.
void SendHome::queue(const std::string& kind, const std::string& text) {
    std::string path = area().replyFile(kind);
    ::mkdir(area().directory.c_str(), 0700);
    std::string bytes = readWhole(path);
    unsigned char length[4];
    encodeRecordLength(uint32_t(text.size()), length, ByteOrder::little);
    bytes.append(reinterpret_cast<char*>(length), 4);
    writeWhole(path, bytes + text);
}

// Any result but packed gives false, also one that is not an error.
bool SendHome::pack() {
    return packReplies(area()) == PackResult::packed;
}

bool SendHome::packetExists() const {
    return std::filesystem::exists(area().packetPath);
}

// No packet gives an empty string, but a packet that fails to unpack gives a text of its own, so a
// test can tell the two apart. A kind other than "mail" reads the news file.
std::string SendHome::packetBytes(const std::string& kind) const {
    if (!packetExists()) return std::string();
    ScratchDir scratch;
    if (runProgram({"unzip", "-oq", area().packetPath, "-d", scratch.path()}, "", true) != 0)
        return "(the packet does not unpack)";
    return readWhole(scratch / (kind == "mail" ? "MAIL.MSG" : "NEWS.MSG"));
}

std::vector<std::string> SendHome::queued(const std::string& kind) const {
    std::vector<std::string> texts;
    std::string data = packetBytes(kind);
    for (const RecordScan::Record& record : scanRecords(data, ByteOrder::big).records)
        texts.push_back(data.substr(record.offset, record.length));
    return texts;
}

// Only HOME and KELP are handed over, so the settings of whoever runs the tests have no influence.
RunResult SendHome::send(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {KELP_SEND_BINARY};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return runProgramWith(argv, {"HOME=" + user.home, "KELP=" + user.kelp});
}

// The child gets the write ends of two pipes as its output, and the parent reads until both are at
// their end before it collects the status.
RunResult runProgramWith(const std::vector<std::string>& arguments,
                         const std::vector<std::string>& environment) {
    int out[2], err[2];
    RunResult result;
    if (::pipe(out) != 0 || ::pipe(err) != 0) return result;
    pid_t child = ::fork();
    if (child == 0) {
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        ::close(out[0]);
        ::close(err[0]);
        // execve() wants arrays of plain pointers that end in a null. They point into the strings
        // of env and arguments, so PATH has to be added before the first pointer is taken: a later
        // push_back could move the strings.
        std::vector<std::string> env = environment;
        env.push_back("PATH=/usr/bin:/bin");
        std::vector<char*> envp, argv;
        for (std::string& pair : env)
            envp.push_back(pair.data());
        envp.push_back(nullptr);
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    // Both pipes at once: a full one must not stall the other.
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    // Counts the pipes not yet at their end. The end is seen only because the parent has closed
    // its own copies of the write ends above; with those open, read() would go on waiting.
    int open = 2;
    // The 60 seconds apply to each wait for output, not to the whole run. A timeout or an error
    // ends the loop as well.
    while (open > 0 && ::poll(fds, 2, 60000) > 0)
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !fds[i].revents) continue;
            char buffer[4096];
            ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, size_t(n));
            } else {
                ::close(fds[i].fd);
                // poll() skips negative descriptors, so a finished pipe is not reported again.
                fds[i].fd = -1;
                --open;
            }
        }
    // After a timeout a pipe may still be open here.
    for (pollfd& fd : fds)
        if (fd.fd >= 0) ::close(fd.fd);
    int status = 0;
    ::waitpid(child, &status, 0);
    // A program killed by a signal gives 128 plus its number, as in a shell: SIGKILL, 9, becomes
    // 137. A program that could not be started shows as 127.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

} // namespace onlinetest
