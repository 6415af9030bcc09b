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

namespace {

// The mail screens' keys that start new mail or a forward.
class CompositionHooks final : public MailCompositionHooks {
  public:
    void composeMail() override { ::composeMail(); }
    void forwardMessage() override { ::forwardMessage(); }
};

} // namespace

void installCompositionHooks() {
    static CompositionHooks hooks;
    setMailCompositionHooks(&hooks);
}
