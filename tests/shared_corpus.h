#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

// Sets `path` to the shared corpus `name` (../shared/corpora beside the source tree). A test
// that needs it fails, saying where it looked, rather than passing without having run.
inline ::testing::AssertionResult sharedCorpus(const std::string& name, std::string& path) {
    path = std::string(KELP_SHARED_DIR) + "/corpora/" + name;
    if (std::filesystem::is_directory(path)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << path << " is missing: this test reads the shared corpora, kept in ../shared "
           << "beside the source tree";
}
