#pragma once
#include <cstdint>
#include <map>
#include <string>

// What kelp-fetch has brought into the store, per server and group: the highest article
// number dealt with, and when the server's group list was last read. Kept in a text file
// (mode 0600) of lines "server group number" and "server . time", rewritten whole through a
// temporary file, so that a crash leaves the old or the new state.
class FetchState {
  public:
    // A missing file is an empty state; false, with the reason, when it cannot be read.
    bool load(const std::string& path, std::string& error);
    bool save(std::string& error) const;

    // 0 when nothing was fetched from the group yet.
    uint64_t lastArticle(const std::string& server, const std::string& group) const;
    void setLastArticle(const std::string& server, const std::string& group, uint64_t number);
    // 0 when the group list was never read.
    int64_t groupListTime(const std::string& server) const;
    void setGroupListTime(const std::string& server, int64_t time);

  private:
    std::string path_;
    std::map<std::string, std::map<std::string, uint64_t>> groups_; // server -> group -> number
    std::map<std::string, int64_t> listTimes_;
};
