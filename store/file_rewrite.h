#pragma once
#include <string>

// Replaces a file under HOME without ever leaving a partial one: the new contents go to a
// temporary file (0600) in the same directory, are flushed to disk and renamed over the target.
// With a backup path, the old file is first linked there (moved when links are not possible),
// so the target always names either the old or the new contents.
bool rewriteFile(const std::string& path, const std::string& contents,
                 const std::string* backupPath = nullptr);
