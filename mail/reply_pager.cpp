/*
 * Runs the mail pager over a reply list with a few keys of its own. takeKey returns true for a key
 * that is finished with, including those it swallows, and false for the rest. Editing goes through
 * the list window, which updates its own rows and cursor.
 */
#include "mail/reply_pager.h"

#include "mail/mail_pager.h"
#include "mail/reply_list_messages.h"
#include "news/pager.h"
#include "ui/keys.h"

const char* const replyPagerHelpLeft = "~Space~-Next page  ~d~-Delete  ~e~-Edit";
const char* const replyPagerHelpRight = "~=~-Message list  ~Esc~-Folder list";

namespace {

class ReplyPagerLoop : public MailPagerLoop {
  public:
    explicit ReplyPagerLoop(ReplyMessageListWindow& list)
        : MailPagerLoop(list, replyPagerHelpLeft, replyPagerHelpRight), list_(list) {}

  protected:
    bool takeKey(int key) override {
        switch (key) {
        case 'e':
            edit();
            return true;
        case KEY_INS: // these write or reply: not here
        case 'x':
        case 'r':
        case 'R':
        case 'f':
        case 'F':
        case KEY_ALT_M:
            return true;
        default:
            return false;
        }
    }

  private:
    void edit() {
        if (!list_.editCurrent()) {
            // The editor and the menu drew over the page.
            pager().redraw();
            return;
        }
        // The page still shows the old version, so its file is closed and the loop ends instead of
        // paging on.
        pager().closeFile();
        finish();
    }

    ReplyMessageListWindow& list_;
};

} // namespace

void runReplyPager(ReplyMessageListWindow& list) {
    ReplyPagerLoop(list).run();
}
