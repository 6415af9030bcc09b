#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "import/import_log.h"
#include "import/news_store.h"

// What one run of kelp-import does.
struct ImportOptions {
    enum class SourceKind {
        Packet,  // a SOUP packet (zip file or directory) or a directory of readable messages
        Mbox,    // an mbox mailbox into INBOX
        Mail,    // single mail messages (a file, or every file under a directory) into INBOX
        News,    // single news articles, filed by their Newsgroups header
        Maildir, // the messages of a Maildir's new/ and cur/ into INBOX, letters from its flags
    };
    struct Source {
        SourceKind kind;
        std::string path;
    };
    std::string store; // KELP
    std::string home;  // HOME
    std::vector<Source> sources;
    GroupDefaults defaults;
    bool keepStatus = false;        // mail keeps an X-Status letter it has
    bool removeFromMaildir = false; // a Maildir message goes once INBOX holds it on disk
    bool expire = false;
    bool progress = true; // a progress line when stderr is a terminal
    int64_t now = -1;     // the current time; -1: the clock
};

struct ImportSummary {
    size_t articles = 0, groups = 0, mail = 0, duplicates = 0, skipped = 0;
    size_t newsFileFull = 0; // articles left out since their day's news file reached 2 GB
    size_t expiredArticles = 0, deletedFiles = 0;
    size_t removed = 0; // Maildir messages removed after filing
    bool expired = false;
};

// Runs the import. False, with the reason in `error`, when the run could not be done; damaged
// messages are only warned about in `log`.
bool runImport(const ImportOptions& options, ImportLog& log, ImportSummary& summary,
               std::string& error);

// "imported N articles into M groups, K mail messages, E duplicates skipped".
std::string summaryLine(const ImportSummary& summary);
