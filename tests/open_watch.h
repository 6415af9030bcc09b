#pragma once
#include <sys/inotify.h>
#include <unistd.h>

#include <string>

// Counts the openings of one file since the watch began, as the kernel reports them: each
// open is queued before the call returns, so the count is exact once the opener has returned.
// Closings are watched too, only so that two openings in a row are not merged into one event.
class OpenWatch {
  public:
    explicit OpenWatch(const std::string& path)
        : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)),
          watch_(fd_ >= 0 ? ::inotify_add_watch(fd_, path.c_str(), IN_OPEN | IN_CLOSE) : -1) {}
    ~OpenWatch() {
        if (fd_ >= 0) ::close(fd_);
    }
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;

    bool ready() const { return watch_ >= 0; }
    // The openings since the last call.
    int openings() {
        int count = 0;
        alignas(inotify_event) char buffer[4096];
        ssize_t n;
        while ((n = ::read(fd_, buffer, sizeof buffer)) > 0)
            for (ssize_t at = 0; at < n;) {
                auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                count += (event->mask & IN_OPEN) != 0;
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        return count;
    }

  private:
    int fd_;
    int watch_;
};
