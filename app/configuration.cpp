/*
 * Reads the configuration and alias files line by line and writes the settings into the objects
 * SettingsTarget refers to. applyConfigLine splits off the keyword and looks it up first among the
 * string keys, which take the rest of the line, then among the word keys, which are parsed word by
 * word. readConfiguration fixes the order of the sources, so that a later one overrides an earlier
 * one, and reads the aliases last because a config line may name another file for them.
 */
#include "app/configuration.h"

#include <cstdio>
#include <memory>

#include "app/colour_setting.h"
#include "foundation/config_line.h"
#include "foundation/text_util.h"
#include "store/message_store.h"
#include "store/user_profile.h"

namespace {

using Assign = void (*)(SettingsTarget& target, const std::string& value);

// The field is a template argument, so each instantiation is a plain function whose address fits
// the assign column of the table.
template <Setting UserProfile::*field>
void setProfile(SettingsTarget& target, const std::string& value) {
    target.profile.*field = value;
}

// Pairs a keyword, matched in any case, with the function that stores its value. Lambdas in the
// table must capture nothing, or they would not convert to Assign.
struct StringKey {
    const char* name;
    Assign assign;
};

// String keys take the rest of the line after the single character that ends the keyword.
const StringKey stringKeys[] = {
    {"aliases", [](SettingsTarget& t, const std::string& v) { t.profile.aliasesPath = v; }},
    {"Bcc", setProfile<&UserProfile::bcc>},
    {"Cc", setProfile<&UserProfile::cc>},
    {"compress", [](SettingsTarget& t, const std::string& v) { t.store.compress = v; }},
    {"editor", setProfile<&UserProfile::editor>},
    {"host", setProfile<&UserProfile::host>},
    {"name", setProfile<&UserProfile::name>},
    {"Organization", setProfile<&UserProfile::organization>},
    {"reply", setProfile<&UserProfile::reply>},
    {"Reply-To", setProfile<&UserProfile::replyTo>},
    {"quote", [](SettingsTarget& t, const std::string& v) { t.quote = v.c_str(); }},
    {"sent-mail", setProfile<&UserProfile::sentMail>},
    {"sent-news", setProfile<&UserProfile::sentNews>},
    {"spell", setProfile<&UserProfile::spell>},
    {"signature", setProfile<&UserProfile::signature>},
    {"uncompress", [](SettingsTarget& t, const std::string& v) { t.store.uncompress = v; }},
    {"user", setProfile<&UserProfile::user>},
};

bool nextWord(LineTokenizer& tokens, std::string& word) {
    return tokens.next(LineTokenizer::wordDelimiters, word);
}

// A count of at most 16 bits written in decimal digits.
bool parseCount(const std::string& word, int& count) {
    // An empty word would otherwise pass through the loop and count as 0.
    if (word.empty()) return false;
    long value = 0;
    for (char c : word) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
        // Tested after each digit, so value stays below 655360 and cannot overflow: 65535 is
        // accepted, 65536 is refused.
        if (value > 0xFFFF) return false;
    }
    count = int(value);
    return true;
}

// Keys whose values are words; false when the keyword is none of them.
bool applyWordKey(const std::string& keyword, LineTokenizer& tokens, SettingsTarget& target) {
    UserProfile& profile = target.profile;
    const char* key = keyword.c_str();
    std::string word;
    if (equalsIgnoreCase(key, "color")) {
        applyColourLine(tokens, profile, target.palette);
    } else if (equalsIgnoreCase(key, "charset")) {
        if (nextWord(tokens, word)) {
            // Both flags are set from the same word, so they are never on together and an unknown
            // charset turns both off. A line without a word leaves them as they were.
            profile.charsetTranslation = equalsIgnoreCase(word.c_str(), "iso-8859-1");
            profile.charsetUtf8 =
                equalsIgnoreCase(word.c_str(), "utf-8") || equalsIgnoreCase(word.c_str(), "utf8");
        }
    } else if (equalsIgnoreCase(key, "message")) {
        // Only "on" turns the message line on; any other word turns it off.
        if (nextWord(tokens, word)) profile.messageLine = equalsIgnoreCase(word.c_str(), "on");
    } else if (equalsIgnoreCase(key, "next-screen-context-lines")) {
        int count;
        // count has no initial value and is used only after parseCount has succeeded and set it; a
        // bad number keeps the old setting.
        if (nextWord(tokens, word) && parseCount(word, count)) profile.contextLines = count;
    } else if (equalsIgnoreCase(key, "hide")) {
        // Each hide line replaces the list, so a bare "hide" shows every header again.
        profile.hiddenHeaders.clear();
        while (nextWord(tokens, word))
            profile.hiddenHeaders.push_back(word);
    } else {
        return false;
    }
    return true;
}

// unique_ptr calls its deleter only for a non-null pointer, so a failed fopen never reaches
// fclose.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

} // namespace

void applyConfigLine(const std::string& line, SettingsTarget& target) {
    LineTokenizer tokens(line);
    std::string keyword;
    if (!firstKeyword(tokens, keyword)) return;
    for (const StringKey& key : stringKeys) {
        if (!equalsIgnoreCase(keyword.c_str(), key.name)) continue;
        std::string value;
        // A keyword with no value after it leaves the setting alone, and the return keeps it from
        // being tried as a word key.
        if (tokens.next(LineTokenizer::valueDelimiters, value)) key.assign(target, value);
        return;
    }
    applyWordKey(keyword, tokens, target);
}

void readConfigFile(const std::string& path, SettingsTarget& target) {
    File file(std::fopen(path.c_str(), "r"));
    if (!file) return;
    std::string line;
    while (readLogicalLine(file.get(), line))
        applyConfigLine(line, target);
}

void applyAliasLine(const std::string& line, AliasTable& aliases) {
    LineTokenizer tokens(line);
    std::string name, expansion;
    if (!firstKeyword(tokens, name)) return;
    // A name without an expansion is skipped, so an earlier alias of that name stays.
    if (!tokens.next(LineTokenizer::valueDelimiters, expansion)) return;
    aliases.set(name.c_str(), expansion.c_str());
}

void readAliasesFile(const std::string& path, AliasTable& aliases) {
    File file(std::fopen(path.c_str(), "r"));
    if (!file) return;
    std::string line;
    while (readLogicalLine(file.get(), line))
        applyAliasLine(line, aliases);
}

// Tests only whether each setting is present. With several unset, the first in this order is the
// one reported.
const char* firstMissingSetting(const UserProfile& profile) {
    if (!profile.editor) return "editor";
    if (!profile.host) return "host";
    if (!profile.name) return "name";
    if (!profile.user) return "user";
    if (!profile.reply) return "reply";
    return nullptr;
}

const char* readConfiguration(SettingsTarget& target, const char* kelprc,
                              const char* editorOverride) {
    UserProfile& profile = target.profile;
    // Set before the files are read, so that an aliases line in either of them can replace this
    // default.
    profile.aliasesPath = joinPath(profile.programDir, "aliases");
    // The store's config comes first, so that the second file can override it key by key.
    readConfigFile(joinPath(target.store.root, "config"), target);
    readConfigFile(kelprc ? std::string(kelprc) : joinPath(profile.programDir, "config"), target);
    // Applied after both files, so it wins over their editor lines and also satisfies the check
    // for a missing editor below.
    if (editorOverride) profile.editor = editorOverride;
    if (const char* missing = firstMissingSetting(profile)) return missing;
    readAliasesFile(profile.aliasesPath, profile.aliases);
    return nullptr;
}
