/*
 * Keeps the fetch marks in two maps and turns them into lines of text and back. load must come
 * first, as it sets the path that save writes to. The setters change memory only, and nothing
 * reaches the disk until save.
 */
#include "online/fetch_state.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "store/file_rewrite.h"

bool FetchState::load(const std::string& path, std::string& error) {
    path_ = path;
    groups_.clear();
    listTimes_.clear();
    std::ifstream in(path);
    if (!in) {
        // On the first run there is no file yet, and the cleared maps are the right state.
        if (errno == ENOENT) return true;
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string server, group, number;
        // Nineteen digits at most stay below the largest uint64_t, which has twenty, so stoull
        // cannot throw here. Lines that fail the test are dropped and vanish at the next save.
        if (!(fields >> server >> group >> number) || number.empty() ||
            number.find_first_not_of("0123456789") != std::string::npos || number.size() > 19)
            continue; // a line this program never wrote
        uint64_t value = std::stoull(number);
        // A dot in the group's place marks the time of the group list.
        if (group == ".")
            listTimes_[server] = int64_t(value);
        else
            groups_[server][group] = value;
    }
    return true;
}

bool FetchState::save(std::string& error) const {
    std::string text;
    for (const auto& [server, time] : listTimes_)
        text += server + " . " + std::to_string(time) + "\n";
    for (const auto& [server, groups] : groups_)
        for (const auto& [group, number] : groups)
            text += server + " " + group + " " + std::to_string(number) + "\n";
    if (!rewriteFile(path_, text)) {
        error = "cannot write " + path_ + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

uint64_t FetchState::lastArticle(const std::string& server, const std::string& group) const {
    // Uses find because indexing would add an empty entry, which a const method cannot do.
    auto found = groups_.find(server);
    if (found == groups_.end()) return 0;
    auto number = found->second.find(group);
    return number == found->second.end() ? 0 : number->second;
}

void FetchState::setLastArticle(const std::string& server, const std::string& group,
                                uint64_t number) {
    groups_[server][group] = number;
}

int64_t FetchState::groupListTime(const std::string& server) const {
    auto found = listTimes_.find(server);
    return found == listTimes_.end() ? 0 : found->second;
}

void FetchState::setGroupListTime(const std::string& server, int64_t time) {
    listTimes_[server] = time;
}
