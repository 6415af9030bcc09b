#include "store/thread_list.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/slab_pool.h"
#include "foundation/text_util.h"
#include "store/error_report.h"
#include "foundation/flat_index.h"
#include "store/message_id_table.h"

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

// The two lookup tables of one build, and the subject groups of each thread by subject.
// The Message-ID table matches keys exactly, so its 97 buckets decide nothing and a hash
// index finds what the chains would. The subject table keeps at most one entry per subject in
// each chain (an equal key replaces the thread), so an index keyed by chain and subject finds
// that entry; equal subjects in different chains stay apart as they do there.
class ThreadTables {
  public:
    static uint64_t idHash(std::string_view id) { return MessageIdTable::hash(id); }
    void prefetchId(uint64_t hash) const { ids_.prefetch(hash); }
    void prefetchSubject(uint64_t hash, unsigned bucket) const {
        subjects_.prefetch(mix(hash, bucket));
    }
    void prefetchIdRecord(uint64_t hash) const { ids_.prefetchRecord(hash); }
    void prefetchSubjectEntry(uint64_t hash, unsigned bucket) const {
        int64_t candidate = subjects_.candidate(mix(hash, bucket));
        if (candidate >= 0) prefetchAddress(&subjectEntries_[size_t(candidate)]);
    }
    Thread* findById(std::string_view id, uint64_t hash) { return ids_.find(id, hash); }
    void mapId(std::string_view id, uint64_t hash, Thread* thread) { ids_.map(id, hash, thread); }

    Thread* findBySubject(const char* subject, uint64_t hash, unsigned bucket) const {
        int64_t found = findSubjectEntry(subject, hash, bucket);
        return found < 0 ? nullptr : subjectEntries_[size_t(found)].thread;
    }
    void mapSubject(const char* subject, uint64_t hash, unsigned bucket, Thread* thread) {
        int64_t found = findSubjectEntry(subject, hash, bucket);
        if (found >= 0) {
            subjectEntries_[size_t(found)].thread = thread;
            return;
        }
        subjectEntries_.push_back({subject, bucket, thread});
        subjects_.add(mix(hash, bucket));
    }

    SubjectGroup* findGroup(Thread* thread, const char* subject, uint64_t hash) const {
        int64_t found =
            groups_.find(mix(hash, reinterpret_cast<uintptr_t>(thread)), [&](uint32_t e) {
                return groupEntries_[e].thread == thread &&
                       subjectsEqual(groupEntries_[e].group->subject.text(), subject);
            });
        return found < 0 ? nullptr : groupEntries_[size_t(found)].group;
    }
    void addGroup(Thread* thread, SubjectGroup* group, uint64_t hash) {
        groupEntries_.push_back({thread, group});
        groups_.add(mix(hash, reinterpret_cast<uintptr_t>(thread)));
    }

  private:
    int64_t findSubjectEntry(const char* subject, uint64_t hash, unsigned bucket) const {
        return subjects_.find(mix(hash, bucket), [&](uint32_t e) {
            return subjectEntries_[e].bucket == bucket &&
                   subjectsEqual(subjectEntries_[e].text, subject);
        });
    }

    struct SubjectEntry {
        const char* text; // the subject of an article of the list, alive as long as the list
        unsigned bucket;
        Thread* thread;
    };
    struct GroupEntry {
        Thread* thread;
        SubjectGroup* group;
    };
    MessageIdTable ids_;
    FlatIndex subjects_, groups_;
    std::vector<SubjectEntry> subjectEntries_;
    std::vector<GroupEntry> groupEntries_;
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

// Never destroyed, like the header pool: lists may be static objects destroyed at exit.
template <typename T> SlabPool& poolOf() {
    static SlabPool* pool = new SlabPool(sizeof(T));
    return *pool;
}

template <typename T> void* allocateFromPool(size_t size) {
    if (size != sizeof(T)) return ::operator new(size);
    void* slot = poolOf<T>().allocate();
    if (!slot) throw std::bad_alloc();
    return slot;
}

template <typename T> void freeToPool(void* slot, size_t size) {
    if (size != sizeof(T))
        ::operator delete(slot);
    else
        SlabPool::deallocate(slot);
}

} // namespace

void* SubjectGroup::operator new(size_t size) {
    return allocateFromPool<SubjectGroup>(size);
}
void SubjectGroup::operator delete(void* group, size_t size) {
    freeToPool<SubjectGroup>(group, size);
}
void* Thread::operator new(size_t size) {
    return allocateFromPool<Thread>(size);
}
void Thread::operator delete(void* thread, size_t size) {
    freeToPool<Thread>(thread, size);
}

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

    // Entries are read two ahead of the one being placed. The first look at an entry starts
    // loading the table slots its lookups begin at; the second, one entry later, follows those
    // slots to the records and entries they name, so that little is left to wait for when its
    // turn comes.
    struct Entry {
        std::unique_ptr<ArticleHeader> article;
        std::string references;
        std::vector<std::pair<std::string_view, uint64_t>> ids;
        const char* ownId = nullptr;
        uint64_t ownHash = 0;
        uint64_t subjectHash = 0;
        unsigned bucket = 0;
    };
    auto readAhead = [&](Entry& entry) {
        entry.article = index.nextEntry(entry.references);
        if (!entry.article) return;
        entry.ids.clear();
        forEachReference(entry.references.c_str(), [&](std::string_view id) {
            entry.ids.emplace_back(id, ThreadTables::idHash(id));
            tables.prefetchId(entry.ids.back().second);
            return true;
        });
        // An empty Message-ID identifies nothing.
        entry.ownId = entry.article->messageId.get();
        if (entry.ownId && !*entry.ownId) entry.ownId = nullptr;
        entry.ownHash = entry.ownId ? ThreadTables::idHash(entry.ownId) : 0;
        if (entry.ownId) tables.prefetchId(entry.ownHash);
        const char* subject = entry.article->subject.text();
        entry.subjectHash = subjectHash(subject);
        entry.bucket = subjectBucket(subject);
        tables.prefetchSubject(entry.subjectHash, entry.bucket);
    };
    auto followAhead = [&](const Entry& entry) {
        if (!entry.article) return;
        for (const auto& [id, idHash] : entry.ids)
            tables.prefetchIdRecord(idHash);
        tables.prefetchSubjectEntry(entry.subjectHash, entry.bucket);
    };
    // A ring: the IDs view the text of their own entry's References, so entries never move.
    Entry entries[3];
    size_t at = 0;
    readAhead(entries[0]);
    if (entries[0].article) readAhead(entries[1]);
    followAhead(entries[0]);
    while (entries[at].article) {
        Entry& current = entries[at];
        Entry& next = entries[(at + 1) % 3];
        at = (at + 1) % 3;
        if (next.article) {
            readAhead(entries[(at + 1) % 3]);
            followAhead(next);
        }

        ++entryCount_;
        ArticleHeader* article = current.article.release();
        article->addRef();
        const char* ownId = current.ownId;
        const auto& ids = current.ids;
        uint64_t ownHash = current.ownHash, hash = current.subjectHash;
        unsigned bucket = current.bucket;
        const char* subject = article->subject.text();

        Thread* thread = nullptr;
        for (const auto& [id, idHash] : ids)
            if ((thread = tables.findById(id, idHash))) break;
        if (!thread && ownId) thread = tables.findById(ownId, ownHash);
        if (!thread) thread = tables.findBySubject(subject, hash, bucket);

        // No two groups of a thread have equal subjects, so a group of the thread whose subject
        // is equal is the only one there is; most articles join the first or the newest. The
        // group table holds the groups of threads with more than two, the only ones where
        // neither of those can be the one.
        SubjectGroup* group = nullptr;
        if (thread) {
            if (subjectsEqual(thread->first->subject.text(), subject))
                group = thread->first;
            else if (subjectsEqual(thread->last->subject.text(), subject))
                group = thread->last;
            else if (thread->first->next != thread->last && thread->first != thread->last)
                group = tables.findGroup(thread, subject, hash);
        }
        if (!group) {
            if (!thread) {
                thread = new Thread;
                if (last_)
                    last_->next = thread;
                else
                    first_ = thread;
                last_ = thread;
            }
            group = new SubjectGroup;
            group->subject = article->subject;
            if (thread->last)
                thread->last->next = group;
            else
                thread->first = group;
            thread->last = group;
            SubjectGroup* second = thread->first->next;
            if (second && second->next == group) {
                tables.addGroup(thread, thread->first, subjectHash(thread->first->subject.text()));
                tables.addGroup(thread, second, subjectHash(second->subject.text()));
            }
            if (second && second != group) tables.addGroup(thread, group, hash);
        }
        if (group->last)
            group->last->next = article;
        else
            group->first = article;
        group->last = article;

        if (ownId) tables.mapId(ownId, ownHash, thread);
        for (const auto& [id, idHash] : ids)
            tables.mapId(id, idHash, thread);
        tables.mapSubject(subject, hash, bucket, thread);

        if (freeMemory() < 16384) {
            reportNotice("Insufficient memory -- some articles not listed");
            break;
        }
    }
    index.close();
}
