#pragma once
#include <deque>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "import/import_log.h"

// The importer's view of KELP/active: the groups in file order with their expiry days. Groups
// are added at the end of the readable part; when a line cannot be read as
// "name index-name default-days maximum-days", it and the lines after it (which the reader
// would not see) are kept after the groups when the file is written again.
class ActiveFile {
  public:
    struct Group {
        std::string name, indexName;
        unsigned defaultDays = 0, maximumDays = 0;
    };

    bool load(const std::string& path, ImportLog& log, std::string& error);
    const Group* find(const std::string& name) const;
    // Adds a group with an index name of its own; the name must pass isValidGroupName.
    const Group& add(const std::string& name, unsigned defaultDays, unsigned maximumDays);
    const std::deque<Group>& groups() const { return groups_; }
    bool modified() const { return modified_; }
    bool save(std::string& error);

  private:
    std::string path_;
    std::deque<Group> groups_; // a deque: pointers to its groups stay valid as groups are added
    std::unordered_map<std::string, size_t> byName_;
    std::unordered_set<std::string> indexNames_;
    std::string unreadTail_;
    bool modified_ = false;
};

// A name that can stand in the active file and the newsrc: printable ASCII without blanks,
// commas, colons or exclamation marks, at most 79 characters.
bool isValidGroupName(const std::string& name);
