#pragma once
#include <string>

#include "store/newsgroup.h"

// The message-store root named by KELP, and the groups of its active file.
struct MessageStore {
    std::string root;
    std::string indexDir;
    std::string newsDir;
    std::string compress = "zip -jmqr %f %d";
    std::string uncompress = "unzip -oq %f -d %d";
    NewsgroupList newsgroups;

    // KELP/index/<index name> of a group.
    std::string indexPath(const Newsgroup& group) const { return indexDir + "/" + group.indexName; }
};

// Set by start-up to the program's one store (tests set their own).
extern MessageStore* theMessageStore;
