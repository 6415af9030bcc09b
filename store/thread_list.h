#pragma once
#include <cstddef>
#include <cstdint>

#include "foundation/shared_string.h"
#include "store/article_header.h"
#include "store/free_memory.h"
#include "store/group_index.h"

// Articles of equal subject within a thread, linked through ArticleHeader::next in index order.
struct SubjectGroup {
    ArticleHeader* first = nullptr;
    ArticleHeader* last = nullptr;
    SubjectGroup* next = nullptr;
    SharedString subject; // the subject of the group's first article

    // Made by the thousand in one build and freed together: both come from pools.
    static void* operator new(size_t size);
    static void operator delete(void* group, size_t size);
};

// One conversation: its subject groups in the order of their first articles.
struct Thread {
    SubjectGroup* first = nullptr;
    SubjectGroup* last = nullptr;
    Thread* next = nullptr;

    static void* operator new(size_t size);
    static void operator delete(void* thread, size_t size);
};

// Subject equality of threading: letters ignore case, every run of blanks and ASCII
// punctuation counts as one blank, other bytes compare exactly, and both end together.
bool subjectsEqual(const char* a, const char* b);

// The threads of one opened group, in the order of their first articles. The list holds one
// reference to each of its articles and releases them when destroyed or cleared.
class ThreadList {
  public:
    ThreadList() = default;
    ~ThreadList();
    ThreadList(const ThreadList&) = delete;
    ThreadList& operator=(const ThreadList&) = delete;

    // Reads the group's index and threads its entries (any earlier content is cleared). Reading
    // stops with a notice when free memory runs below 16,384 bytes.
    void build(GroupIndex& index, FreeMemoryProbe freeMemory = sampledAvailableMemory);
    void build(const Newsgroup& group, const MessageStore& store);
    void clear();

    Thread* first() const { return first_; }
    Thread* last() const { return last_; }
    int64_t entryCount() const { return entryCount_; }

  private:
    Thread* first_ = nullptr;
    Thread* last_ = nullptr;
    int64_t entryCount_ = 0;
};
