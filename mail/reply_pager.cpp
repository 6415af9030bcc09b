#include "mail/reply_pager.h"

#include "mail/reply_list_messages.h"
#include "news/news_actions.h"
#include "news/pager.h"
#include "news/saving.h"
#include "ui/console.h"
#include "ui/file_viewer.h"
#include "ui/help_line.h"
#include "ui/keys.h"

const char* const replyPagerHelpLeft = "~Space~-Next page  ~d~-Delete  ~e~-Edit";
const char* const replyPagerHelpRight = "~=~-Message list  ~Esc~-Folder list";

namespace {

class ReplyPagerLoop {
  public:
    explicit ReplyPagerLoop(ReplyMessageListWindow& list) : list_(list), pager_(list.pager()) {}

    void run() {
        HelpLine help;
        help.display(replyPagerHelpLeft, replyPagerHelpRight);
        pager_.show();
        list_.showArticle();
        while (!done_)
            handle(readKey());
        pager_.hide();
    }

  private:
    // After a cursor move: the message there, or back to the list when there was none.
    void showNext(bool moved) {
        if (moved)
            list_.showArticle();
        else
            done_ = true;
    }

    void edit() {
        if (!list_.editCurrent()) {
            // The editor and the menu drew over the page.
            pager_.redraw();
            return;
        }
        pager_.closeFile();
        done_ = true;
    }

    void handle(int key) {
        switch (key) {
        case KEY_ESC:
            list_.leaveList = true;
            done_ = true;
            break;
        case '=':
        case 'q':
            done_ = true;
            break;
        case ' ':
            if (pager_.atEnd() || !pager_.isLoaded())
                showNext(list_.nextUnread());
            else
                pager_.pageDown();
            break;
        case KEY_PGDN:
            pager_.pageDown();
            break;
        case KEY_PGUP:
            pager_.pageUp();
            break;
        case KEY_UP:
            pager_.lineUp();
            break;
        case KEY_DOWN:
            pager_.lineDown();
            break;
        case 'v':
            pager_.toggleAllHeaders();
            break;
        case KEY_HOME:
            pager_.firstPage();
            break;
        case 'n':
            showNext(list_.nextUnread());
            break;
        case 'p':
            showNext(list_.previousUnread());
            break;
        case 'N':
            showNext(list_.nextArticle());
            break;
        case 'P':
            showNext(list_.previousArticle());
            break;
        case 'd':
        case KEY_DEL:
            list_.markDeleted();
            showNext(list_.nextArticle());
            break;
        case 'm':
            list_.markUnread();
            break;
        case 'o':
            list_.saveToOtherFolder();
            break;
        case 'e':
            edit();
            break;
        case 's':
        case 'w':
            saveOrWrite(key == 's');
            break;
        case '!':
            newsActions().runShell();
            break;
        case KEY_F1:
            showMailHelp();
            break;
        case '/':
        case '?':
        case ';':
        case ':':
            if (newsActions().searchArticleList(list_, key)) list_.showArticle();
            break;
        case 'g':
        case 'G':
            newsActions().searchInArticle(pager_, key == 'G');
            break;
        default: // Ins, x, r, R, f, F and Alt-M write or reply: not here
            break;
        }
    }

    ReplyMessageListWindow& list_;
    Pager& pager_;
    bool done_ = false;
};

} // namespace

void runReplyPager(ReplyMessageListWindow& list) {
    ReplyPagerLoop(list).run();
}
