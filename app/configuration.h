#pragma once
#include <string>

class AliasTable;
class OwnedString;
struct MessageStore;
struct Palette;
struct UserProfile;

// Where the configuration files write their settings.
struct SettingsTarget {
    UserProfile& profile;
    MessageStore& store; // compress and uncompress
    Palette& palette;    // the window colour roles
    OwnedString& quote;  // the quote prefix
};

// One logical line of a configuration file. Unknown keywords and bad values change nothing.
void applyConfigLine(const std::string& line, SettingsTarget& target);
// Every line of a file; a file that cannot be opened is skipped without a message.
void readConfigFile(const std::string& path, SettingsTarget& target);

// "name expansion" lines into the table; the last line of a name wins.
void applyAliasLine(const std::string& line, AliasTable& aliases);
void readAliasesFile(const std::string& path, AliasTable& aliases);

// The first of editor, host, name, user, reply that is still unset, or null.
const char* firstMissingSetting(const UserProfile& profile);

// The whole configuration: the store's config, then the file named by `kelprc` (when not null)
// instead of the user's kelp/config, then `editorOverride`, then the required settings, then
// the aliases file. Returns the first missing required key (the aliases are then not read),
// or null. The store root and the program directory must be set up.
const char* readConfiguration(SettingsTarget& target, const char* kelprc,
                              const char* editorOverride);
