#pragma once
#include <cstdint>
#include <string>

// One line of the active file. Expiries are seconds; a maximum of 0 means no limit.
struct Newsgroup {
    Newsgroup* next = nullptr;
    std::string name;
    std::string indexName;
    uint32_t defaultExpiry = 0;
    uint32_t maximumExpiry = 0;
};

// Singly linked, in file order; owns its records.
class NewsgroupList {
  public:
    NewsgroupList() = default;
    NewsgroupList(const NewsgroupList&) = delete;
    NewsgroupList& operator=(const NewsgroupList&) = delete;
    ~NewsgroupList();

    void load(const std::string& activePath);
    void append(Newsgroup* group);
    const Newsgroup* findByName(const char* name) const;
    int count() const { return count_; }
    const Newsgroup* head() const { return head_; }

    class Iterator {
      public:
        explicit Iterator(const NewsgroupList& list) : current_(list.head_) {}
        const Newsgroup* current() const { return current_; }
        void advance() { current_ = current_->next; }
        bool atEnd() const { return current_ == nullptr; }

      private:
        const Newsgroup* current_;
    };

  private:
    Newsgroup* head_ = nullptr;
    Newsgroup* tail_ = nullptr;
    int count_ = 0;
};
