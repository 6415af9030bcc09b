#pragma once
#include <cstdint>
#include <string>

struct UserProfile;

// The editor and the spell checker on a work file.

// Bytes 0x80-0xFF of the console's character maps (isoToPc and pcToIso), 128 entries each.
struct CharsetMaps {
    const uint8_t* isoToPc = nullptr;
    const uint8_t* pcToIso = nullptr;
};

// Runs the editor ("<editor> %f", in the foreground, from HOME) on path. With the charset
// setting on, the editor works on the copy "message" translated into the PC character set,
// which is translated back into path afterwards. False (with "Cannot read file %s" or
// "Cannot write file %s" shown) when a copy failed; the editor's own status is not judged.
bool editFile(const UserProfile& profile, const std::string& path, const CharsetMaps& maps);

// Runs the spell command template on path quietly; nothing when no spell checker is set.
// Gives the command's status, or 0 when none ran.
int checkSpelling(const UserProfile& profile, const std::string& path);
