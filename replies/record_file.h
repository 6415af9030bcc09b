#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "format/message_record.h"
#include "store/file_handle.h"

// Files of length-prefixed message records (folders, the reply area, packet message files)
// and the private-file habits every file the mail side writes follows.

// Reads a 4-byte length in the given order; false on a short read.
bool readLength(std::FILE* file, int32_t& length, ByteOrder order = ByteOrder::little);
bool writeLength(std::FILE* file, int32_t length, ByteOrder order = ByteOrder::little);

// Opens path with an fopen mode; a file it creates is readable and writable by the owner only.
FileHandle openPrivate(const std::string& path, const char* mode);

bool fileExists(const std::string& path);
int64_t fileSize(std::FILE* file); // -1 on failure

// Copies length bytes from in to out; false when either side fails.
bool copyBytes(std::FILE* in, std::FILE* out, int64_t length);
