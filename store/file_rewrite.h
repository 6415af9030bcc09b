#pragma once
#include <sys/types.h>

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

// A replacement for a file, written beside it under a hidden temporary name (a leading dot
// keeps it out of directory listings such as the folder list). commit() flushes it to disk
// and renames it over the target, so the target always names either the old or the new
// contents; until then (or when the object dies uncommitted) the target is untouched and the
// temporary file is removed. After a failure errno tells why.
class ReplacementFile {
  public:
    explicit ReplacementFile(const std::string& target, mode_t mode = 0600);
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    std::FILE* file() const { return file_; } // null when the temporary could not be made
    bool write(std::string_view data);
    // With a backup path, the old file is first linked there (moved when links are not
    // possible).
    bool commit(const std::string* backupPath = nullptr);
    void abandon();

  private:
    std::string target_;
    std::string temporary_;
    std::FILE* file_ = nullptr;
};

// The target a name of a ReplacementFile's temporary stands for (".target.XXXXXX"), or empty
// when the name is not of that form.
std::string replacementTarget(const std::string& name);

// Removes the temporaries that killed runs left in the directory, of the targets `ours`
// accepts. Only for a caller that knows no other process can be writing them.
void removeLeftReplacements(const std::string& directory,
                            const std::function<bool(const std::string& target)>& ours);

// The whole of a replacement in one call; files under HOME keep the default mode 0600.
bool rewriteFile(const std::string& path, std::string_view contents,
                 const std::string* backupPath = nullptr, mode_t mode = 0600);
