#pragma once
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "format/active_line.h"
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
        size_t slot = 0; // its place in groups()
    };

    bool load(const std::string& path, ImportLog& log, std::string& error);
    const Group* find(std::string_view name) const;
    // Adds a group with an index name of its own; the name must pass isValidGroupName.
    const Group& add(const std::string& name, unsigned defaultDays, unsigned maximumDays);
    const std::deque<Group>& groups() const { return groups_; }
    bool modified() const { return modified_; }
    // The file's text as it is to be written, and the note that it was written.
    std::string text() const;
    void saved() { modified_ = false; }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
    std::deque<Group> groups_; // a deque: pointers to its groups stay valid as groups are added
    struct NameHash {
        using is_transparent = void;
        size_t operator()(std::string_view name) const {
            return std::hash<std::string_view>()(name);
        }
    };
    std::unordered_map<std::string, size_t, NameHash, std::equal_to<>> byName_;
    std::unordered_set<std::string> indexNames_;
    std::string unreadTail_;
    bool modified_ = false;
};
