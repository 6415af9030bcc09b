/*
 * Takes the user from a news command to a text that can be sent: ask or look up what is needed,
 * have post_news write the work file, run the editor, then open the send menu. Follow-ups and
 * control articles start from session.currentArticle and do nothing without one. A cancel skips
 * the editor and is queued after a question.
 */
#include "mail/post_screens.h"

#include "mail/compose_mail.h"
#include "mail/edit_file.h"
#include "mail/message_span.h"
#include "mail/post_news.h"
#include "mail/send_menu.h"
#include "news/message_copy.h"
#include "news/session_state.h"
#include "store/article_header.h"
#include "store/newsgroup.h"
#include "store/user_profile.h"
#include "ui/dialogs.h"
#include "ui/form.h"

namespace {

constexpr int subjectWidth = 61;

// Runs the editor on the work file, then the menu that sends it.
void editAndSend(const std::string& path, bool (*menu)()) {
    editFile(*theUserProfile, path);
    menu();
}

// The control article about the current article, written to the article work file; true when
// it was written.
bool writeControlArticle(ControlResult (*write)(const UserProfile&, const MessageSpan&,
                                                const ArticleHeader&)) {
    ArticleHeader* article = session.currentArticle;
    // Without a current article, or when its text cannot be opened, nothing is written and the
    // caller stops.
    if (!article) return false;
    MessageText text = openArticleText(*article);
    if (!text) return false;
    // The span borrows the file that text owns, so text must live until write returns. A refusal
    // and a failure both become false; the refusal has already shown its error.
    return write(*theUserProfile, MessageSpan::of(text), *article) == ControlResult::written;
}

} // namespace

void postArticle(const Newsgroup* group) {
    if (!group) return;
    // Room for 61 characters and the closing zero; it starts empty, and an empty subject is
    // accepted.
    char subject[subjectWidth + 1] = "";
    Form form(theScreen, -1, -1, 72, 3, nullptr);
    form.show();
    form.goTo(2, 2);
    form.write("Subject: ");
    form.addTextField(subject, subjectWidth, subjectWidth);
    if (!form.runForm(0)) {
        form.hide();
        return;
    }
    if (writeNewArticle(*theUserProfile, group->name, subject))
        editAndSend(articlePath(*theUserProfile), newsSendMenu);
    form.hide();
}

void followUp(bool quote) {
    ArticleHeader* article = session.currentArticle;
    if (!article) return;
    const UserProfile& profile = *theUserProfile;
    FollowUpResult result;
    {
        // The block ends the life of text, and with it the open article file, before the editor
        // starts; only the result is needed after that.
        MessageText text = openArticleText(*article);
        if (!text) return;
        result = writeFollowUpArticle(profile, quotePrefix.text(), MessageSpan::of(text), *article,
                                      quote);
    }
    switch (result) {
    case FollowUpResult::article:
        editAndSend(articlePath(profile), newsSendMenu);
        break;
    case FollowUpResult::mailReply:
        // The answer by mail lies in the letter file, so both the path and the menu differ from
        // those of an article.
        editAndSend(letterPath(profile), mailSendMenu);
        break;
    case FollowUpResult::failed:
        break;
    }
}

void cancelArticle() {
    // The question comes only once the control article is written, so a refused cancel never asks.
    // Answering no leaves the work file unsent.
    if (writeControlArticle(writeCancelArticle) && askYesNo("Cancel article?")) sendJob(newsJob());
}

void supersedeArticle() {
    if (writeControlArticle(writeSupersedeArticle))
        editAndSend(articlePath(*theUserProfile), newsSendMenu);
}
