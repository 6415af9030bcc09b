/*
 * Builds a throwaway store and home directory, writes a configuration into the home, and fills the
 * store by running the import binary as a child process. The constructor sets ok_ once the
 * directories and the configuration exist, and runImport starts nothing without it. A run replaces
 * output_ and status_, so a test must read them before the next one. The destructor deletes the
 * tree.
 */
#include "tests/harness/store_fixture.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#ifndef KELP_IMPORT_BINARY
#error "KELP_IMPORT_BINARY must name the kelp-import binary"
#endif

namespace {

void removeAll(const std::string& path) {
    struct stat st;
    // lstat does not follow links, so a symbolic link is itself unlinked and the tree it points to
    // stays.
    if (::lstat(path.c_str(), &st) != 0) return;
    if (S_ISDIR(st.st_mode)) {
        if (DIR* dir = ::opendir(path.c_str())) {
            while (dirent* item = ::readdir(dir))
                if (std::strcmp(item->d_name, ".") && std::strcmp(item->d_name, ".."))
                    removeAll(path + "/" + item->d_name);
            ::closedir(dir);
        }
        ::rmdir(path.c_str());
    } else {
        ::unlink(path.c_str());
    }
}

bool writeText(const std::string& path, const std::string& text) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    return ::close(fd) == 0 && ok;
}

} // namespace

StoreFixture::StoreFixture() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kelp-store.XXXXXX";
    // mkdtemp fills in the X's in place, so pattern holds the real name afterwards. On failure
    // root_ stays empty, which tells the destructor that there is nothing to delete.
    if (!::mkdtemp(pattern.data())) return;
    root_ = pattern;
    kelp_ = root_ + "/store";
    home_ = root_ + "/home";
    // The order matters: writeConfig opens a file inside home/kelp, so that directory has to exist
    // first.
    ok_ = ::mkdir(kelp_.c_str(), 0755) == 0 && ::mkdir(home_.c_str(), 0700) == 0 &&
          ::mkdir((home_ + "/kelp").c_str(), 0700) == 0 && writeConfig();
}

StoreFixture::~StoreFixture() {
    if (!root_.empty()) removeAll(root_);
}

bool StoreFixture::writeConfig(const std::string& extraLines) {
    std::string config = "editor true\n"
                         "host example.org\n"
                         "name Test User\n"
                         "user test\n"
                         "reply " +
                         home_ +
                         "/reply.zip\n"
                         "sent-mail sent-mail\n"
                         "sent-news sent-news\n" +
                         extraLines;
    return writeText(home_ + "/kelp/config", config);
}

std::vector<std::string> StoreFixture::environment() const {
    return {"KELP=" + kelp_, "HOME=" + home_, "TZ=UTC"};
}

bool StoreFixture::runImport(const std::vector<std::string>& arguments) {
    // Cleared before the first early return, so a run that never starts shows no output and status
    // -1 instead of the previous result.
    output_.clear();
    status_ = -1;
    if (!ok_) return false;
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return false;
    std::vector<std::string> env = environment();
    if (const char* path = std::getenv("PATH")) env.push_back(std::string("PATH=") + path);
    std::vector<std::string> args = {KELP_IMPORT_BINARY};
    args.insert(args.end(), arguments.begin(), arguments.end());
    pid_t child = ::fork();
    if (child < 0) {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        return false;
    }
    if (child == 0) {
        ::dup2(pipeFds[1], 1);
        ::dup2(pipeFds[1], 2);
        std::vector<char*> argv, envp;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    char buffer[4096];
    ssize_t n;
    // Read to the end before waiting: a child that fills the pipe blocks until someone reads, so
    // waiting first could hang both.
    while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0)
        output_.append(buffer, size_t(n));
    ::close(pipeFds[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
    }
    // A child killed by SIGKILL (9) gives 137; one whose execve failed gives 127.
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return status_ == 0;
}

bool StoreFixture::build(const std::string& messagesDir,
                         const std::vector<std::string>& extraArguments) {
    std::vector<std::string> args = {"--quiet"};
    args.insert(args.end(), extraArguments.begin(), extraArguments.end());
    args.push_back(messagesDir);
    // Text in the output fails the build even when the exit status is 0.
    return runImport(args) && output_.empty();
}
