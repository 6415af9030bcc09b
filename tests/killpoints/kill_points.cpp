/*
 * Forks a child whose countdown is set before the work runs, and has the replaced rename, unlink
 * and fsync raise SIGKILL on the call that brings it to zero, before the real function is reached.
 */
#include "tests/killpoints/kill_points.h"

#include <dlfcn.h>
#include <errno.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

int callsLeft = 0; // 0: not armed

void beforeLastingStep() {
    if (callsLeft > 0 && --callsLeft == 0) ::raise(SIGKILL);
}

template <typename Function> Function next(const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

} // namespace

// Stand-ins for the C library's calls, in the test program only; unarmed they just pass on.
extern "C" int rename(const char* from, const char* to) {
    beforeLastingStep();
    static auto real = next<int (*)(const char*, const char*)>("rename");
    return real(from, to);
}

extern "C" int unlink(const char* path) {
    beforeLastingStep();
    static auto real = next<int (*)(const char*)>("unlink");
    return real(path);
}

extern "C" int fsync(int fd) {
    beforeLastingStep();
    static auto real = next<int (*)(int)>("fsync");
    return real(fd);
}

namespace killpoints {

bool runKilledAt(int n, const std::function<void()>& work) {
    pid_t child = ::fork();
    if (child == 0) {
        callsLeft = n;
        work();
        ::_exit(0);
    }
    int status = 0;
    // A signal may interrupt the wait, so EINTR repeats it until the child is reaped.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // Work that returns ends in _exit(0) and gives false.
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

} // namespace killpoints
