/*
 * Runs the key loop that shows one message of a list after another. Each key is offered to
 * takeKey, then to the pager's page keys, and reaches handle only when neither took it. handle
 * acts through the list, which holds the current row and the folder's letters, and done_ ends the
 * loop. The pager's own part in this is endOfMessage, which marks the message read.
 */
#include "mail/mail_pager.h"

#include "mail/compose_screens.h"
#include "mail/mail_folder.h"
#include "mail/message_list.h"
#include "news/news_actions.h"
#include "news/saving.h"
#include "news/session_state.h"
#include "store/article_header.h"
#include "ui/console.h"
#include "ui/dialogs.h"
#include "ui/file_viewer.h"
#include "ui/help_line.h"
#include "ui/keys.h"

MailPager::MailPager(MessageListWindow& list, int left, int top, int width, int height)
    : Pager(left, top, width, height), list_(list) {}

std::string MailPager::endOfMessage() {
    int row = list_.currentIndex();
    // The row under the cursor is marked only if it is the very object being shown, compared by
    // address; the count is tested first so that an empty list is never asked for a row.
    if (list_.container().count() > 0 && &list_.rowArticle(row) == session.currentArticle) {
        list_.folder().markRead(row);
        session.folderModified = list_.folder().modified();
    }
    return "--End of message--";
}

MailPagerLoop::MailPagerLoop(MessageListWindow& list, const char* helpLeft, const char* helpRight)
    : list_(list), pager_(list.pager()), helpLeft_(helpLeft), helpRight_(helpRight) {}

void MailPagerLoop::run() {
    HelpLine help;
    help.display(helpLeft_, helpRight_);
    pager_.show();
    list_.showArticle();
    while (!done_) {
        int key = readKey();
        if (!takeKey(key) && !pager_.handlePageKey(key)) handle(key);
    }
    pager_.hide();
}

// A move that found no message closes the pager, so "n" on the last unread message leads back to
// the list.
void MailPagerLoop::showNext(bool moved) {
    if (moved)
        list_.showArticle();
    else
        done_ = true;
}

void MailPagerLoop::handle(int key) {
    switch (key) {
    case KEY_ESC:
        // Esc sets this besides done_, so the list is told to close too; "=" and "q" end only the
        // pager.
        list_.leaveList = true;
        done_ = true;
        break;
    case '=':
    case 'q':
        done_ = true;
        break;
    case ' ':
        // Space pages down until the end is reached and then goes to the next unread message; with
        // nothing loaded there is nothing to page, so it moves on at once.
        if (pager_.atEnd() || !pager_.isLoaded())
            showNext(list_.nextUnread());
        else
            pager_.pageDown();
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
        // The mark goes to the list's current row, so it must come before the move. On the last
        // message the mark is still set, and the pager then closes.
        list_.markDeleted();
        showNext(list_.nextArticle());
        break;
    case 'm':
    case KEY_INS:
        list_.markUnread();
        break;
    case 'o':
        list_.saveToOtherFolder();
        break;
    case 'r':
    case 'R':
        newsActions().replyToMessage(key == 'R');
        break;
    case 'f':
        forwardMessage();
        break;
    case 'F':
        // A message without a Newsgroups value has no group to follow up to, so it gets the notice
        // instead.
        if (session.currentArticle && session.currentArticle->newsgroups)
            newsActions().followUp(true);
        else
            showNotice("You may only followup to an article.");
        break;
    case 's':
    case 'w':
        saveOrWrite(key == 's');
        break;
    case '!':
        newsActions().runShell();
        break;
    case KEY_ALT_M:
        composeMail();
        break;
    case KEY_F1:
        showMailHelp();
        break;
    case '/':
    case '?':
    case ';':
    case ':':
        // Only a successful search shows an article anew; otherwise the present one stays up.
        if (newsActions().searchArticleList(list_, key)) list_.showArticle();
        break;
    case 'g':
    case 'G':
        newsActions().searchInArticle(pager_, key == 'G');
        break;
    default:
        break;
    }
}

void runMailPager(MessageListWindow& list) {
    MailPagerLoop(list, "~Space~-Next page  ~n~-Next  ~d~-Del  ~l~-Parts  ~V~-Raw",
                  "~=~-Message list  ~Esc~-Folder list")
        .run();
}
