/*
 * Forwards the news screens' composing keys to the global functions of the same names; the leading
 * :: is needed, since an unqualified call would find the member itself and recurse.
 */
#include "app/program_actions.h"

#include "mail/compose_screens.h"
#include "mail/mail_screens.h"
#include "mail/post_screens.h"

void ProgramActions::replyToMessage(bool quote) {
    ::replyToMessage(quote);
}

void ProgramActions::followUp(bool quote) {
    ::followUp(quote);
}

void ProgramActions::postArticle(const Newsgroup* group) {
    ::postArticle(group);
}

void ProgramActions::cancelArticle() {
    ::cancelArticle();
}

void ProgramActions::supersedeArticle() {
    ::supersedeArticle();
}
