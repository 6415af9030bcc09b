#include "tests/kill_points/kill_points.h"

#include <dlfcn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

namespace {

// Set only in the child; the count of changes still allowed.
int remaining = -1;

void changed() {
    if (remaining > 0 && --remaining == 0) ::raise(SIGKILL);
}

template <typename F> F real(const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" {

ssize_t write(int fd, const void* buffer, size_t length) {
    static auto next = real<ssize_t (*)(int, const void*, size_t)>("write");
    ssize_t result = next(fd, buffer, length);
    changed();
    return result;
}

ssize_t pwrite(int fd, const void* buffer, size_t length, off_t offset) {
    static auto next = real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
    ssize_t result = next(fd, buffer, length, offset);
    changed();
    return result;
}

int rename(const char* from, const char* to) noexcept {
    static auto next = real<int (*)(const char*, const char*)>("rename");
    int result = next(from, to);
    changed();
    return result;
}

int unlink(const char* path) noexcept {
    static auto next = real<int (*)(const char*)>("unlink");
    int result = next(path);
    changed();
    return result;
}

} // extern "C"

bool runKilledAfter(int n, const std::function<void()>& body) {
    std::fflush(nullptr);
    pid_t child = ::fork();
    if (child == 0) {
        remaining = n;
        body();
        ::_exit(0);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
    }
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}
