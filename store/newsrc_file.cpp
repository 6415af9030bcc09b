/*
 * Turns a newsrc into a list of UserGroup objects and writes such a list back. Loading matches
 * each name against the active groups and gives every object the same shared source, along with
 * the span of its own entry in that text. Saving collects one piece of text from each object, in
 * list order, before the file is rewritten. Lookups by name walk the list and return the first
 * match.
 */
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "format/newsrc_line.h"
#include "foundation/flat_index.h"
#include "foundation/text_util.h"
#include "store/error_report.h"
#include "store/file_rewrite.h"
#include "store/newsrc_source.h"
#include "store/usrgroup.h"
#include "store/whole_file.h"

std::string newsrcPath(const UserProfile& profile) {
    return joinPath(profile.programDir, "newsrc");
}

namespace {

// Space and the codes from tab to carriage return, whatever the locale.
bool isBlank(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

} // namespace

void loadNewsrc(List& newsrc, const std::string& path, const NewsgroupList& groups,
                const MessageStore& store, Dbm* readArticles) {
    std::string text;
    bool found = readWholeFile(path, text);
    auto source = std::make_shared<const NewsrcSource>(store, readArticles, std::move(text));
    // Without a newsrc, every active group is added as subscribed, in active-file order, with an
    // empty span and a top of 0.
    if (!found) {
        for (NewsgroupList::Iterator it(groups); !it.atEnd(); it.advance())
            newsrc.add(*UserGroup::fromNewsrc(*it.current(), true, source, 0, 0, 0).release());
        return;
    }

    // The first group of each name, as a walk of the list would find it.
    std::vector<const Newsgroup*> known;
    known.reserve(size_t(groups.count()));
    FlatIndex byName;
    byName.reserve(size_t(groups.count()));
    for (NewsgroupList::Iterator it(groups); !it.atEnd(); it.advance()) {
        known.push_back(it.current());
        // Entries are added in step with known, so the number the index finds is also the position
        // in that vector.
        byName.add(hashBytes(it.current()->name.data(), it.current()->name.size()));
    }

    // Names and offsets below must refer to the source's copy, since text has been moved from.
    const std::string& lines = source->text();
    NewsrcReader reader(lines);
    std::string_view name;
    bool subscribed;
    while (reader.nextGroup(name, subscribed)) {
        int64_t found = byName.find(hashBytes(name.data(), name.size()),
                                    [&](uint32_t entry) { return known[entry]->name == name; });
        // A name that the active groups lack gets no object.
        if (found < 0) continue;
        size_t start = size_t(name.data() - lines.data());
        uint64_t first, last, top = 0;
        // Reversed ranges do not count: 1 to 10, 40 to 20 and 15 to 15 give a top of 15.
        while (reader.nextRange(first, last))
            if (first <= last && last > top) top = last;
        size_t end = reader.position();
        while (end > start && isBlank(lines[end - 1]))
            --end;
        newsrc.add(*UserGroup::fromNewsrc(*known[size_t(found)], subscribed, source, start,
                                          end - start, top)
                        .release());
    }
}

bool saveNewsrc(const List& newsrc, const std::string& path) {
    std::string text;
    std::unique_ptr<Iterator> it(newsrc.makeIterator());
    for (; it->isValid(); it->next()) {
        // The cast is unchecked, so this list may hold UserGroup objects only; findUserGroup()
        // tests the type instead.
        UserGroup& group = static_cast<UserGroup&>(it->current());
        group.loadIfReadPastIndex();
        group.writeNewsrcLine(text);
    }
    std::string backup = path + ".old";
    if (!rewriteFile(path, text, &backup)) {
        reportError("cannot write %s", path.c_str());
        return false;
    }
    return true;
}

Object& findUserGroup(const List& newsrc, const char* name) {
    std::unique_ptr<Iterator> it(newsrc.makeIterator());
    for (; it->isValid(); it->next()) {
        Object& member = it->current();
        if (member.isType(UserGroup::classId()) &&
            std::strcmp(static_cast<UserGroup&>(member).name(), name) == 0)
            return member;
    }
    return NOOBJECT;
}

bool isSubscribed(const List& newsrc, const char* name) {
    Object& found = findUserGroup(newsrc, name);
    // The null test must come first, as a name not found gives NOOBJECT, which must not be used as
    // a UserGroup.
    return !isNull(found) && static_cast<UserGroup&>(found).subscribed;
}
