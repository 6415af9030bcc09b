/*
 * Runs the newsgroup list, from loading the groups to saving them when the user leaves.
 * runNewsReading opens the read-article database, loads newsrc and the first screen of groups,
 * runs the list and writes the results back. The window shows rows that point at groups in the
 * profile's newsrc, so subscribing and unsubscribing change both lists. Groups further down load
 * when first needed and may then turn out left out, which is why moves and redraws are followed by
 * dropLeftOutRows. session.currentGroup tells the rest of the program which group is being worked
 * on and must not outlive its entry.
 */
#include "news/group_list.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>

#include "foundation/array.h"
#include "foundation/text_util.h"
#include "news/article_list.h"
#include "news/list_search.h"
#include "news/news_actions.h"
#include "news/session_state.h"
#include "store/group_load_notice.h"
#include "store/message_store.h"
#include "store/read_articles.h"
#include "store/user_profile.h"
#include "store/usrgroup.h"
#include "ui/console.h"
#include "ui/help_line.h"
#include "ui/keys.h"

bool GroupRow::isEqual(const Object& other) const {
    return group_->isEqual(static_cast<const GroupRow&>(other).group());
}

// The name is padded or cut to 34 columns and the count takes at least 4, so the counts line up.
// Even a 20-character count ends at 54, well within the 80 bytes the buffer must have.
char* GroupRow::printOn(char* buffer) const {
    int64_t unread = group_->unread();
    if (unread != 0)
        std::snprintf(buffer, 80, "%-34.34s%4lld", group_->name(), (long long)unread);
    else
        std::snprintf(buffer, 80, "%-34.34s", group_->name());
    return buffer;
}

bool SubscribeRow::isEqual(const Object& other) const {
    return equalsIgnoreCase(group_->name.c_str(),
                            static_cast<const SubscribeRow&>(other).newsgroup().name.c_str());
}

char* SubscribeRow::printOn(char* buffer) const {
    std::snprintf(buffer, 80, "%-34.34s", group_->name.c_str());
    return buffer;
}

namespace {

// A screen of 25 rows gives 23, or 22 when the message line is on.
int groupListHeight() {
    return screenHeight() - 2 - (messageLineEnabled() ? 1 : 0);
}

bool hasUnread(Object& member, void*) {
    return static_cast<GroupRow&>(member).group().unread() != 0;
}

// Order without regard to letter case. A name that is the start of another sorts first, because
// its ending zero is the smaller byte; bytes are compared unsigned, so those above 127 come last.
int compareNames(const Object* a, const Object* b) {
    const char* x = static_cast<const SubscribeRow*>(a)->newsgroup().name.c_str();
    const char* y = static_cast<const SubscribeRow*>(b)->newsgroup().name.c_str();
    for (;; ++x, ++y) {
        char p = foldCase(*x), q = foldCase(*y);
        if (p != q || !p) return (unsigned char)p - (unsigned char)q;
    }
}

Dbm& readArticles() {
    return theUserProfile->readArticles;
}

} // namespace

GroupListWindow::GroupListWindow(List& rows)
    : ListWindow(theScreen, 1, 1, screenWidth() / 2, groupListHeight(), rows), rows_(rows) {
    // As wide as the window, however wide the screen.
    int gap = std::max(width() - 1 - 10 - 6, 0);
    setTitle((" Newsgroup" + std::string(size_t(gap), ' ') + "Unread ").c_str());
}

UserGroup* GroupListWindow::currentGroup() const {
    Object& member = currentMember();
    return isNull(member) ? nullptr : &static_cast<GroupRow&>(member).group();
}

bool GroupListWindow::nextUnreadGroup() {
    // The walk asks groups for their unread count, which can load them. Rows may therefore have to
    // go even when no unread group was found; when one was found, redrawRows does the dropping.
    bool found = findForward(*this, hasUnread, nullptr);
    if (found || dropLeftOutRows()) redrawRows();
    return found;
}

bool GroupListWindow::previousUnreadGroup() {
    bool found = findBackward(*this, hasUnread, nullptr);
    if (found || dropLeftOutRows()) redrawRows();
    return found;
}

// Removes the rows of left-out groups and works out cursor and top row anew by counting the kept
// rows before each. With the cursor at index 5 and the top at 3, dropping rows 1 and 4 keeps 0, 2
// and 3 before the cursor and 0 and 2 before the top, so they become 3 and 2. True when a row
// went; the caller then has to redraw.
bool GroupListWindow::dropLeftOutRows() {
    int index = currentIndex(), top = currentIndex() - currentRow();
    int newIndex = 0, newTop = 0, position = 0;
    bool dropped = false;
    ListIterator walk(rows_);
    while (walk.isValid()) {
        if (static_cast<GroupRow&>(walk.current()).group().isLeftOut()) {
            // Removal leaves the walk on the row that followed, so only a kept row is stepped
            // over. position counts both kinds, as it must stay comparable with the old index and
            // top.
            walk.removeCurrent();
            dropped = true;
        } else {
            walk.next();
            newIndex += position < index;
            newTop += position < top;
        }
        ++position;
    }
    if (!dropped) return false;
    // The list window's iterator may have stood on a row that went: it gets a new one on the
    // same group, or on the one that followed it. The top row stays on its group unless rows
    // would then stand empty below the last.
    int count = rows_.count();
    // When the cursor's row and the rest after it went, this falls back to the last row left, or
    // to 0 in an empty list.
    newIndex = std::max(std::min(newIndex, count - 1), 0);
    newTop = std::min({newTop, newIndex, std::max(count - rows(), 0)});
    // Keeps the cursor inside the window: its row may be at most rows() - 1 below the top.
    newTop = std::max(newTop, newIndex - (rows() - 1));
    Iterator* at = rows_.makeIterator();
    for (int i = 0; i < newIndex && at->isValid(); ++i)
        at->next();
    setCurrentIndex(newIndex);
    setCurrentRow(newIndex - newTop);
    setPosition(at, newIndex);
    resetIndicatorRange();
    return true;
}

// Drawing can load groups that just came into view, and dropping one brings up others from below.
// Each further pass has removed at least one row, so the loop ends.
void GroupListWindow::redrawRows() {
    do
        redraw();
    while (dropLeftOutRows());
}

void GroupListWindow::read() {
    UserGroup* group = currentGroup();
    if (!group) return;
    session.currentGroup = group;
    // On a group with nothing unread, the key moves to the next unread group and reads that one in
    // the same stroke. The current group is looked up again, because the move may also have
    // dropped rows, down to an empty list.
    if (group->unread() == 0) {
        nextUnreadGroup();
        group = currentGroup();
        session.currentGroup = group;
        if (!group || group->unread() == 0) return;
    }
    readGroup(false);
    // Reading changes the unread counts, so the rows are drawn again before the cursor moves on to
    // the next unread group.
    redrawRows();
    nextUnreadGroup();
}

void GroupListWindow::readAll() {
    UserGroup* group = currentGroup();
    if (!group) return;
    session.currentGroup = group;
    readGroup(true);
    redrawRows();
}

void GroupListWindow::subscribe() {
    List& newsrc = theUserProfile->newsrc;
    Array choices(32);
    for (NewsgroupList::Iterator it(theMessageStore->newsgroups); !it.atEnd(); it.advance()) {
        // A group can be in newsrc without being subscribed. Groups with no entry there are
        // offered as they are, subscribed ones are not offered at all.
        Object& known = findUserGroup(newsrc, it.current()->name.c_str());
        // A group left out of the run cannot be read now, so it is not offered either: loading
        // tells.
        if (isNull(known)) {
            choices.add(*new SubscribeRow(*it.current()));
            continue;
        }
        UserGroup& group = static_cast<UserGroup&>(known);
        if (!group.subscribed && group.load()) choices.add(*new SubscribeRow(*it.current()));
    }
    if (choices.count() == 0) return;
    choices.sort(compareNames);
    ListWindow dialog(theScreen, screenWidth() - 37, 1, 36, groupListHeight(), choices);
    dialog.setTitle(" Subscribe to newsgroup ");
    Object& chosen = dialog.chooseFromList();
    if (isNull(chosen)) return;
    const Newsgroup& newsgroup = static_cast<SubscribeRow&>(chosen).newsgroup();

    std::unique_ptr<UserGroup> fresh;
    Object& old = findUserGroup(newsrc, newsgroup.name.c_str());
    if (!isNull(old)) {
        // Copied before the old entry is taken out, since the copy is made from it. The new entry
        // can then be placed at the cursor instead of where the old one stood.
        fresh = static_cast<UserGroup&>(old).copy();
        if (!fresh) return; // the old entry stays, its newsrc line with it
        ListIterator walk(newsrc);
        while (walk.isValid() && &walk.current() != &old)
            walk.next();
        // Cleared before the removal, so that the session never points at an entry that has left
        // newsrc.
        if (session.currentGroup == &old) session.currentGroup = nullptr;
        if (walk.isValid()) walk.removeCurrent();
    } else {
        fresh = UserGroup::create(newsgroup, *theMessageStore);
    }
    if (!fresh) return;
    // Given up by the unique_ptr because newsrc holds the group from insertBefore on. Nothing
    // between here and there may return early.
    UserGroup& group = *fresh.release();
    group.subscribed = true;

    // Before the group under the cursor; at the end when there is none.
    UserGroup* under = currentGroup();
    ListIterator place(newsrc);
    while (place.isValid() &&
           (!under ||
            static_cast<UserGroup&>(place.current()).newsgroup().name != under->newsgroup().name))
        place.next();
    place.insertBefore(group);

    GroupRow& row = *new GroupRow(group);
    session.currentGroup = &group;
    // Counted before the row is drawn, so that its unread number is there at the first redraw.
    group.countUnread(*theMessageStore, readArticles());
    if (iterator().isValid()) {
        static_cast<ListIterator&>(iterator()).insertBefore(row);
        // The new row stands above the cursor's group, whose index grows by one. The cursor goes
        // down a line with it, unless it is on the window's last line; then its line stays and the
        // top row moves on by one.
        setCurrentIndex(currentIndex() + 1);
        if (currentRow() < rows() - 1) setCurrentRow(currentRow() + 1);
        resetIndicatorRange();
        redrawRows();
    } else {
        // Without a valid cursor position there is nothing to insert before, so the row is
        // appended and the cursor put on it.
        rows_.add(row);
        resetIndicatorRange();
        goToLast();
    }
}

// Only the row goes. The entry stays in newsrc with subscribed off, so it is still there when
// newsrc is saved and subscribe can offer it again.
void GroupListWindow::unsubscribe() {
    UserGroup* group = currentGroup();
    if (!group) return;
    session.currentGroup = group;
    group->subscribed = false;
    static_cast<ListIterator&>(iterator()).removeCurrent();
    resetIndicatorRange();
    // After removing the last row the iterator stands past the end, and the cursor has to be put
    // back on a row.
    if (iterator().isValid())
        redrawRows();
    else
        goToLast();
}

void GroupListWindow::run() {
    HelpLine help;
    help.display("~Space~-Read  ~Enter~-Read all  ~Alt-M~-Mail  ~Alt-F~-Folders  ~Alt-R~-Replies",
                 "~Esc~-Exit");
    show();
    goToFirst();
    for (;;) {
        int key = readKey();
        switch (key) {
        case ' ':
            read();
            break;
        case KEY_ENTER:
            readAll();
            break;
        case KEY_TAB:
        case KEY_ALT_N:
            nextUnreadGroup();
            break;
        case KEY_SHIFT_TAB:
        case KEY_ALT_P:
            previousUnreadGroup();
            break;
        case KEY_ALT_S:
        case KEY_INS:
            subscribe();
            break;
        case KEY_ALT_U:
        case KEY_DEL:
            unsubscribe();
            break;
        case KEY_ALT_A:
            // With an empty list there is no group to post to and the key does nothing.
            if (UserGroup* group = currentGroup()) {
                session.currentGroup = group;
                newsActions().postArticle(&group->newsgroup());
            }
            break;
        case '/':
        case ';':
        case '?':
        case ':':
            if (newsActions().searchGroupList(*this, key)) redrawRows();
            break;
        case '!':
            newsActions().runShell();
            break;
        case KEY_ALT_M:
            newsActions().openInbox();
            break;
        case KEY_ALT_F:
            newsActions().openFolderList();
            break;
        case KEY_ALT_R:
            newsActions().openReplyLists();
            break;
        case KEY_F1:
            newsActions().showNewsHelp();
            break;
        case KEY_ESC:
            hide();
            return;
        default:
            handleKey(key);
        }
        // Rows drawn or walked over load their groups, and one may have turned out left out.
        if (dropLeftOutRows()) redrawRows();
    }
}

namespace {

// The Loading window, centred on the screen.
class LoadingWindow : public Window {
  public:
    LoadingWindow() : Window(theScreen, -1, -1, 40, 3, singleFrame) {
        setBorderRole(FORM_BORDER);
        setTitleRole(FORM_TITLE);
        setAttribute(FORM_TEXT);
        setTitle(" Loading ");
    }
    void showName(const std::string& name) {
        goTo(2, 2);
        // Cut so that a long name never wraps into the next row.
        int room = width() - 1;
        int length = int(name.size());
        write(name.c_str(), length < room ? length : room);
        clearToEndOfRow();
        presentScreen();
    }
};

// The name of the group being counted at start-up in the Loading window. Counting a large
// group takes a while, so the window says which one it is; a run of small groups redraws it at
// most every 50 ms, since the terminal would otherwise take longer drawing the names than
// counting.
class StartupNotice : public GroupLoadNotice {
  public:
    explicit StartupNotice(LoadingWindow& window) : window_(window) {}
    void opening(const Newsgroup& group) override {
        auto now = std::chrono::steady_clock::now();
        // The time is taken only when a name is drawn. Groups opened at 0, 30 and 60 ms show the
        // first and the third; shown_ lets the first through whatever the clock says.
        if (shown_ && now - last_ < std::chrono::milliseconds(50)) return;
        shown_ = true;
        last_ = now;
        window_.showName(group.name);
    }

  private:
    LoadingWindow& window_;
    std::chrono::steady_clock::time_point last_{};
    bool shown_ = false;
};

// Later groups are loaded when first shown or walked to; a large one shows the Loading window
// while it is counted.
class SessionNotice : public GroupLoadNotice {
  public:
    void opening(const Newsgroup&) override {}
    void counting(const Newsgroup& group, uint64_t span) override {
        // A span of 99999 opens no window, one of 100000 does.
        if (span < largeGroup) return;
        window_ = std::make_unique<LoadingWindow>();
        window_->show();
        window_->showName(group.name);
    }
    void counted() override {
        // Also reached after a small group, for which counting opened no window.
        if (!window_) return;
        window_->hide();
        window_.reset();
    }

  private:
    static constexpr uint64_t largeGroup = 100000;
    std::unique_ptr<LoadingWindow> window_;
};

// Static because setGroupLoadNotice is given its address and groups go on loading while the list
// runs; runNewsReading takes it out again at the end.
SessionNotice sessionNotice;

} // namespace

void showGroupList() {
    // Declared before the window, so the rows outlive the window that works on them.
    List rows;
    ListIterator walk(theUserProfile->newsrc);
    for (; walk.isValid(); walk.next()) {
        UserGroup& group = static_cast<UserGroup&>(walk.current());
        // Groups not loaded yet get a row too; should one prove left out later, dropLeftOutRows
        // takes it away.
        if (group.subscribed && !group.isLeftOut()) rows.add(*new GroupRow(group));
    }
    GroupListWindow list(rows);
    list.run();
}

void loadNewsGroups() {
    UserProfile& profile = *theUserProfile;
    loadNewsrc(profile.newsrc, newsrcPath(profile), theMessageStore->newsgroups, *theMessageStore,
               &readArticles());
    LoadingWindow loading;
    loading.show();
    {
        // One snapshot serves the counting of the whole first screen. It lives only in this block
        // and is gone before the user can mark anything read.
        ReadArticleSnapshot snapshot(readArticles());
        StartupNotice notice(loading);
        setGroupLoadNotice(&notice);
        // The groups of the first screen; the others are counted when first needed.
        int wanted = groupListHeight();
        ListIterator walk(profile.newsrc);
        for (; walk.isValid() && wanted > 0; walk.next()) {
            UserGroup& group = static_cast<UserGroup&>(walk.current());
            // Only subscribed groups that load use up a line of the screen. A failed load does not
            // count, so the walk goes on to fill its place.
            if (group.subscribed && group.load(&snapshot)) --wanted;
        }
    }
    // The start-up notice was local to the block above, so its address must be replaced before
    // another group loads.
    setGroupLoadNotice(&sessionNotice);
    loading.hide();
}

void runNewsReading() {
    UserProfile& profile = *theUserProfile;
    // Must come first: loading newsrc and counting the groups both work with this database.
    openReadArticles(profile.readArticles, profile.programDir);
    loadNewsGroups();
    showGroupList();
    // Both pointers are cleared once the list has closed, as nothing is being read any more.
    session.currentGroup = nullptr;
    session.currentArticle = nullptr;
    setGroupLoadNotice(nullptr);
    saveNewsrc(profile.newsrc, newsrcPath(profile));
    rebuildReadArticles(profile.readArticles, profile.programDir, int64_t(std::time(nullptr)));
}
