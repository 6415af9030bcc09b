#pragma once
#include <string>

// Reads a whole file into `text` (replacing what it held): sized once from the file, so that a
// large file is neither copied as it grows nor read in many calls. False when it cannot be
// opened; a read that fails ends the text there.
bool readWholeFile(const std::string& path, std::string& text);
