#pragma once
#include <cstdio>
#include <memory>

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
// A stdio stream closed when its holder goes.
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;
