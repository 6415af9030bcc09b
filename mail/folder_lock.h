#pragma once
#include <cstdio>
#include <string>

#include "store/file_handle.h"

// A folder file opened for reading under the exclusive flock that appenders (the importer
// delivering to INBOX) hold while they write. The lock is on the file the path names when it
// is granted: an appender or rewriter that replaced the file while we waited is noticed and
// the new file opened instead. Appenders follow the same rule: lock, then check that the
// path still names the locked file. Released when the object dies.
class LockedFolderFile {
  public:
    LockedFolderFile() = default;
    LockedFolderFile(const LockedFolderFile&) = delete;
    LockedFolderFile& operator=(const LockedFolderFile&) = delete;

    bool open(const std::string& path);
    std::FILE* file() const { return file_.get(); }

  private:
    FileHandle file_;
};
