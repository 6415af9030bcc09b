#include "mail/send_menu.h"

#include "mail/compose_mail.h"
#include "mail/edit_file.h"
#include "mail/reply_area.h"
#include "store/error_report.h"
#include "store/message_store.h"
#include "store/user_profile.h"
#include "ui/dialogs.h"
#include "ui/menu.h"
#include "ui/viewport.h"

namespace {

// The menu actions get only the menu; the job rides along with it.
class SendMenu : public PopupMenu {
  public:
    SendMenu(const MenuItemSpec* items, const SendJob& job)
        : PopupMenu(theScreen, 1, 1, 4, items), job(job) {}
    bool mayEscape() override { return askYesNo(discardQuestion); }
    static constexpr const char* discardQuestion = "Discard this message?";
    const SendJob& job;
    bool sent = false;
};

SendMenu& sendMenuOf(Menu& menu) {
    return static_cast<SendMenu&>(menu);
}

// The message took minutes to write: one key beside Send must not throw it away.
void abortAction(Menu& menu) {
    if (askYesNo(SendMenu::discardQuestion)) closeMenu(menu);
}

void checkAction(Menu& menu) {
    const SendJob& job = sendMenuOf(menu).job;
    checkSpelling(job.profile, job.path);
}

void editAction(Menu& menu) {
    const SendJob& job = sendMenuOf(menu).job;
    editFile(job.profile, job.path);
}

void sendAction(Menu& menu) {
    SendMenu& send = sendMenuOf(menu);
    send.sent = sendJob(send.job);
    closeMenu(menu);
}

// The three menus share their items; what Send queues, and where, is the job's.
const MenuItemSpec sendItems[4] = {{"~Abort", abortAction, 0, 0},
                                   {"~Check spelling", checkAction, 0, 0},
                                   {"~Edit", editAction, 0, 0},
                                   {"~Send", sendAction, 0, 0}};

bool runMenu(const SendJob& job) {
    SendMenu menu(sendItems, job);
    menu.run();
    if (menu.sent) showNotice("Message queued");
    return menu.sent;
}

// The reply area holds only these two files; any other name (a folder's, a path) is refused
// rather than written beside them.
bool isReplyKind(const std::string& kind) {
    return kind == "mail" || kind == "news";
}

} // namespace

bool sendJob(const SendJob& job) {
    if (!isReplyKind(job.kind)) {
        reportError("Cannot write file %s", job.area.replyFile(job.kind).c_str());
        return false;
    }
    if (queueMessage(job.profile, job.area, job.kind, job.path)) return true;
    reportError("Cannot write file %s", job.area.replyFile(job.kind).c_str());
    return false;
}

bool mailSendMenu(const SendJob& job) {
    return runMenu(job);
}

bool newsSendMenu(const SendJob& job) {
    return runMenu(job);
}

bool requeueMenu(const SendJob& job) {
    return runMenu(job);
}

SendJob mailJob() {
    const UserProfile& profile = *theUserProfile;
    return SendJob{profile, ReplyArea::of(profile, *theMessageStore), letterPath(profile), "mail"};
}

SendJob newsJob() {
    const UserProfile& profile = *theUserProfile;
    return SendJob{profile, ReplyArea::of(profile, *theMessageStore), articlePath(profile), "news"};
}

SendJob requeueJob(const std::string& kind) {
    const UserProfile& profile = *theUserProfile;
    return SendJob{profile, ReplyArea::of(profile, *theMessageStore), letterPath(profile), kind};
}

bool mailSendMenu() {
    return mailSendMenu(mailJob());
}

bool newsSendMenu() {
    return newsSendMenu(newsJob());
}

bool requeueMenu(const std::string& kind) {
    return requeueMenu(requeueJob(kind));
}
