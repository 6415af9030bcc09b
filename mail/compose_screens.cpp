#include "mail/compose_screens.h"

#include <string>

#include "mail/compose_mail.h"
#include "mail/edit_file.h"
#include "mail/message_span.h"
#include "mail/send_menu.h"
#include "news/message_copy.h"
#include "news/session_state.h"
#include "store/article_header.h"
#include "store/user_profile.h"
#include "ui/form.h"

namespace {

// The To and Subject fields show 61 columns and hold as many characters.
constexpr int fieldWidth = 61;

// The reply file a queued message came from: the last name of the current folder's path.
std::string currentReplyKind() {
    const std::string& path = session.currentFolderPath;
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Edits the work file and offers the menu. The message a letter was made from is closed by
// then, so that the editor is not run with it held open.
void editAndSendLetter() {
    const UserProfile& profile = *theUserProfile;
    editFile(profile, letterPath(profile));
    mailSendMenu();
}

} // namespace

void composeMail() {
    char to[fieldWidth + 1] = "";
    char subject[fieldWidth + 1] = "";
    Form form(theScreen, -1, -1, 72, 4, " Mail ");
    form.show();
    form.goTo(7, 2);
    form.write("To: ");
    form.addTextField(to, fieldWidth, fieldWidth);
    form.goTo(2, 3);
    form.write("Subject: ");
    form.addTextField(subject, fieldWidth, fieldWidth);
    if (!form.runForm(0) || to[0] == '\0') {
        form.hide();
        return;
    }
    if (writeNewLetter(*theUserProfile, to, subject)) editAndSendLetter();
    form.hide();
}

void replyToMessage(bool quote) {
    ArticleHeader* article = session.currentArticle;
    if (!article) return;
    {
        MessageText text = openArticleText(*article);
        if (!text) return;
        if (!writeReplyLetter(*theUserProfile, quotePrefix.text(), MessageSpan::of(text), *article,
                              session.currentGroup != nullptr, quote))
            return;
    }
    editAndSendLetter();
}

void forwardMessage() {
    ArticleHeader* article = session.currentArticle;
    if (!article) return;
    char to[fieldWidth + 1] = "";
    Form form(theScreen, -1, -1, 67, 3, " Forward ");
    form.show();
    form.goTo(2, 2);
    form.write("To: ");
    form.addTextField(to, fieldWidth, fieldWidth);
    if (!form.runForm(0) || to[0] == '\0') {
        form.hide();
        return;
    }
    bool written;
    {
        MessageText text = openArticleText(*article);
        written = text && writeForwardLetter(*theUserProfile, quotePrefix.text(),
                                             MessageSpan::of(text), to);
    }
    if (written) editAndSendLetter();
    form.hide();
}

bool editQueuedMessage() {
    ArticleHeader* article = session.currentArticle;
    if (!article) return false;
    const UserProfile& profile = *theUserProfile;
    {
        MessageText text = openArticleText(*article);
        if (!text || !writeQueuedLetter(profile, MessageSpan::of(text))) return false;
    }
    editFile(profile, letterPath(profile));
    return requeueMenu(currentReplyKind());
}
