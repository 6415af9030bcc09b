#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "import/import_log.h"

// A Maildir as mail fetchers leave it: new/ holds messages not yet seen by any reader, cur/
// those a reader has seen, each file one message, its flags after ":2," in the file name.
struct MaildirMessage {
    std::string path;
    char status; // 'N' new, 'R' read (the S flag)
};

// Largest message file taken; a larger one is left where it is with a warning.
constexpr uint64_t maildirMessageLimit = uint64_t(512) << 20;

// The messages of new/ and cur/, in name order within each. Only regular files directly in
// those two directories are taken: hidden names, names with control characters, symbolic
// links, directories and devices are skipped, so no name leads outside the Maildir. False
// with the reason when DIR has neither new/ nor cur/.
bool listMaildir(const std::string& dir, ImportLog& log, std::vector<MaildirMessage>& out,
                 std::string& error);

// The letter a Maildir file name's flags give: 'R' when the info part (":2," or, where ':'
// cannot be used in file names, ";2," or "!2,") has the S flag.
char maildirStatus(const std::string& name, bool inNew);
