#pragma once
#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "tests/online/inn_server.h"

namespace onlinetest {

struct RunResult {
    int status = -1; // exit status, or 128 + signal
    std::string out, err;
};

// A user of kelp-fetch: a home with kelp/config and kelp/newsrc, and a store of their own.
class FetchHome {
    ScratchDir dir_; // first: the paths below are made from it

  public:
    FetchHome();
    std::string kelp, home;

    // Writes HOME/kelp/config from the lines.
    void configure(const std::vector<std::string>& lines);
    // The usual plain-text setting for a server on 127.0.0.1.
    void configurePlain(uint16_t port, int fetchLimit = 500);
    void subscribe(const std::vector<std::string>& groups);

    RunResult fetch(long long fileSizeLimit = 0);
    // Starts kelp-fetch and returns its pid; `finish` collects it. With a limit, no file it
    // writes may grow beyond it, as on a full disk.
    pid_t start(long long fileSizeLimit = 0);
    RunResult finish(pid_t pid);

    // Message-ID -> how often the group's index lists it.
    std::map<std::string, int> messageIds(const std::string& group) const;
    std::string state() const;

  private:
    int out_ = -1, err_ = -1;
};

std::string readWhole(const std::string& path);
void writeWhole(const std::string& path, const std::string& bytes, mode_t mode = 0600);
// The error output as lines.
std::vector<std::string> lines(const std::string& text);
// Checks that the group of a store holds one article, with this body and these header lines
// among its own.
void expectOneArticle(const std::string& kelp, const char* group, const std::string& body,
                      const std::vector<std::string>& headerLines);

} // namespace onlinetest
