#pragma once
#include <string>

class CharMap;
struct UserProfile;

// The editor and the spell checker on a work file.

// The translations into the editor's character set and back.
struct CharsetMaps {
    const CharMap* toEditor = nullptr;
    const CharMap* fromEditor = nullptr;
};

// Runs the editor ("<editor> %f", in the foreground, from HOME) on path. With the charset
// setting on, the editor works on the copy "message" translated into the PC character set,
// which is translated back into path afterwards. False (with "Cannot read file %s" or
// "Cannot write file %s" shown) when a copy failed. An editor that cannot be started or ends
// with a non-zero status is reported, and the file is then taken as the editor left it.
bool editFile(const UserProfile& profile, const std::string& path, const CharsetMaps& maps);
// The same with the console's isoToPc and pcToIso.
bool editFile(const UserProfile& profile, const std::string& path);

// Runs the spell command template on path quietly; nothing when no spell checker is set.
// Gives the command's status, or 0 when none ran.
int checkSpelling(const UserProfile& profile, const std::string& path);
