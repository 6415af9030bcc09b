#pragma once
#include "foundation/list.h"
#include "ui/list_window.h"

class UserGroup;
struct Newsgroup;

// One row of the group list: a subscribed group (owned by the newsrc list) and its unread count.
class GroupRow : public Object {
  public:
    explicit GroupRow(UserGroup& group) : group_(&group) {}
    KELP_OBJECT_TYPE(GroupRow)
    bool isEqual(const Object& other) const override;
    char* printOn(char* buffer) const override;
    UserGroup& group() const { return *group_; }

  private:
    UserGroup* group_;
};

// One row of the subscribe dialog: a group of the active file.
class SubscribeRow : public Object {
  public:
    explicit SubscribeRow(const Newsgroup& group) : group_(&group) {}
    KELP_OBJECT_TYPE(SubscribeRow)
    bool isEqual(const Object& other) const override;
    char* printOn(char* buffer) const override;
    const Newsgroup& newsgroup() const { return *group_; }

  private:
    const Newsgroup* group_;
};

// The subscribed groups in newsrc order with their unread counts: the first screen of news.
class GroupListWindow : public ListWindow {
  public:
    explicit GroupListWindow(List& rows);
    // The key loop; returns on Esc.
    void run();

    List& groupRows() const { return rows_; }
    UserGroup* currentGroup() const;
    bool nextUnreadGroup();
    bool previousUnreadGroup();
    void read();
    void readAll();
    void subscribe();
    void unsubscribe();

  private:
    // Rows whose group turned out left out when it was loaded go, since it cannot be read in
    // this run; the cursor stays on its group, or moves to the row that followed. True when
    // any went.
    bool dropLeftOutRows();
    // Redraws; drawing loads the rows' groups, so until no row had to go.
    void redrawRows();

    List& rows_;
};

// The news path of the program: opens the read-article database, loads the newsrc, counts the
// unread articles under the Loading window, runs the group list, and at the end writes the
// newsrc and rebuilds the database.
void runNewsReading();
// Reads the newsrc into the profile's list and, under the Loading window, loads the subscribed
// groups of the first screen, each group's index opened once; the others load when first
// needed.
void loadNewsGroups();
// The group list over the newsrc's subscribed groups (those left out of the run not shown).
void showGroupList();
