/*
 * Loads the group list into memory, looks groups up by name, adds new ones and builds the text to
 * write back. groups_ holds the order, byName_ maps a name to its place there, and indexNames_
 * holds the index names taken; load and add must update all three together. load is meant to come
 * first, so that add sees the index names already in use. Nothing is written to disk here: add
 * sets modified_, and the caller writes text() and then calls saved().
 */
#include "import/active_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "import/file_io.h"

namespace {

// An index name that is a plain, safe file name: the group name when it is one.
bool isSafeFileName(const std::string& name) {
    // Refusing a leading dot rules out "." and "..", and the character list below has no slash, so
    // the name cannot lead to another directory.
    if (name.empty() || name.size() > 64 || name[0] == '.') return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '.' || c == '-' || c == '_' || c == '+'))
            return false;
    return true;
}

} // namespace

bool ActiveFile::load(const std::string& path, ImportLog& log, std::string& error) {
    path_ = path;
    MappedFile file;
    if (!isRegularFile(path)) {
        if (::access(path.c_str(), F_OK) == 0) {
            error = path + ": not a regular file";
            return false;
        }
        // A path where nothing exists is an empty list, not an error.
        return true;
    }
    if (!file.open(path, true, error)) return false;
    std::string_view data = file.data();
    size_t pos = 0;
    long lineNumber = 0;
    while (pos < data.size()) {
        size_t nl = data.find('\n', pos);
        size_t end = nl == std::string_view::npos ? data.size() : nl;
        std::string_view line = data.substr(pos, end - pos);
        ++lineNumber;
        ActiveLine fields;
        ActiveLineKind kind = parseActiveLine(line, fields);
        if (kind == ActiveLineKind::Blank) {
            // Blank lines count for the line number but are not stored, so text() leaves them out.
            // After a last line without a newline, end + 1 lies past the data and ends the loop.
            pos = end + 1;
            continue;
        }
        if (kind == ActiveLineKind::Unreadable) {
            log.warn(path + ", line " + std::to_string(lineNumber),
                     "cannot be read as a group; it and the lines after it are kept at the end");
            unreadTail_.assign(data.substr(pos));
            // The tail gets a final newline even if the file had none.
            if (!unreadTail_.empty() && unreadTail_.back() != '\n') unreadTail_ += '\n';
            break;
        }
        Group group;
        group.defaultDays = fields.defaultDays;
        group.maximumDays = fields.maximumDays;
        group.name.assign(fields.name);
        group.indexName.assign(fields.indexName);
        indexNames_.insert(group.indexName);
        // emplace keeps the first entry for a repeated name: find gives the earlier group, while
        // the later one still goes into groups_ and is written back.
        byName_.emplace(group.name, groups_.size());
        group.slot = groups_.size();
        groups_.push_back(std::move(group));
        pos = end + 1;
    }
    return true;
}

const ActiveFile::Group* ActiveFile::find(std::string_view name) const {
    auto found = byName_.find(name);
    return found == byName_.end() ? nullptr : &groups_[found->second];
}

const ActiveFile::Group& ActiveFile::add(const std::string& name, unsigned defaultDays,
                                         unsigned maximumDays) {
    Group group{name, name, defaultDays, maximumDays, groups_.size()};
    if (!isSafeFileName(name) || indexNames_.count(name)) {
        // A short stable name from the group name, made unique among the store's index names.
        uint32_t hash = 2166136261u;
        for (char c : name)
            hash = (hash ^ uint8_t(c)) * 16777619u;
        char text[16];
        // The same name starts from the same hash; while the result is taken, the next number is
        // tried, such as g0000000b after g0000000a. The names have 9 characters and pass
        // isSafeFileName.
        do {
            std::snprintf(text, sizeof text, "g%08x", hash++);
        } while (indexNames_.count(text));
        group.indexName = text;
    }
    indexNames_.insert(group.indexName);
    // The size is read before push_back, so it is the new group's index, equal to its slot.
    byName_.emplace(name, groups_.size());
    groups_.push_back(std::move(group));
    modified_ = true;
    return groups_.back();
}

std::string ActiveFile::text() const {
    std::string text;
    for (const Group& group : groups_)
        appendActiveLine({group.name, group.indexName, group.defaultDays, group.maximumDays}, text);
    // The tail must come last: load stops at its first line, so groups written after it would not
    // be read again.
    text += unreadTail_;
    return text;
}
