/*
 * Builds the ordered list of help directories without repeats. The running program's place is read
 * from the /proc/self/exe link; when that fails, the list simply lacks that candidate.
 */
#include "app/help_directories.h"

#include <algorithm>
#include <climits>
#include <unistd.h>
#include <utility>

namespace {

// The directory of the running program, or "" when the system does not say.
std::string programDirectory() {
    char path[PATH_MAX];
    // readlink writes no terminating null, so the returned length must bound the string.
    ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return "";
    std::string program(path, size_t(length));
    size_t slash = program.rfind('/');
    return slash == std::string::npos ? "" : program.substr(0, slash);
}

} // namespace

std::vector<std::string> helpDirectories(const std::string& storeRoot) {
    std::vector<std::string> directories;
    auto add = [&](std::string directory) {
        // Paths are compared as text, so two spellings of one directory both stay.
        if (std::find(directories.begin(), directories.end(), directory) == directories.end())
            directories.push_back(std::move(directory));
    };
    add(storeRoot);
    add(KELP_DATA_DIR);
    std::string program = programDirectory();
    // For /usr/bin/kelp this adds /usr/bin/../share/kelp.
    if (!program.empty()) add(program + "/../share/kelp");
    return directories;
}
