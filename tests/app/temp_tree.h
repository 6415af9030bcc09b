/*
 * Gives a test a directory of its own under /tmp and takes paths relative to it; the constructor
 * creates it and the destructor deletes it, so copies, which would delete the same tree twice, are
 * ruled out.
 */
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

// A fresh temporary directory, removed with everything in it.
class TempTree {
  public:
    TempTree() {
        // A writable array, because mkdtemp replaces the X characters in place.
        char pattern[] = "/tmp/kelp-app-XXXXXX";
        if (::mkdtemp(pattern)) root_ = pattern;
        EXPECT_FALSE(root_.empty());
    }
    ~TempTree() {
        // The overload with an error code reports a failed removal without throwing from the
        // destructor.
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    const std::string& root() const { return root_; }
    std::string path(const std::string& relative) const { return root_ + "/" + relative; }

    void makeDirectory(const std::string& relative) const {
        std::filesystem::create_directories(path(relative));
    }
    void write(const std::string& relative, const std::string& bytes) const {
        std::filesystem::create_directories(std::filesystem::path(path(relative)).parent_path());
        std::FILE* file = std::fopen(path(relative).c_str(), "wb");
        // A failure returns from write only; the calling test goes on.
        ASSERT_NE(file, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
    bool exists(const std::string& relative) const {
        return std::filesystem::exists(path(relative));
    }

  private:
    std::string root_;
};
