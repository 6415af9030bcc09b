#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "format/status_mark.h"

// Copies the message of `length` bytes at the input's position (its first header line) to the
// output's position as a record: the 4-byte length, then the text. With a status, the first
// X-Status field gets its letter, or a field is added at the end of the header and the length
// grows by its 12 bytes; with status 0 the text is copied as it is. The length written always
// matches the bytes written. Read and write failures are reported (store/error_report.h).
bool copyWithStatus(std::FILE* out, std::FILE* in, uint32_t length, char status);

// A folder is a file of the mail directory itself: no slash, no leading dot, not empty.
bool isFolderName(const std::string& name);

// Appends the message as a new record at the end of the folder file mailDir/folderName,
// creating the file (0600) when it does not exist. Any other name is refused ("Invalid
// folder name"), so that nothing is written outside the mail directory.
bool appendToFolder(const std::string& mailDir, const std::string& folderName, std::FILE* in,
                    uint32_t length, char status);
