/*
 * Replaces five file calls of the C library so that a forked child can be killed at a chosen file
 * change. runKilled sets a mode and a countdown in the child and runs the work there; each wrapper
 * reports to count before or after the real call, and the report that brings the countdown to zero
 * raises SIGKILL. The parent reads from the wait status whether that happened. Its own copy of the
 * countdown stays at zero, so its calls pass straight through.
 */
#include "tests/kill_points/kill_points.h"

#include <dlfcn.h>
#include <errno.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

namespace {

enum class Armed { no, beforeLastingStep, afterChange };

// Set only in the child.
Armed armed = Armed::no;
int remaining = 0;

// With remaining at 2, the first matching call leaves 1 and the second one kills.
void count(Armed when) {
    if (armed == when && remaining > 0 && --remaining == 0) ::raise(SIGKILL);
}

template <typename F> F real(const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

bool runKilled(Armed when, int n, const std::function<void()>& work) {
    // Without this flush, text still buffered in the parent would be copied into the child and
    // could be written twice.
    std::fflush(nullptr);
    pid_t child = ::fork();
    if (child == 0) {
        armed = when;
        remaining = n;
        work();
        ::_exit(0);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

} // namespace

extern "C" {

ssize_t write(int fd, const void* buffer, size_t length) {
    static auto next = real<ssize_t (*)(int, const void*, size_t)>("write");
    ssize_t result = next(fd, buffer, length);
    count(Armed::afterChange);
    return result;
}

ssize_t pwrite(int fd, const void* buffer, size_t length, off_t offset) {
    static auto next = real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
    ssize_t result = next(fd, buffer, length, offset);
    count(Armed::afterChange);
    return result;
}

int rename(const char* from, const char* to) noexcept {
    count(Armed::beforeLastingStep);
    static auto next = real<int (*)(const char*, const char*)>("rename");
    int result = next(from, to);
    count(Armed::afterChange);
    return result;
}

int unlink(const char* path) noexcept {
    count(Armed::beforeLastingStep);
    static auto next = real<int (*)(const char*)>("unlink");
    int result = next(path);
    count(Armed::afterChange);
    return result;
}

int fsync(int fd) {
    count(Armed::beforeLastingStep);
    static auto next = real<int (*)(int)>("fsync");
    return next(fd);
}

} // extern "C"

namespace killpoints {

bool runKilledAt(int n, const std::function<void()>& work) {
    return runKilled(Armed::beforeLastingStep, n, work);
}

bool runKilledAfter(int n, const std::function<void()>& body) {
    return runKilled(Armed::afterChange, n, body);
}

} // namespace killpoints
