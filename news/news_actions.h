#pragma once
#include <string>

struct Newsgroup;
class ListWindow;
class ArticleListWindow;
class Pager;

// What the news screens do for the keys that open other parts of the program: mail, replies,
// posting, search, the shell and help. The program installs its implementation at start-up;
// until it does, and for any operation it leaves alone, the keys do nothing.
class NewsActions {
  public:
    virtual ~NewsActions() = default;

    virtual void openInbox() {}
    virtual void openFolderList() {}
    virtual void openReplyLists() {}
    virtual void runShell() {}
    // Runs the program the user typed on a file (its words split at blanks, "%f" standing for
    // the file, else the file added last; never through a shell). The exit status, or -1 when
    // nothing ran.
    virtual int openWithProgram(const std::string& command, const std::string& file) {
        (void)command;
        (void)file;
        return -1;
    }
    virtual void showNewsHelp() {}

    // On currentArticle (and currentGroup for news).
    virtual void replyToMessage(bool quote) { (void)quote; }
    virtual void followUp(bool quote) { (void)quote; }
    virtual void postArticle(const Newsgroup* group) { (void)group; }
    virtual void cancelArticle() {}
    virtual void supersedeArticle() {}

    // Searches. key is '/', ';', '?' or ':'. True when the cursor moved to a match; the caller
    // redraws (or shows the found article).
    virtual bool searchGroupList(ListWindow& list, int key) {
        (void)list;
        (void)key;
        return false;
    }
    virtual bool searchArticleList(ArticleListWindow& list, int key) {
        (void)list;
        (void)key;
        return false;
    }
    // g (repeat false) or G (repeat true) in the pager; the search redraws the pager itself.
    virtual void searchInArticle(Pager& pager, bool repeat) {
        (void)pager;
        (void)repeat;
    }
};

// The installed actions; never null (a do-nothing set until one is installed).
NewsActions& newsActions();
// Installs the program's actions; the object must outlive the news screens. Null restores the
// do-nothing set.
void setNewsActions(NewsActions* actions);
