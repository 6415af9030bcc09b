#pragma once
#include <memory>
#include <string>

#include "foundation/array.h"
#include "news/article_row.h"
#include "news/pager.h"
#include "ui/list_window.h"

class ArticleHeader;

// The articles of one group (or the messages of one folder) one row each, with the pager that
// shows them. The mail lists are subclasses: they give their own rows (any ArticleRow
// subclass), title, help texts and frame name, take the keys they bind in commandKey and hand
// the rest to commonKey, and replace readCurrent with their own pager loop.
class ArticleListWindow : public ListWindow {
  public:
    explicit ArticleListWindow(Array& rows);
    ~ArticleListWindow() override;

    // The key loop; returns when leaveList is set.
    void run();
    bool leaveList = false;

    Pager& pager();
    Array& rowArray() const { return rows_; }
    ArticleHeader& rowArticle(int index) const;
    ArticleHeader* currentArticle() const;

    // Cursor moves: true when the cursor moved; nothing is redrawn.
    bool nextArticle();
    bool previousArticle();
    bool nextUnread();
    bool previousUnread();
    bool nextThread();
    bool previousThread();
    // Marks the cursor's thread read from the cursor on and leaves the cursor on its last row.
    void killThread();
    // Asks, then marks every row and the group's whole range read; true when confirmed.
    bool catchUp();
    // Rows after the cursor up to the next thread start or the end of the list.
    int rowsLeftInThread() const;
    // Loads the cursor row's message into the pager and draws its first page.
    void showArticle();
    // Puts the cursor on a row by index (clamped); not redrawn.
    void moveTo(int index);

    // Written into the bottom frame line when the window is shown.
    std::string frameName;
    const char* helpLeft = "~Space~-Read  ~Alt-K~-Kill thread  ~Alt-C~-Catch up";
    const char* helpRight = "~F1~-Help  ~Esc~-Group list";

  protected:
    // The keys of this list; false for a key it does not bind, which goes to commonKey.
    virtual bool commandKey(int key);
    // Enter and Space read, Esc leaves, ! runs the shell, / ; ? : search, Alt-F shows free
    // memory, and everything else navigates.
    void commonKey(int key);
    // Runs the pager on the cursor row (the news key loop here).
    virtual void readCurrent();
    virtual bool isUnread(const ArticleHeader& article) const;
    virtual std::unique_ptr<Pager> makePager();
    // Marks through the current group (news only).
    void markArticle(ArticleHeader& article, bool read);

  private:
    void writeFrameName();
    void showFreeMemory();
    void saveThread(int key);
    // Shows the article at the cursor after a move, or reports false.
    bool showIf(bool moved);

    Array& rows_;
    std::unique_ptr<Pager> pager_;
};

// Lists the current group's articles (all of them, or the unread ones) by thread and runs the
// article list when there is at least one row.
void readGroup(bool all);
