/*
 * Gives the store tests scratch directories, whole-file reads and writes, little-endian numbers,
 * groups with their expiry given in days, and objects that change process-wide state for their
 * lifetime. The error sink and the time zone are such state. A recorder's destructor installs null
 * instead of the sink before it, so recorders must not be nested.
 */
#pragma once
#include <sys/stat.h>
#include <utime.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "store/error_report.h"
#include "store/newsgroup.h"

namespace storetest {

// A fresh directory under the system's temporary directory, removed with everything in it.
class TempDir {
  public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kelp-store-XXXXXX");
        // mkdtemp writes the chosen name over the X characters, so it needs a writable buffer with
        // its own terminating null.
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        char* made = mkdtemp(buffer.data());
        path_ = made ? made : "";
    }
    ~TempDir() {
        // With an error code argument remove_all reports a failure there instead of throwing,
        // which a destructor must not do.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

inline void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline bool exists(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0;
}

inline void setModificationTime(const std::string& path, long seconds) {
    struct utimbuf times;
    times.actime = seconds;
    times.modtime = seconds;
    utime(path.c_str(), &times);
}

// Appends the lowest byte first whatever the machine's byte order: 300 becomes 2C 01 00 00 in
// hexadecimal.
inline void le32(std::string& out, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out += char((value >> (8 * i)) & 0xFF);
}

inline Newsgroup* makeGroup(const char* name, const char* indexName, uint32_t defaultDays,
                            uint32_t maximumDays) {
    // The expiry fields hold seconds, so 7 days become 604800.
    Newsgroup* group = new Newsgroup;
    group->name = name;
    group->indexName = indexName;
    group->defaultExpiry = defaultDays * 86400u;
    group->maximumExpiry = maximumDays * 86400u;
    return group;
}

// Collects the errors the store reports while it is installed.
class ErrorRecorder : public ErrorReport {
  public:
    ErrorRecorder() { setErrorReport(this); }
    ~ErrorRecorder() override { setErrorReport(nullptr); }
    void showError(const char* text) override { errors.push_back(text); }
    std::vector<std::string> errors;
};

// Fixes TZ for the life of the object.
class FixedTimeZone {
  public:
    explicit FixedTimeZone(const char* zone) {
        const char* old = std::getenv("TZ");
        hadOld_ = old != nullptr;
        // Copied at once, because the setenv below may invalidate the pointer from getenv.
        if (old) old_ = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~FixedTimeZone() {
        // An unset TZ and an empty one mean different things to the C library, so the flag decides
        // between restoring and removing it.
        if (hadOld_)
            setenv("TZ", old_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

  private:
    bool hadOld_ = false;
    std::string old_;
};

} // namespace storetest
