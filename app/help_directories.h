#pragma once
#include <string>
#include <vector>

// Where F1 looks for kelp.hlp and mail.hlp, in order: the store's root (the user's own help
// files), the data directory of the installation, and share/kelp beside the directory of the
// running program (an installation moved elsewhere as a whole).
std::vector<std::string> helpDirectories(const std::string& storeRoot);
