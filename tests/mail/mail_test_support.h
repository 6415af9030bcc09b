#pragma once
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "mail/message_span.h"
#include "store/error_report.h"
#include "store/file_handle.h"

namespace mailtest {

// A fresh directory under the system's temporary directory, removed with everything in it.
class TempDir {
  public:
    TempDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "kelp-mail-XXXXXX").string();
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (!mkdtemp(buffer.data())) std::abort();
        path_ = buffer.data();
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

// Collects the errors reported while it is installed.
struct ErrorRecorder : ErrorReport {
    ErrorRecorder() { setErrorReport(this); }
    ~ErrorRecorder() override { setErrorReport(nullptr); }
    void showError(const char* text) override { errors.push_back(text); }
    std::vector<std::string> errors;
};

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

inline bool exists(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

inline void makeExecutable(const std::string& path, const std::string& script) {
    writeFile(path, script);
    ::chmod(path.c_str(), 0700);
}

// One folder record: the 32-bit little-endian length and the text.
inline std::string record(const std::string& text) {
    uint32_t n = uint32_t(text.size());
    std::string bytes;
    for (int i = 0; i < 4; ++i)
        bytes += char((n >> (8 * i)) & 0xFF);
    return bytes + text;
}

// The same record as a packet message file holds it: the length big-endian.
inline std::string bigEndianRecord(const std::string& text) {
    uint32_t n = uint32_t(text.size());
    std::string bytes;
    for (int i = 3; i >= 0; --i)
        bytes += char((n >> (8 * i)) & 0xFF);
    return bytes + text;
}

// The texts of the little-endian records of some file bytes, to the end mark.
inline std::vector<std::string> recordTexts(const std::string& bytes) {
    std::vector<std::string> texts;
    size_t at = 0;
    while (at + 4 <= bytes.size()) {
        uint32_t n = 0;
        for (int i = 0; i < 4; ++i)
            n |= uint32_t(uint8_t(bytes[at + size_t(i)])) << (8 * i);
        if (n == 0 || n > uint32_t(INT32_MAX)) break;
        texts.push_back(bytes.substr(at + 4, n));
        at += 4 + n;
    }
    return texts;
}

// Sets an environment variable for the life of the object, then puts the old value back.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            had_ = true;
            old_ = old;
        }
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (had_)
            ::setenv(name_.c_str(), old_.c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    std::string name_;
    std::string old_;
    bool had_ = false;
};

// A stored message in a file of records, opened as openMessageText hands it over.
class StoredMessage {
  public:
    explicit StoredMessage(const std::string& text, const std::string& after = "") {
        writeFile(dir_ / "f", record("Subject: before\n\nx\n") + record(text) + record(after));
        file_.reset(std::fopen((dir_ / "f").c_str(), "rb"));
        message.file = file_.get();
        message.start = 4 + 4 + 19;
        message.length = int32_t(text.size());
    }
    MessageSpan message;

  private:
    TempDir dir_;
    FileHandle file_;
};

} // namespace mailtest
