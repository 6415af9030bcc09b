// A preloaded library for tests: counts the calls that change files under KELP_FAULT_PREFIX
// (write, pwrite, rename, fsync, fdatasync, ftruncate) and acts at call number KELP_FAULT_AT,
// as KELP_FAULT_MODE says:
//   kill    the call is made, then the process is killed (SIGKILL);
//   tear    a write writes half its bytes, then the process is killed;
//   enospc  that call and every later one fails with ENOSPC, as on a full disk (but for
//           overwriting bytes a file has, and for truncating);
//   count   nothing; the number of calls is written to KELP_FAULT_COUNT at exit.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static long calls;

static int underPrefix(const char* path) {
    const char* prefix = getenv("KELP_FAULT_PREFIX");
    return prefix && path && strncmp(path, prefix, strlen(prefix)) == 0;
}

static int fdUnderPrefix(int fd) {
    char link[64], path[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, path, sizeof path - 1);
    if (n <= 0) return 0;
    path[n] = '\0';
    return underPrefix(path);
}

// 0: go on; 1: kill after the call; 2: tear; -1: fail.
static int act(int counted) {
    if (!counted) return 0;
    ++calls;
    const char* at = getenv("KELP_FAULT_AT");
    const char* mode = getenv("KELP_FAULT_MODE");
    long point = at ? atol(at) : 0;
    if (!mode || point <= 0 || calls < point) return 0;
    if (strcmp(mode, "enospc") == 0) return -1;
    if (calls != point) return 0;
    if (strcmp(mode, "tear") == 0) return 2;
    if (strcmp(mode, "kill") == 0) return 1;
    return 0;
}

#define NEXT(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

// Overwriting bytes a file already has needs no room, so a full disk lets it happen.
static int needsRoom(int fd, size_t size, off_t offset, int positioned) {
    struct stat st;
    return !positioned || fstat(fd, &st) != 0 || offset + (off_t)size > st.st_size;
}

static ssize_t writeOrTear(int fd, const void* data, size_t size, off_t offset, int positioned) {
    int what = act(fdUnderPrefix(fd));
    if (what < 0 && !needsRoom(fd, size, offset, positioned)) what = 0;
    if (what < 0) {
        errno = ENOSPC;
        return -1;
    }
    if (what == 2 && size > 1) size /= 2;
    ssize_t n = positioned ? NEXT(pwrite)(fd, data, size, offset) : NEXT(write)(fd, data, size);
    if (what > 0) raise(SIGKILL);
    return n;
}

ssize_t write(int fd, const void* data, size_t size) {
    return writeOrTear(fd, data, size, 0, 0);
}

ssize_t pwrite(int fd, const void* data, size_t size, off_t offset) {
    return writeOrTear(fd, data, size, offset, 1);
}

ssize_t pwrite64(int fd, const void* data, size_t size, off_t offset) {
    return writeOrTear(fd, data, size, offset, 1);
}

static int afterCall(int what, int result) {
    if (what > 0) raise(SIGKILL);
    return result;
}

int rename(const char* from, const char* to) {
    int what = act(underPrefix(to));
    if (what < 0) return errno = ENOSPC, -1;
    return afterCall(what, NEXT(rename)(from, to));
}

int fsync(int fd) {
    int what = act(fdUnderPrefix(fd));
    if (what < 0) return errno = ENOSPC, -1;
    return afterCall(what, NEXT(fsync)(fd));
}

int fdatasync(int fd) {
    int what = act(fdUnderPrefix(fd));
    if (what < 0) return errno = ENOSPC, -1;
    return afterCall(what, NEXT(fdatasync)(fd));
}

int ftruncate(int fd, off_t length) {
    // A full disk still lets a file shrink.
    int what = act(fdUnderPrefix(fd));
    return afterCall(what < 0 ? 0 : what, NEXT(ftruncate)(fd, length));
}

int ftruncate64(int fd, off_t length) {
    return ftruncate(fd, length);
}

__attribute__((destructor)) static void reportCount(void) {
    const char* file = getenv("KELP_FAULT_COUNT");
    if (!file) return;
    FILE* out = fopen(file, "w");
    if (!out) return;
    fprintf(out, "%ld\n", calls);
    fclose(out);
}
