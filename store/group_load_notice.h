#pragma once
#include <cstdint>

#include "store/newsgroup.h"

// What loading a subscribed group tells the screen, which may show it (the Loading window).
// The application connects it; without one nothing is told.
class GroupLoadNotice {
  public:
    virtual ~GroupLoadNotice() = default;
    // Before the group's index is opened.
    virtual void opening(const Newsgroup& group) = 0;
    // Once its range is known, before its articles are counted: `span` article numbers.
    virtual void counting(const Newsgroup& group, uint64_t span) {
        (void)group;
        (void)span;
    }
    // After the count, or after the group was found left out.
    virtual void counted() {}
};

void setGroupLoadNotice(GroupLoadNotice* notice);
GroupLoadNotice* groupLoadNotice();
