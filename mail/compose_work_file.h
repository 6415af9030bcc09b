#pragma once
#include <cstdio>
#include <string>

#include "store/file_handle.h"

struct UserProfile;

// A composition work file ("letter", "article") opened for writing, owner-only. Failing to
// create or to finish it shows "Cannot write file %s".
class WorkFile {
  public:
    explicit WorkFile(std::string path);
    explicit operator bool() const { return file_ != nullptr; }
    std::FILE* file() const { return file_.get(); }
    // Closes the file; false (and the error shown) when anything failed to reach it.
    bool close();

  private:
    std::string path_;
    FileHandle file_;
};

// "From: user@host (name)".
void writeFromLine(std::FILE* out, const UserProfile& profile);
