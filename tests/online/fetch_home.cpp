/*
 * Gives a test its own home and store in a scratch directory, runs the kelp-fetch binary there as
 * a child process, and reads back what it left. The settings and subscriptions are plain files
 * written before a run. start() leaves the read ends of two pipes in out_ and err_, and finish()
 * drains and closes them, so each start() needs its finish() before the next one on the same
 * object.
 */
#include "tests/online/fetch_home.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "tests/import/import_test_support.h"

namespace onlinetest {

// A file that is missing or cannot be opened reads as an empty string, without an error.
std::string readWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeWhole(const std::string& path, const std::string& bytes, mode_t mode) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // The temporary stream is closed at the end of this statement, so the bytes are written before
    // the mode is set. chmod gives the exact mode whatever the umask or an older file had.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    ::chmod(path.c_str(), mode);
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    // A final newline adds no empty line: "a\nb\n" gives two lines, and empty text gives none.
    while (std::getline(in, line))
        out.push_back(line);
    return out;
}

FetchHome::FetchHome() : kelp(dir_ / "store"), home(dir_ / "home") {
    std::filesystem::create_directories(home + "/kelp");
}

// Replaces the whole file, so no setting from an earlier call remains.
void FetchHome::configure(const std::vector<std::string>& settings) {
    std::string text;
    for (const std::string& line : settings)
        text += line + "\n";
    writeWhole(home + "/kelp/config", text);
}

void FetchHome::configurePlain(uint16_t port, int fetchLimit) {
    configure({"nntp-server 127.0.0.1:" + std::to_string(port), "nntp-tls no",
               "fetch-limit " + std::to_string(fetchLimit)});
}

void FetchHome::subscribe(const std::vector<std::string>& groups) {
    std::string text;
    for (const std::string& group : groups)
        text += group + ":\n";
    writeWhole(home + "/kelp/newsrc", text);
}

pid_t FetchHome::start(long long fileSizeLimit) {
    int out[2], err[2];
    if (::pipe(out) != 0 || ::pipe(err) != 0) return -1;
    pid_t child = ::fork();
    if (child == 0) {
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        ::close(out[0]);
        ::close(err[0]);
        if (fileSizeLimit > 0) {
            // Both the ignored signal and the limit survive execve, so they hold for kelp-fetch
            // itself.
            std::signal(SIGXFSZ, SIG_IGN); // a write past the limit fails instead
            rlimit size{rlim_t(fileSizeLimit), rlim_t(fileSizeLimit)};
            ::setrlimit(RLIMIT_FSIZE, &size);
        }
        // The child gets just these three variables, so nothing in the tester's own environment
        // can change the result.
        std::string homeVar = "HOME=" + home, kelpVar = "KELP=" + kelp;
        char* envp[] = {homeVar.data(), kelpVar.data(), const_cast<char*>("PATH=/usr/bin:/bin"),
                        nullptr};
        char* argv[] = {const_cast<char*>(KELP_FETCH_BINARY), nullptr};
        ::execve(argv[0], argv, envp);
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    // The parent's copies of the write ends had to be closed first, or the reads in finish() would
    // never see the end of the output.
    out_ = out[0];
    err_ = err[0];
    return child;
}

RunResult FetchHome::finish(pid_t pid) {
    RunResult result;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(out_, buffer, sizeof buffer)) > 0)
        result.out.append(buffer, size_t(n));
    while ((n = ::read(err_, buffer, sizeof buffer)) > 0)
        result.err.append(buffer, size_t(n));
    ::close(out_);
    ::close(err_);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed by SIGKILL, signal 9, gives 137; one whose execve failed gives 127.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

RunResult FetchHome::fetch(long long fileSizeLimit) {
    return finish(start(fileSizeLimit));
}

std::map<std::string, int> FetchHome::messageIds(const std::string& group) const {
    std::map<std::string, int> ids;
    importtest::ReadGroup read = importtest::readGroup(kelp, group);
    // Counting instead of collecting lets a test see an article filed twice. Entries without a
    // Message-ID are counted together under the empty key.
    for (const auto& entry : read.entries)
        ++ids[entry->messageId ? entry->messageId.get() : ""];
    return ids;
}

std::string FetchHome::state() const {
    return readWhole(home + "/kelp/fetch-state");
}

void expectOneArticle(const std::string& kelp, const char* group, const std::string& body,
                      const std::vector<std::string>& headerLines) {
    SCOPED_TRACE(group);
    importtest::ReadGroup read = importtest::readGroup(kelp, group);
    ASSERT_EQ(read.entries.size(), 1u);
    std::string text = importtest::articleText(kelp, *read.entries[0]);
    size_t end = text.find("\n\n");
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(text.substr(end + 2), body);
    // The added newline in front and the one kept at the end let the first and last header lines
    // match as whole lines too.
    std::string header = "\n" + text.substr(0, end + 1);
    for (const std::string& line : headerLines)
        EXPECT_NE(header.find("\n" + line + "\n"), std::string::npos) << line;
}

} // namespace onlinetest
