/*
 * Gives an end-to-end test a private directory tree with a store and a home, filled with a small
 * config and an empty active file. The constructor builds the tree, environment() points a program
 * at it, and the destructor removes it. The file helpers take paths relative to the root, so a
 * test can prepare input and inspect what the program left behind.
 */
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "tests/harness/terminal_session.h"

namespace harness {

Sandbox::Sandbox() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kelp-e2e-XXXXXX").string();
    // mkdtemp replaces the X's inside the string's own buffer, so pattern holds the real name only
    // after the call.
    if (::mkdtemp(pattern.data())) root_ = pattern;
    kelp_ = root_ + "/store";
    home_ = root_ + "/home";
    std::filesystem::create_directories(kelp_);
    std::filesystem::create_directories(home_ + "/kelp");
    writeFile("home/kelp/config", "editor true\n"
                                  "host example.org\n"
                                  "name Test User\n"
                                  "user tester\n"
                                  "reply " +
                                      home_ + "/reply.zip\n");
    writeFile("store/active", "");
}

Sandbox::~Sandbox() {
    if (root_.empty()) return;
    // With an error code remove_all reports a failed removal there instead of throwing out of the
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
}

Environment Sandbox::environment() const {
    return {{"KELP", kelp_}, {"HOME", home_}, {"KELPRC", ""}, {"EDITOR", ""}};
}

bool Sandbox::writeFile(const std::string& relative, const std::string& content) const {
    std::filesystem::path file = path(relative);
    std::error_code ignored;
    std::filesystem::create_directories(file.parent_path(), ignored);
    std::ofstream out(file, std::ios::binary);
    out << content;
    return bool(out);
}

// A file that cannot be opened reads as an empty string; exists() tells the two apart.
std::string Sandbox::readFile(const std::string& relative) const {
    std::ifstream in(path(relative), std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

bool Sandbox::exists(const std::string& relative) const {
    return std::filesystem::exists(path(relative));
}

int Sandbox::mode(const std::string& relative) const {
    struct stat info;
    if (::stat(path(relative).c_str(), &info) != 0) return -1;
    // Drops the file type and keeps the permission, set-id and sticky bits: 0100644 becomes 0644.
    return int(info.st_mode & 07777);
}

} // namespace harness
