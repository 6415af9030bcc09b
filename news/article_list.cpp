/*
 * Builds the threaded article list of the current group and runs the key loops for browsing and
 * reading it. readGroup fills the rows from a ThreadList and sets the flags and status that moving
 * by thread or unread article depends on; run then handles keys until leaveList is set. Opening a
 * row enters a second loop, readCurrent, which shows articles in a pager. The two loops share the
 * list position, leaveList and session.currentArticle. The rows refer to headers held by the
 * thread list, so that list must outlive the window.
 */
#include "news/article_list.h"

#include <cstdio>

#include "news/list_search.h"
#include "news/message_copy.h"
#include "news/name_form.h"
#include "news/news_actions.h"
#include "news/saving.h"
#include "news/session_state.h"
#include "store/article_header.h"
#include "store/free_memory.h"
#include "store/message_store.h"
#include "store/thread_list.h"
#include "store/usrgroup.h"
#include "ui/console.h"
#include "ui/dialogs.h"
#include "ui/help_line.h"
#include "ui/keys.h"

namespace {

int listHeight() {
    // Two rows are left out around the window, and one more for the message line when it is on: 25
    // rows then give 22.
    return screenHeight() - 2 - (messageLineEnabled() ? 1 : 0);
}

bool isThreadStart(Object& member, void*) {
    return (static_cast<ArticleRow&>(member).article().threadFlags & threadStart) != 0;
}

} // namespace

ArticleListWindow::ArticleListWindow(Array& rows)
    : ListWindow(theScreen, 1, 1, screenWidth() - 2, listHeight(), rows), rows_(rows) {
    char title[96];
    // The columns add up to 78 characters (1 + 55 + 1 + 20 + 1), the width of this window on an
    // 80-column screen.
    std::snprintf(title, sizeof title, " %-55s %-20s ", "Subject", "From");
    setTitle(title);
    if (session.currentGroup) frameName = session.currentGroup->name();
}

ArticleListWindow::~ArticleListWindow() {
    // The pager goes first, before the other members and the list window below it.
    pager_.reset();
}

std::unique_ptr<Pager> ArticleListWindow::makePager() {
    int height = screenHeight() - (messageLineEnabled() ? 1 : 0);
    return std::make_unique<Pager>(0, 0, screenWidth(), height);
}

Pager& ArticleListWindow::pager() {
    // Made on first use and then kept, so reading several articles in one list shares one pager.
    if (!pager_) pager_ = makePager();
    return *pager_;
}

ArticleHeader& ArticleListWindow::rowArticle(int index) const {
    // `index` counts from 0 and is shifted to the array's own lower bound. The caller keeps it
    // below rows_.count().
    return static_cast<ArticleRow&>(rows_.at(rows_.lowerBound() + index)).article();
}

ArticleHeader* ArticleListWindow::currentArticle() const {
    Object& member = currentMember();
    // Without a current row the result is null, which is why the key handlers test it before
    // marking.
    if (isNull(member)) return nullptr;
    return &static_cast<ArticleRow&>(member).article();
}

bool ArticleListWindow::isUnread(const ArticleHeader& article) const {
    // readGroup sets the status to ' ' for unread and 'R' for read while it builds the rows.
    return article.status == ' ';
}

void ArticleListWindow::markArticle(ArticleHeader& article, bool read) {
    if (session.currentGroup) session.currentGroup->mark(article, read);
}

void ArticleListWindow::moveTo(int index) {
    int count = rows_.count();
    if (count == 0) return;
    // A target out of range is pulled to the nearest row: with 5 rows, 9 becomes 4 and -1 becomes
    // 0.
    if (index >= count) index = count - 1;
    if (index < 0) index = 0;
    // The position is an iterator together with an index, and the two must agree, so the iterator
    // is stepped `index` times from its start.
    Iterator* it = rows_.makeIterator();
    for (int i = 0; i < index; ++i)
        it->next();
    setPosition(it, index);
}

bool ArticleListWindow::nextArticle() {
    if (currentIndex() + 1 >= rows_.count()) return false;
    moveTo(currentIndex() + 1);
    return true;
}

bool ArticleListWindow::previousArticle() {
    if (currentIndex() == 0 || rows_.count() == 0) return false;
    moveTo(currentIndex() - 1);
    return true;
}

bool ArticleListWindow::nextUnread() {
    // The test captures nothing and gets the window through its void* argument, which gives it the
    // same form as isThreadStart.
    auto test = [](Object& member, void* self) {
        auto* list = static_cast<ArticleListWindow*>(self);
        return list->isUnread(static_cast<ArticleRow&>(member).article());
    };
    return findForward(*this, test, this);
}

bool ArticleListWindow::previousUnread() {
    auto test = [](Object& member, void* self) {
        auto* list = static_cast<ArticleListWindow*>(self);
        return list->isUnread(static_cast<ArticleRow&>(member).article());
    };
    return findBackward(*this, test, this);
}

bool ArticleListWindow::nextThread() {
    return findForward(*this, isThreadStart, nullptr);
}

bool ArticleListWindow::previousThread() {
    return findBackward(*this, isThreadStart, nullptr);
}

// Marks from the current row to the end of its thread; rows above the current one are left alone.
// With thread starts at rows 0 and 4 and row 1 current, rows 1 to 3 are marked and the list stands
// on 3, from where the callers look for the next unread article.
void ArticleListWindow::killThread() {
    int count = rows_.count();
    if (count == 0) return;
    int index = currentIndex();
    for (;;) {
        markArticle(rowArticle(index), true);
        if (index + 1 >= count) break;
        if (rowArticle(index + 1).threadFlags & threadStart) break;
        ++index;
    }
    moveTo(index);
}

bool ArticleListWindow::catchUp() {
    // A refusal changes nothing. Both callers leave the list when the result is true.
    if (!askYesNo("Mark all articles as read?")) return false;
    for (int i = 0; i < rows_.count(); ++i)
        markArticle(rowArticle(i), true);
    if (session.currentGroup) session.currentGroup->markAllRead();
    return true;
}

// Counts the rows after the current one up to the next thread start: with starts at rows 0 and 4
// and row 1 current, that is 2.
int ArticleListWindow::rowsLeftInThread() const {
    int left = 0;
    for (int i = currentIndex() + 1; i < rows_.count(); ++i) {
        if (rowArticle(i).threadFlags & threadStart) break;
        ++left;
    }
    return left;
}

void ArticleListWindow::showArticle() {
    Pager& p = pager();
    // Closed before the new text is opened, so a failure below cannot leave the previous article
    // on show under the new position.
    p.closeFile();
    session.currentArticle = currentArticle();
    if (!session.currentArticle) return;
    MessageText text = openArticleText(*session.currentArticle);
    if (!text) return;
    p.load(std::move(text), session.currentGroup ? rowsLeftInThread() : 0);
    p.firstPage();
}

void ArticleListWindow::writeFrameName() {
    if (frameName.empty()) return;
    theScreen.setAttribute(LIST_TITLE);
    theScreen.goTo(left() + 1, bottom() + 2);
    std::string text = " " + frameName + " ";
    // The test on the width keeps a narrow window from giving a negative size, which would turn
    // into a huge one as size_t.
    if (int(text.size()) > width() - 5) text.resize(size_t(width() > 5 ? width() - 5 : 0));
    theScreen.write(text.c_str());
}

void ArticleListWindow::run() {
    HelpLine help;
    help.display(helpLeft, helpRight);
    show();
    writeFrameName();
    goToFirst();
    leaveList = false;
    while (!leaveList) {
        // Set again before each key, since the key before it may have moved the list.
        session.currentArticle = currentArticle();
        int key = readKey();
        // The list's own commands come first; a key they do not claim goes on to commonKey, and
        // from there to the base window's handleKey.
        if (!commandKey(key)) commonKey(key);
    }
    hide();
}

bool ArticleListWindow::commandKey(int key) {
    ArticleHeader* article = currentArticle();
    switch (key) {
    case KEY_TAB:
        if (nextThread()) redraw();
        return true;
    case KEY_SHIFT_TAB:
        if (previousThread()) redraw();
        return true;
    case KEY_ALT_P:
        if (previousUnread()) redraw();
        return true;
    case KEY_DEL:
        if (article) markArticle(*article, true);
        // Redrawn whether or not another unread article is found, because the mark alone changes
        // the current row.
        nextUnread();
        redraw();
        return true;
    case KEY_INS:
        if (article) markArticle(*article, false);
        // Goes one row down, read or not, so that repeated presses mark a run of rows as unread.
        nextArticle();
        redraw();
        return true;
    case KEY_ALT_K:
        killThread();
        // killThread has left the list on the thread's last row, so the search goes on behind it.
        // With nothing unread left, the list is closed.
        if (nextUnread())
            redraw();
        else
            leaveList = true;
        return true;
    case KEY_ALT_C:
        // Answering no sets leaveList to false again, and the list stays open.
        leaveList = catchUp();
        return true;
    case KEY_ALT_S:
    case KEY_ALT_W:
    case KEY_ALT_O:
        saveThread(key);
        return true;
    case KEY_ALT_A:
        newsActions().postArticle(session.currentGroup ? &session.currentGroup->newsgroup()
                                                       : nullptr);
        return true;
    case KEY_F1:
        newsActions().showNewsHelp();
        return true;
    default:
        return false;
    }
}

void ArticleListWindow::commonKey(int key) {
    switch (key) {
    case KEY_ENTER:
    case ' ':
        if (rows_.count() == 0) return;
        // Reading can move the list and can set leaveList; in that case run ends after this key.
        readCurrent();
        setCurrentRow(0);
        redraw();
        return;
    case KEY_ESC:
        leaveList = true;
        return;
    case '!':
        newsActions().runShell();
        return;
    case '/':
    case ';':
    case '?':
    case ':':
        if (newsActions().searchArticleList(*this, key)) redraw();
        return;
    case KEY_ALT_F:
        showFreeMemory();
        return;
    default:
        handleKey(key);
    }
}

void ArticleListWindow::showFreeMemory() {
    Window line(theScreen, 1, 1, 30, 1, nullptr);
    line.show();
    line.writeFormatted("coreleft=%lu", (unsigned long)availableMemory());
    readKey();
    line.hide();
}

void ArticleListWindow::saveThread(int key) {
    // Alt-O appends to a folder, Alt-S writes a file with the headers and Alt-W one without them.
    bool toFolder = key == KEY_ALT_O;
    bool withHeader = key == KEY_ALT_S;
    bool asked = toFolder ? askName(40, "Save thread to folder: ", session.threadFolderName, 12)
                          : askName(60, withHeader ? "Save thread to: " : "Write thread to: ",
                                    session.saveFileName, 79);
    if (!asked || rows_.count() == 0) return;
    auto save = [&](ArticleHeader& article) {
        return toFolder ? appendMessageToFolder(session.threadFolderName, article)
                        : writeMessageToFile(session.saveFileName, article, withHeader);
    };
    int index = currentIndex();
    // If the first article cannot be saved, nothing is marked and the list does not move.
    if (!save(rowArticle(index))) return;
    for (;;) {
        // An article is marked after its save has succeeded, and `index` stays on the last one
        // saved. With rows 1 to 3 to save and a failure on 3, rows 1 and 2 are marked and the list
        // ends on row 3, the one still to be saved.
        markArticle(rowArticle(index), true);
        if (index + 1 >= rows_.count()) break;
        if (rowArticle(index + 1).threadFlags & threadStart) break;
        if (!save(rowArticle(index + 1))) break;
        ++index;
    }
    moveTo(index);
    nextArticle();
    redraw();
}

// Takes the result of a move that has already been made and hands it back, so the key loop can
// both show the new article and decide whether to close the pager.
bool ArticleListWindow::showIf(bool moved) {
    if (moved) showArticle();
    return moved;
}

void ArticleListWindow::readCurrent() {
    HelpLine help;
    help.display("~Space~-Next page  ~n~-Next  ~k~-Kill  ~l~-Parts  ~V~-Raw",
                 "~=~-Article list  ~Esc~-Group list");
    Pager& p = pager();
    p.show();
    showArticle();
    // Space at the end: the next unread article, or back to the group list when none is left.
    auto nextOrLeave = [&]() {
        // The result goes into `done`: false keeps the pager open on the new article.
        if (showIf(nextUnread())) return false;
        leaveList = true;
        return true;
    };
    for (bool done = false; !done;) {
        int key = readKey();
        // The pager gets each key first; the cases below see just those it does not use.
        if (p.handlePageKey(key)) continue;
        ArticleHeader* article = session.currentArticle;
        switch (key) {
        case KEY_ESC:
            // leaveList ends the loop in run as well, so Esc goes past the article list, while '='
            // and 'q' set `done` alone and return to it.
            leaveList = true;
            done = true;
            break;
        case '=':
        case 'q':
            done = true;
            break;
        case ' ':
            // An article whose text could not be opened has no pages, so Space moves on from it at
            // once.
            if (p.atEnd() || !p.isLoaded())
                done = nextOrLeave();
            else
                p.pageDown();
            break;
        case 'n':
        case KEY_ALT_N:
            // Marked before the search for the next unread article. 'N' below differs: it marks
            // nothing and takes the next row, read or not.
            if (article) markArticle(*article, true);
            done = nextOrLeave();
            break;
        case 'k':
        case KEY_ALT_K:
            killThread();
            done = nextOrLeave();
            break;
        case 'N':
            // At the end of the list there is nothing to show, and the pager closes back to the
            // article list; leaveList is not touched.
            done = !showIf(nextArticle());
            break;
        case 'P':
            done = !showIf(previousArticle());
            break;
        case 'p':
            done = !showIf(previousUnread());
            break;
        case 'j':
        case KEY_DEL:
            if (article) markArticle(*article, true);
            break;
        case 'm':
        case KEY_INS:
            if (article) markArticle(*article, false);
            break;
        case 'o':
            // Marked as read when the copy was made; after a failed or abandoned one the article
            // keeps its state.
            if (saveToFolder() && article) markArticle(*article, true);
            break;
        case 's':
            saveOrWrite(true);
            break;
        case 'w':
            saveOrWrite(false);
            break;
        case 'r':
        case 'R':
            newsActions().replyToMessage(key == 'R');
            break;
        case 'f':
        case 'F':
            newsActions().followUp(key == 'F');
            break;
        case 'a':
        case KEY_ALT_A:
            newsActions().postArticle(session.currentGroup ? &session.currentGroup->newsgroup()
                                                           : nullptr);
            break;
        case 'C':
            newsActions().cancelArticle();
            break;
        case 'z':
            newsActions().supersedeArticle();
            break;
        case KEY_ALT_C:
            // If the question is answered with no, reading goes on in the same article.
            if (catchUp()) {
                leaveList = true;
                done = true;
            }
            break;
        case 'g':
        case 'G':
            newsActions().searchInArticle(p, key == 'G');
            break;
        case '/':
        case ';':
        case '?':
        case ':':
            // A hit has moved the list, so the article found replaces the one in the pager.
            if (newsActions().searchArticleList(*this, key)) showArticle();
            break;
        case '!':
            newsActions().runShell();
            break;
        case KEY_F1:
            newsActions().showNewsHelp();
            break;
        default:
            break;
        }
    }
    p.hide();
}

void readGroup(bool all) {
    UserGroup* group = session.currentGroup;
    if (!group) return;
    // Declared before the rows and the window, so it is destroyed after them; both use its
    // headers.
    ThreadList threads;
    threads.build(group->newsgroup(), *theMessageStore);
    int64_t loaded = threads.entryCount();
    int64_t capacity = all ? loaded : group->unread();
    // The capacity is held between 1 and 2^30, so that an empty group still gives a valid array
    // and the 64-bit count fits an int.
    Array rows(int(capacity < 1 ? 1 : (capacity > (1 << 30) ? (1 << 30) : capacity)));
    int64_t unread = 0;
    for (Thread* thread = threads.first(); thread; thread = thread->next) {
        bool startPending = true;
        bool first = true;
        for (SubjectGroup* subject = thread->first; subject; subject = subject->next) {
            bool seen = false;
            for (ArticleHeader* article = subject->first; article; article = article->next) {
                bool read = group->isRead(*article);
                // Skipped before the flags are worked out, so that a thread whose first article is
                // read still has a start among its listed rows.
                if (!all && read) continue;
                uint8_t flags = 0;
                // Example without `all`: subject A has a read article and two unread ones, subject
                // B one unread. A's rows get threadStart | firstSubject and firstSubject |
                // subjectSeen, B's row gets 0. Were A read throughout, B's row would get
                // threadStart but not firstSubject, since `first` follows the subject's place in
                // the thread and not what is listed.
                if (startPending) flags |= threadStart;
                if (first) flags |= firstSubject;
                if (seen) flags |= subjectSeen;
                startPending = false;
                seen = true;
                article->threadFlags = flags;
                rows.add(*new ArticleRow(*article));
                article->status = read ? 'R' : ' ';
                if (!read) ++unread;
            }
            first = false;
        }
    }
    // Read articles are the only ones skipped, so the sum covers each unread article in the
    // threads. It replaces the group's own count even when no list is opened.
    group->setUnread(unread);
    if (rows.count() > 0) {
        ArticleListWindow list(rows);
        list.run();
    }
    // The headers go with the thread list.
    session.currentArticle = nullptr;
}
