#include "store/thread_list.h"

#include <cstring>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "foundation/text_util.h"
#include "store/error_report.h"

namespace {

bool isBlankOrPunctuation(unsigned char c) {
    return c == ' ' || c == '\t' || (c >= 33 && c <= 47) || (c >= 58 && c <= 64) ||
           (c >= 91 && c <= 96) || (c >= 123 && c <= 126);
}

// A hash of the form subject equality compares, so that equal subjects hash alike.
uint64_t subjectHash(const char* text) {
    uint64_t hash = 14695981039346656037ull;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (*p) {
        unsigned char c;
        if (isBlankOrPunctuation(*p)) {
            c = ' ';
            while (isBlankOrPunctuation(*p))
                ++p;
        } else {
            c = static_cast<unsigned char>(foldCase(char(*p++)));
        }
        hash = (hash ^ c) * 1099511628211ull;
    }
    return hash;
}

// The subject table's chains: equal subjects whose first two characters differ land in
// different chains and never meet there.
unsigned subjectBucket(const char* text) {
    unsigned first = static_cast<unsigned char>(foldCase(text[0]));
    unsigned second = first ? static_cast<unsigned char>(foldCase(text[1])) : 0;
    return (first + second) % 97;
}

uint64_t mix(uint64_t a, uint64_t b) {
    return a ^ (b + 0x9e3779b97f4a7c15ull + (a << 6) + (a >> 2));
}

struct SubjectKey {
    const char* text;
    uint64_t hash;
    uintptr_t scope; // the chain of the subject table, or the thread of a subject group
    bool operator==(const SubjectKey& other) const {
        return scope == other.scope && subjectsEqual(text, other.text);
    }
};

struct SubjectKeyHash {
    size_t operator()(const SubjectKey& key) const { return size_t(mix(key.hash, key.scope)); }
};

// Stable copies of the referenced Message-IDs that key the table while it is built.
class KeyArena {
  public:
    std::string_view copy(std::string_view text) {
        char* target;
        if (text.size() > blockSize / 4) {
            blocks_.emplace_back(new char[text.size()]);
            target = blocks_.back().get();
        } else {
            if (!current_ || blockSize - used_ < text.size()) {
                blocks_.emplace_back(new char[blockSize]);
                current_ = blocks_.back().get();
                used_ = 0;
            }
            target = current_ + used_;
            used_ += text.size();
        }
        std::memcpy(target, text.data(), text.size());
        return std::string_view(target, text.size());
    }

  private:
    static constexpr size_t blockSize = 64 * 1024;
    std::vector<std::unique_ptr<char[]>> blocks_;
    char* current_ = nullptr;
    size_t used_ = 0;
};

// The two lookup tables of one build. The Message-ID table matches keys exactly, so its
// buckets decide nothing and a hash map finds what the chains would. The subject table keeps
// at most one entry per subject in each chain (an equal key replaces the thread), so a map keyed
// by chain and subject finds that entry.
class ThreadTables {
  public:
    Thread* findById(std::string_view id) const {
        auto found = ids_.find(id);
        return found == ids_.end() ? nullptr : found->second;
    }
    void mapId(std::string_view id, Thread* thread, bool idIsStable) {
        auto found = ids_.find(id);
        if (found != ids_.end())
            found->second = thread;
        else
            ids_.emplace(idIsStable ? id : arena_.copy(id), thread);
    }

    Thread* findBySubject(const SubjectKey& key) const {
        auto found = subjects_.find(key);
        return found == subjects_.end() ? nullptr : found->second;
    }
    void mapSubject(const SubjectKey& key, Thread* thread) { subjects_[key] = thread; }

    SubjectGroup* findGroup(const SubjectKey& key) const {
        auto found = groups_.find(key);
        return found == groups_.end() ? nullptr : found->second;
    }
    void addGroup(const SubjectKey& key, SubjectGroup* group) { groups_.emplace(key, group); }

  private:
    KeyArena arena_;
    std::unordered_map<std::string_view, Thread*> ids_;
    std::unordered_map<SubjectKey, Thread*, SubjectKeyHash> subjects_;
    // The first subject group of each thread for each subject.
    std::unordered_map<SubjectKey, SubjectGroup*, SubjectKeyHash> groups_;
};

// Calls `action` with every ID of a References value, split at blanks and tabs.
template <typename Action> void forEachReference(const char* references, Action action) {
    if (!references) return;
    const char* p = references;
    for (;;) {
        while (*p == ' ' || *p == '\t')
            ++p;
        if (!*p) return;
        const char* start = p;
        while (*p && *p != ' ' && *p != '\t')
            ++p;
        if (!action(std::string_view(start, size_t(p - start)))) return;
    }
}

} // namespace

bool subjectsEqual(const char* a, const char* b) {
    if (a == b) return true;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(a);
    const unsigned char* q = reinterpret_cast<const unsigned char*>(b);
    for (;;) {
        if (isBlankOrPunctuation(*p)) {
            if (!isBlankOrPunctuation(*q)) return false;
            while (isBlankOrPunctuation(*p))
                ++p;
            while (isBlankOrPunctuation(*q))
                ++q;
            continue;
        }
        if (*p == 0 || *q == 0) return *p == *q;
        if (foldCase(char(*p)) != foldCase(char(*q))) return false;
        ++p;
        ++q;
    }
}

ThreadList::~ThreadList() {
    clear();
}

void ThreadList::clear() {
    Thread* thread = first_;
    while (thread) {
        SubjectGroup* group = thread->first;
        while (group) {
            ArticleHeader* article = group->first;
            while (article) {
                ArticleHeader* following = article->next;
                article->release();
                article = following;
            }
            SubjectGroup* nextGroup = group->next;
            delete group;
            group = nextGroup;
        }
        Thread* nextThread = thread->next;
        delete thread;
        thread = nextThread;
    }
    first_ = last_ = nullptr;
    entryCount_ = 0;
}

void ThreadList::build(const Newsgroup& group, const MessageStore& store) {
    GroupIndex index(group, store);
    build(index);
}

void ThreadList::build(GroupIndex& index, FreeMemoryProbe freeMemory) {
    clear();
    if (!index.open()) return;
    ThreadTables tables;

    while (std::unique_ptr<ArticleHeader> entry = index.nextEntry(true)) {
        ++entryCount_;
        ArticleHeader* article = entry.release();
        article->addRef();
        // An empty Message-ID identifies nothing.
        const char* ownId = article->messageId.get();
        if (ownId && !*ownId) ownId = nullptr;

        Thread* thread = nullptr;
        forEachReference(article->references.get(), [&](std::string_view id) {
            thread = tables.findById(id);
            return thread == nullptr;
        });
        if (!thread && ownId) thread = tables.findById(ownId);
        const char* subject = article->subject.text();
        SubjectKey subjectKey{subject, subjectHash(subject), subjectBucket(subject)};
        if (!thread) thread = tables.findBySubject(subjectKey);

        SubjectKey groupKey{subject, subjectKey.hash, reinterpret_cast<uintptr_t>(thread)};
        SubjectGroup* group = thread ? tables.findGroup(groupKey) : nullptr;
        if (!group) {
            if (!thread) {
                thread = new Thread;
                if (last_)
                    last_->next = thread;
                else
                    first_ = thread;
                last_ = thread;
                groupKey.scope = reinterpret_cast<uintptr_t>(thread);
            }
            group = new SubjectGroup;
            group->subject = article->subject;
            if (thread->last)
                thread->last->next = group;
            else
                thread->first = group;
            thread->last = group;
            groupKey.text = group->subject.text();
            tables.addGroup(groupKey, group);
        }
        if (group->last)
            group->last->next = article;
        else
            group->first = article;
        group->last = article;

        if (ownId) tables.mapId(ownId, thread, true);
        forEachReference(article->references.get(), [&](std::string_view id) {
            tables.mapId(id, thread, false);
            return true;
        });
        tables.mapSubject(subjectKey, thread);
        article->references.reset();

        if (freeMemory() < 16384) {
            reportNotice("Insufficient memory -- some articles not listed");
            break;
        }
    }
    index.close();
}
