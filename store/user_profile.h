#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/dbm.h"
#include "foundation/list.h"
#include "foundation/owned_string.h"
#include "store/alias_table.h"

using Setting = std::optional<std::string>; // empty optional: never set

// The user's settings and reading state, filled at start-up and read afterwards.
struct UserProfile {
    std::string home;
    std::string programDir; // HOME/kelp
    std::string mailDir;    // HOME/mail
    std::string newsDir;    // HOME/news
    std::string repliesDir; // HOME/replies (not created at start-up)

    Setting bcc, cc, editor, host, name, organization, reply, replyTo, sentMail, sentNews, spell,
        signature, user;
    std::string aliasesPath; // HOME/kelp/aliases unless the aliases key replaces it

    uint8_t headerColour = 0x03;
    uint8_t bodyColour = 0x02;
    uint8_t quotedColour = 0x06;
    uint8_t moreColour = 0x20;
    static constexpr int maxHeaderColours = 25;
    std::vector<std::pair<std::string, uint8_t>> headerColours{{"From", 0x09}, {"Subject", 0x07}};
    std::vector<std::string> hiddenHeaders; // header-name prefixes the pager does not show

    bool charsetTranslation = false; // "charset iso-8859-1"
    bool charsetUtf8 = false;        // "charset utf-8"
    bool utf8Terminal = false;       // set by start-up when the terminal's encoding is UTF-8
    // The editor gets and gives UTF-8, and outgoing text is labelled for what it holds.
    bool composesUtf8() const { return charsetUtf8 || utf8Terminal; }
    bool messageLine = true;
    int contextLines = 0;

    List newsrc;      // UserGroup objects in newsrc order
    Dbm readArticles; // Message-ID -> 4-byte expiry time of read cross-posted articles
    AliasTable aliases;
};

// Set by start-up to the program's one profile (tests set their own).
extern UserProfile* theUserProfile;

// Put before each quoted line; the `quote` key replaces it. It is the first of the program-wide
// objects: a translation unit that defines the store and profile objects includes this first.
inline OwnedString quotePrefix{"> "};
